/*
 * Keeps the class records that let archives find a class by name and check its ancestry. A
 * SerialClassRegistration enters a record for its own lifetime; the registry stores only pointers,
 * so records must outlive their entries.
 */
#include <Zov/Platform/ArchiveSerialClass.h>

namespace Zov::Platform {

bool SerialClass::IsDerivedFrom(const SerialClass& other) const {
    // Compares addresses, not names, and counts a class as derived from itself.
    for (const SerialClass* cls = this; cls; cls = cls->base_)
        if (cls == &other) return true;
    return false;
}

SerialObject::~SerialObject() = default;

const SerialClass& SerialObject::GetThisClass() {
    // The root cannot be created from an archive.
    static const SerialClass record("CObject", 0xFFFF, false, nullptr, nullptr);
    return record;
}

const SerialClass& SerialObject::GetRuntimeClass() const { return GetThisClass(); }

void SerialObject::Serialize(Archive&) {}

SerialClassRegistry& SerialClassRegistry::Global() {
    // Built on first use, so registrations made during static initialisation can rely on it.
    static SerialClassRegistry registry;
    return registry;
}

bool SerialClassRegistry::Register(const SerialClass& cls) {
    std::lock_guard guard(lock_);
    // The first record of a name stays; a duplicate answers false.
    return classes_.emplace(std::string(cls.Name()), &cls).second;
}

void SerialClassRegistry::Unregister(const SerialClass& cls) {
    std::lock_guard guard(lock_);
    auto it = classes_.find(cls.Name());
    // The pointer test keeps a refused duplicate from removing the entry of the record that holds
    // the name.
    if (it != classes_.end() && it->second == &cls) classes_.erase(it);
}

const SerialClass* SerialClassRegistry::Find(std::string_view name) const {
    std::lock_guard guard(lock_);
    auto it = classes_.find(name);
    return it == classes_.end() ? nullptr : it->second;
}

SerialClassRegistration::SerialClassRegistration(const SerialClass& cls, SerialClassRegistry& registry)
    : class_(cls), registry_(registry) {
    registry_.Register(class_);
}

SerialClassRegistration::~SerialClassRegistration() { registry_.Unregister(class_); }

}  // namespace Zov::Platform
