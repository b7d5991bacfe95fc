/*
 * Checks the mapping from stored class ids to classes: the resolver is asked for each id in a
 * table, and the object it returns is tested for its C++ type and for the id it reports. Ids of
 * abstract bases and element parts must give null instead of an object.
 */
#include "OdxValueDescTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Every class of the value description is created by the resolver from its class id, as its own class.
TEST(ValueDescResolver, CreatesEachClassFromItsId) {
    struct Case {
        uint32_t id;
        bool (*isClass)(Zov::Storage::IStorable*);
    };
    // The null pointer argument only carries the type T and is never dereferenced. The unary plus
    // turns the inner lambda, which captures nothing, into the plain function pointer that Case
    // stores.
    auto is = []<class T>(T*) { return +[](Zov::Storage::IStorable* s) { return dynamic_cast<T*>(s) != nullptr; }; };
    const Case cases[] = {
        {0x1091, is((CZovODXStandardLengthType*)nullptr)},
        {0x2091, is((CZovODXLeadingLengthInfoType*)nullptr)},
        {0x3091, is((CZovODXMinMaxLengthType*)nullptr)},
        {0x4091, is((CZovODXParamLengthInfoType*)nullptr)},
        {0x51, is((CZovODXCompuMethod*)nullptr)},
        {0x41, is((CZovODXCompuInternalToPhys*)nullptr)},
        {0x61, is((CZovODXCompuPhysToInternal*)nullptr)},
        {0x81, is((CZovODXCompuScale*)nullptr)},
        {0x71, is((CZovODXCompuRationalCoeff*)nullptr)},
        {0x121, is((CZovODXLimit*)nullptr)},
        {0x111, is((CZovODXInternalConstr*)nullptr)},
        {0x171, is((CZovODXScaleConstr*)nullptr)},
        {0x161, is((CZovODXPhysicalType*)nullptr)},
        {0x11c1, is((CZovODXValueDouble*)nullptr)},
        {0x21c1, is((CZovODXValueString*)nullptr)},
        {0x1b1, is((CZovODXUnitSpec*)nullptr)},
        {0xe0d1, is((CZovODXUnit*)nullptr)},
        {0xd0d1, is((CZovODXUnitGroup*)nullptr)},
        {0x90d1, is((CZovODXPhysicalDimension*)nullptr)},
        {0x1181, is((CZovODXSd*)nullptr)},
        {0x2181, is((CZovODXSdg*)nullptr)},
        {0xc0d1, is((CZovODXSdgCaption*)nullptr)},
        {0x191, is((CZovODXSdgs*)nullptr)},
        {0x11, is((CZovODXAddParaInfo*)nullptr)},
        {0x21, is((CZovODXAddParaInfoCollection*)nullptr)},
    };
    CZovODXStorageResolver resolver;
    for (const Case& c : cases) {
        // The caller owns what Create returns, so each object is released at the end of its turn.
        std::unique_ptr<Zov::Storage::IStorable> created(resolver.Create(c.id));
        ASSERT_NE(created, nullptr) << std::hex << c.id;
        // The cast would also accept a class derived from the expected one; the class id compared
        // next narrows that down.
        EXPECT_TRUE(c.isClass(created.get())) << std::hex << c.id;
        EXPECT_EQ(created->GetClassId(), c.id);
    }
    // Abstract bases and element parts are never created.
    for (uint32_t id : {0x91u, 0x1c1u, 0x181u, 0x2u, 0x3u}) EXPECT_EQ(resolver.Create(id), nullptr) << std::hex << id;
}

}  // namespace
