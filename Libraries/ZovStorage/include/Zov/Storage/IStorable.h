#pragma once
// Objects that an object stream can hold, and the factory that recreates them from class ids.

#include <cstdint>

namespace Zov::Storage {

class CStorage;

class IStorable {
public:
    virtual ~IStorable() = default;
    virtual void WriteObject(CStorage& storage) const = 0;
    virtual void ReadObject(CStorage& storage) = 0;
    // Tag written before the object; 0 is reserved for the null object.
    virtual uint32_t GetClassId() const = 0;
};

class IStorableResolver {
public:
    virtual ~IStorableResolver() = default;
    // A new, default-constructed object of the class, or null for an id it does not know.
    virtual IStorable* Create(uint32_t classId) = 0;
};

}  // namespace Zov::Storage
