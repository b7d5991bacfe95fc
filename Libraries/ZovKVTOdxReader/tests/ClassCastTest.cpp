#include "ZovKVTOdxReader/ZovODXBase.h"
#include "ZovKVTOdxReader/ZovODXBasicStructure.h"
#include "ZovKVTOdxReader/ZovODXCategory.h"
#include "ZovKVTOdxReader/ZovODXComparam.h"
#include "ZovKVTOdxReader/ZovODXComparamSpec.h"
#include "ZovKVTOdxReader/ZovODXComplexDop.h"
#include "ZovKVTOdxReader/ZovODXDataObjectProp.h"
#include "ZovKVTOdxReader/ZovODXDiagCodedType.h"
#include "ZovKVTOdxReader/ZovODXDiagComm.h"
#include "ZovKVTOdxReader/ZovODXDiagLayer.h"
#include "ZovKVTOdxReader/ZovODXDopBase.h"
#include "ZovKVTOdxReader/ZovODXDtc.h"
#include "ZovKVTOdxReader/ZovODXDtcDop.h"
#include "ZovKVTOdxReader/ZovODXEcuVariant.h"
#include "ZovKVTOdxReader/ZovODXElementCast.h"
#include "ZovKVTOdxReader/ZovODXElementId.h"
#include "ZovKVTOdxReader/ZovODXField.h"
#include "ZovKVTOdxReader/ZovODXLengthKey.h"
#include "ZovKVTOdxReader/ZovODXParam.h"
#include "ZovKVTOdxReader/ZovODXPhysicalDimension.h"
#include "ZovKVTOdxReader/ZovODXPositionableParam.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"
#include "ZovKVTOdxReader/ZovODXRequest.h"
#include "ZovKVTOdxReader/ZovODXResponse.h"
#include "ZovKVTOdxReader/ZovODXSdBase.h"
#include "ZovKVTOdxReader/ZovODXStructure.h"
#include "ZovKVTOdxReader/ZovODXUnit.h"
#include "ZovKVTOdxReader/ZovODXVal.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXValue.h"

#include "Zov/Storage/IStorable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The loaders ask every object read for its element and post-processing parts through the kind
// queries: each class must answer exactly as a run-time type search would, or an object would
// silently miss its numbering or reference resolution.
TEST(StorageResolver, KindQueriesAgreeWithTheClassHierarchy) {
    CZovODXStorageResolver resolver;
    int elements = 0, processables = 0;
    for (const auto& entry : ZovODXClassId::kTable) {
        std::unique_ptr<Zov::Storage::IStorable> object(resolver.Create(entry.id));
        if (!object) continue;
        auto* base = dynamic_cast<CZovODXBase*>(object.get());
        ASSERT_NE(base, nullptr) << entry.name;
        EXPECT_EQ(base->AsElementId(), dynamic_cast<CZovODXElementId*>(base)) << entry.name;
        EXPECT_EQ(base->AsPostProcessable(), dynamic_cast<IZovODXPostProcessable*>(base)) << entry.name;
        elements += base->AsElementId() ? 1 : 0;
        processables += base->AsPostProcessable() ? 1 : 0;
    }
    // Both answers occur, so the comparison above is not vacuous.
    EXPECT_GT(elements, 0);
    EXPECT_GT(processables, 0);
}

// ClassCast recognises table classes by their id; for every class the resolver creates it must
// answer as dynamic_cast does, or a reference would resolve to an object of the wrong class.
template <class T>
void ExpectClassCastAgrees(CZovODXBase& object, const char* name) {
    auto* storable = static_cast<Zov::Storage::IStorable*>(&object);
    EXPECT_EQ(ClassCast<T>(storable), dynamic_cast<T*>(storable)) << name;
    if (CZovODXElementId* element = object.AsElementId()) {
        EXPECT_EQ(ElementCast<T>(element), dynamic_cast<T*>(element)) << name;
    }
}

TEST(StorageResolver, ClassCastAgreesWithTheClassHierarchy) {
    // The abstract bases and the classes that references resolve to take the id path.
    static_assert(ZovODXClassCastDetail::KnownByClassId<CZovODXParam, CZovODXElementId>());
    static_assert(ZovODXClassCastDetail::KnownByClassId<CZovODXDiagLayer, CZovODXElementId>());
    static_assert(ZovODXClassCastDetail::KnownByClassId<CZovODXRequest, Zov::Storage::IStorable>());
    // An interface without an id of its own, and the element base reached through another base's
    // name, take the run-time search.
    static_assert(!ZovODXClassCastDetail::KnownByClassId<IZovODXPostProcessable, CZovODXElementId>());
    CZovODXStorageResolver resolver;
    int checked = 0;
    for (const auto& entry : ZovODXClassId::kTable) {
        std::unique_ptr<Zov::Storage::IStorable> created(resolver.Create(entry.id));
        auto* object = dynamic_cast<CZovODXBase*>(created.get());
        if (!object) continue;
        const std::string name(entry.name);
        ExpectClassCastAgrees<CZovODXElementId>(*object, name.c_str());
        ExpectClassCastAgrees<CZovODXCategory>(*object, name.c_str());
        ExpectClassCastAgrees<CZovODXComparam>(*object, name.c_str());
        ExpectClassCastAgrees<CZovODXComparamSpec>(*object, name.c_str());
        ExpectClassCastAgrees<CZovODXDiagComm>(*object, name.c_str());
        ExpectClassCastAgrees<CZovODXDiagLayer>(*object, name.c_str());
        ExpectClassCastAgrees<CZovODXEcuVariant>(*object, name.c_str());
        ExpectClassCastAgrees<CZovODXDopBase>(*object, name.c_str());
        ExpectClassCastAgrees<CZovODXComplexDop>(*object, name.c_str());
        ExpectClassCastAgrees<CZovODXBasicStructure>(*object, name.c_str());
        ExpectClassCastAgrees<CZovODXStructure>(*object, name.c_str());
        ExpectClassCastAgrees<CZovODXField>(*object, name.c_str());
        ExpectClassCastAgrees<CZovODXDataObjectProp>(*object, name.c_str());
        ExpectClassCastAgrees<CZovODXDtc>(*object, name.c_str());
        ExpectClassCastAgrees<CZovODXDtcDop>(*object, name.c_str());
        ExpectClassCastAgrees<CZovODXParam>(*object, name.c_str());
        ExpectClassCastAgrees<CZovODXPositionableParam>(*object, name.c_str());
        ExpectClassCastAgrees<CZovODXValue>(*object, name.c_str());
        ExpectClassCastAgrees<CZovODXLengthKey>(*object, name.c_str());
        ExpectClassCastAgrees<CZovODXPhysicalDimension>(*object, name.c_str());
        ExpectClassCastAgrees<CZovODXRequest>(*object, name.c_str());
        ExpectClassCastAgrees<CZovODXResponse>(*object, name.c_str());
        ExpectClassCastAgrees<CZovODXUnit>(*object, name.c_str());
        ExpectClassCastAgrees<CZovODXDiagCodedType>(*object, name.c_str());
        ExpectClassCastAgrees<CZovODXSdBase>(*object, name.c_str());
        ExpectClassCastAgrees<CZovODXVal>(*object, name.c_str());
        ++checked;
    }
    EXPECT_EQ(checked, 71);
}

}  // namespace
