#pragma once
// The answers of the run-time casts a load pass made: for a target type and the class of an
// object (with the place of the object's base part in it, which fixes the layout), where the
// target part lies from the base part, or that the object is none. One object serves one pass on
// one thread. A small direct-mapped table: a pass asks for a few dozen pairs, a clash only costs
// the cast again.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <typeinfo>

class CZovHandlerCastCache {
public:
    // Offset of "not a target".
    static constexpr std::ptrdiff_t kNone = PTRDIFF_MIN;

    struct Key {
        const std::type_info* target;
        const std::type_info* type;
        std::ptrdiff_t fromComplete;  // the base part's place in the complete object
        bool operator==(const Key&) const = default;
    };

    template <class Base>
    static Key KeyOf(const std::type_info& target, const Base& object) {
        const char* const complete = static_cast<const char*>(dynamic_cast<const void*>(&object));
        return Key{&target, &typeid(object), reinterpret_cast<const char*>(&object) - complete};
    }

    const std::ptrdiff_t* Find(const Key& key) const {
        const Entry& entry = m_entries[SlotOf(key)];
        return entry.used && entry.key == key ? &entry.offset : nullptr;
    }
    void Enter(const Key& key, std::ptrdiff_t offset) { m_entries[SlotOf(key)] = Entry{key, offset, true}; }

private:
    static constexpr size_t kSlots = 128;
    struct Entry {
        Key key{};
        std::ptrdiff_t offset = 0;
        bool used = false;
    };
    static size_t SlotOf(const Key& key) {
        const size_t h = std::hash<const void*>()(key.target) * 31 + std::hash<const void*>()(key.type) +
                         size_t(key.fromComplete);
        return (h ^ (h >> 7) ^ (h >> 13)) % kSlots;
    }
    std::array<Entry, kSlots> m_entries{};
};
