#include "ZovKVTOdxReader/ZovODXClassIds.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

#include "Zov/Storage/IStorable.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(ClassIds, DerivationRuleAcrossDepths) {
    using namespace ZovODXClassId;
    EXPECT_EQ(Derive(CZovODXBase, 0xd), CZovODXElementId);
    EXPECT_EQ(Derive(CZovODXBase, 0x1e), CZovODXProtocolSnref);
    EXPECT_EQ(Derive(CZovODXElementId, 0x10), CZovODXTableRow);
    EXPECT_EQ(Derive(CZovODXCategory, 2), CZovODXDiagLayerContainer);
    EXPECT_EQ(Derive(CZovODXPositionableParam, 8), CZovODXLengthKey);
    EXPECT_EQ(Derive(CZovODXValue, 1), CZovODXComparamToValue);
    EXPECT_EQ(Derive(CZovODXParamContainer, 1), CZovODXComparamCollection);
}

TEST(ClassIds, AbstractClassesAreNotCreated) {
    using namespace ZovODXClassId;
    for (uint32_t id : {CZovODXBase, CZovODXElementId, CZovODXCategory, CZovODXDiagLayer, CZovODXDiagComm,
                        CZovODXDopBase, CZovODXParam, CZovODXResponse, CZovODXComplexDop, CZovODXField,
                        CZovODXBasicStructure, CZovODXPositionableParam, CZovODXVal, CZovODXSdBase,
                        CZovODXDiagCodedType, CZovODXProtocolSnref}) {
        EXPECT_TRUE(IsKnown(id)) << std::hex << id;
        EXPECT_FALSE(IsCreatedByResolver(id)) << std::hex << id;
    }
    EXPECT_TRUE(IsCreatedByResolver(CZovODXService));
    EXPECT_FALSE(IsKnown(0));
}

TEST(StorageResolver, RefusesNullAbstractAndUnknownIds) {
    CZovODXStorageResolver resolver;
    EXPECT_EQ(resolver.Create(0), nullptr);
    EXPECT_EQ(resolver.Create(ZovODXClassId::CZovODXDiagLayer), nullptr);
    EXPECT_EQ(resolver.Create(ZovODXClassId::CZovODXElementId), nullptr);
    EXPECT_EQ(resolver.Create(0xdeadbeef), nullptr);
}

// Every class that has registered creates an object that reports its own id.
TEST(StorageResolver, RegisteredClassesCreateObjectsOfTheirId) {
    CZovODXStorageResolver resolver;
    for (const auto& entry : ZovODXClassId::kTable) {
        std::unique_ptr<Zov::Storage::IStorable> object(resolver.Create(entry.id));
        EXPECT_EQ(object != nullptr, CZovODXStorageResolver::IsKnown(entry.id)) << entry.name;
        if (!entry.created) {
            EXPECT_EQ(object, nullptr) << entry.name;
        }
        if (object) {
            EXPECT_EQ(object->GetClassId(), entry.id) << entry.name;
        }
    }
}

}  // namespace
