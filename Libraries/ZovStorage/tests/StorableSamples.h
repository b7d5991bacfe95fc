/*
 * Supplies objects whose bytes can be worked out by hand, and a factory that rebuilds them from
 * their class id. CPoint is flat and CGroup nests further objects; both read their fields in the
 * order they write them. Created objects come from new, so whoever reads one has to delete it.
 */
#pragma once
// Small storable classes and a resolver for the object-stream tests.

#include "Zov/Storage/Storage.h"

#include <memory>
#include <string>
#include <vector>

namespace Zov::Storage::Samples {

class CPoint : public IStorable {
public:
    static constexpr uint32_t CLASS_ID = 0x11;
    CPoint() = default;
    CPoint(int32_t x, double y, std::u16string name) : x(x), y(y), name(std::move(name)) {}
    void WriteObject(CStorage& s) const override {
        // The body takes 4 + 8 + 4 bytes plus 2 for each unit of the name.
        s.Write(x);
        s.Write(y);
        s.Write(name);
    }
    void ReadObject(CStorage& s) override {
        s.Read(x);
        s.Read(y);
        s.Read(name);
    }
    uint32_t GetClassId() const override { return CLASS_ID; }

    int32_t x = 0;
    double y = 0;
    std::u16string name;
};

// Holds other objects; deletes them.
class CGroup : public IStorable {
public:
    static constexpr uint32_t CLASS_ID = 0x21;
    ~CGroup() override {
        // Null members are allowed, as deleting null does nothing.
        for (IStorable* m : members) delete m;
    }
    void WriteObject(CStorage& s) const override {
        s.Write(title);
        s.Write(members);
    }
    void ReadObject(CStorage& s) override {
        s.Read(title);
        s.Read(members);
    }
    uint32_t GetClassId() const override { return CLASS_ID; }

    std::u16string title;
    CStorage::ObjectArray members;
};

class CResolver : public IStorableResolver {
public:
    IStorable* Create(uint32_t classId) override {
        ++calls;
        switch (classId) {
            case CPoint::CLASS_ID: return new CPoint;
            case CGroup::CLASS_ID: return new CGroup;
            // Makes the storage return null and leave the body unread.
            default: return nullptr;
        }
    }
    int calls = 0;
};

}  // namespace Zov::Storage::Samples
