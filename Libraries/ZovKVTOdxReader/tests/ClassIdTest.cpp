#include "ZovKVTOdxReader/ZovODXClassIds.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

#include "Zov/Storage/IStorable.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Qualified: in a unity batch the model classes of the same names are visible too.
namespace Id = ZovODXClassId;

TEST(ClassIds, DerivationRuleAcrossDepths) {
    EXPECT_EQ(Id::Derive(Id::CZovODXBase, 0xd), Id::CZovODXElementId);
    EXPECT_EQ(Id::Derive(Id::CZovODXBase, 0x1e), Id::CZovODXProtocolSnref);
    EXPECT_EQ(Id::Derive(Id::CZovODXElementId, 0x10), Id::CZovODXTableRow);
    EXPECT_EQ(Id::Derive(Id::CZovODXCategory, 2), Id::CZovODXDiagLayerContainer);
    EXPECT_EQ(Id::Derive(Id::CZovODXPositionableParam, 8), Id::CZovODXLengthKey);
    EXPECT_EQ(Id::Derive(Id::CZovODXValue, 1), Id::CZovODXComparamToValue);
    EXPECT_EQ(Id::Derive(Id::CZovODXParamContainer, 1), Id::CZovODXComparamCollection);
}

TEST(ClassIds, AbstractClassesAreNotCreated) {
    for (uint32_t id :
         {Id::CZovODXBase, Id::CZovODXElementId, Id::CZovODXCategory, Id::CZovODXDiagLayer,
          Id::CZovODXDiagComm, Id::CZovODXDopBase, Id::CZovODXParam, Id::CZovODXResponse,
          Id::CZovODXComplexDop, Id::CZovODXField, Id::CZovODXBasicStructure, Id::CZovODXPositionableParam,
          Id::CZovODXVal, Id::CZovODXSdBase, Id::CZovODXDiagCodedType, Id::CZovODXProtocolSnref}) {
        EXPECT_TRUE(Id::IsKnown(id)) << std::hex << id;
        EXPECT_FALSE(Id::IsCreatedByResolver(id)) << std::hex << id;
    }
    EXPECT_TRUE(Id::IsCreatedByResolver(Id::CZovODXService));
    EXPECT_FALSE(Id::IsKnown(0));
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
