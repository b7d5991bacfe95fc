#pragma once
// Small serial classes that the archive tests store and load.

#include <memory>
#include <string>

#include <Zov/Platform/Archive.h>

namespace ArchiveTest {

// A leaf whose record is one DWORD.
class CTestLeaf : public Zov::Platform::SerialObject {
    ZOV_DECLARE_SERIAL(CTestLeaf)
public:
    CTestLeaf() = default;
    explicit CTestLeaf(uint32_t v) : value(v) {}
    void Serialize(Zov::Platform::Archive& ar) override;
    uint32_t value = 0;
};

// Derived from the leaf; adds nothing to the record.
class CTestDerivedLeaf : public CTestLeaf {
    ZOV_DECLARE_SERIAL(CTestDerivedLeaf)
};

// Another class with an empty record.
class CTestOther : public Zov::Platform::SerialObject {
    ZOV_DECLARE_SERIAL(CTestOther)
};

// Holds an owned child object; schema 5, versionable. Remembers the schema it was loaded with.
class CTestVersioned : public Zov::Platform::SerialObject {
    ZOV_DECLARE_SERIAL(CTestVersioned)
public:
    void Serialize(Zov::Platform::Archive& ar) override;
    std::unique_ptr<Zov::Platform::SerialObject> child;
    uint32_t firstSchemaQuery = 0;
    uint32_t secondSchemaQuery = 0;
};

}  // namespace ArchiveTest
