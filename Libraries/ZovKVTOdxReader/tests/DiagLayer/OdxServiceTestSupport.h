#pragma once
// Shared pieces of the layer-kind, diag comm and service tests: byte builders for the stream
// levels that these classes end with, layers linked by parent refs, and access to the diag comm's
// private lists.

#include "../OdxDopTestSupport.h"

#include "ZovKVTOdxReader/ZovODXBaseVariant.h"
#include "ZovKVTOdxReader/ZovODXDiagComm.h"
#include "ZovKVTOdxReader/ZovODXEcuSharedData.h"
#include "ZovKVTOdxReader/ZovODXEcuVariant.h"
#include "ZovKVTOdxReader/ZovODXFunctionalGroup.h"
#include "ZovKVTOdxReader/ZovODXParentRef.h"
#include "ZovKVTOdxReader/ZovODXProtocol.h"
#include "ZovKVTOdxReader/ZovODXService.h"

#include <cstdint>
#include <initializer_list>
#include <string>

struct ZovODXDiagCommTestAccess {
    static uint32_t FindProtocol(CZovODXDiagComm& comm, CZovODXDiagComm::ProtocolList& found,
                                 Zov::Pointer::CPtrUse<CZovODXDiagLayer> layer) {
        return comm.FindProtocol(found, layer);
    }
    static uint32_t ComparamRefCount(const CZovODXDiagComm& comm) { return uint32_t(comm.m_comparamRefs.GetCount()); }
    static CZovODXComparamRef* ComparamRefAt(const CZovODXDiagComm& comm, int32_t i) {
        return comm.m_comparamRefs.GetAt(i).Get();
    }
    static uint32_t ProtocolSnrefCount(const CZovODXDiagComm& comm) {
        return uint32_t(comm.m_protocolSnrefs.GetCount());
    }
    static CZovODXProtocolSnref* ProtocolSnrefAt(const CZovODXDiagComm& comm, int32_t i) {
        return comm.m_protocolSnrefs.GetAt(i).Get();
    }
};

namespace ServiceTest {

using namespace ValueDescTest;
using Zov::Platform::ByteWriter;

struct ParentRef : CZovODXParentRef {
    using CZovODXParentRef::setParentRef;
};

// The CZovODXElementId level: version, short name, long name, ID, numeric id, base version.
inline void ElementLevel(ByteWriter& w, uint32_t shortName, uint32_t longName, uint32_t id, uint32_t numericId) {
    w.U32(1);
    w.U32(shortName);
    w.U32(longName);
    w.U32(id);
    w.U32(numericId);
    w.U32(1);
}

// The diag layer level of a complete layer without any content.
inline void EmptyLayerLevel(ByteWriter& w, uint32_t shortName, uint32_t longName, uint32_t id, uint32_t numericId) {
    w.U32(3);
    for (int i = 0; i < 7; ++i) w.U64(0);  // services ... tables
    w.U32(0);  // no unit spec
    w.U64(0);  // DOP short-name table
    w.U64(0);  // service short-name table
    w.U8(1);  // complete
    w.U64(0);  // comparam refs
    w.U64(0);  // import refs
    w.U64(0);  // parent refs
    w.U64(0);  // visible global negative responses
    w.U64(0);  // unit-group short-name table
    ElementLevel(w, shortName, longName, id, numericId);
    w.U32(1);  // additional parameter info part
    w.U8(0);
}

// Gives the layer parent refs to the given numeric ids (resolved by PostProcess of each ref).
inline void SetParents(CZovODXDiagLayer& layer, std::initializer_list<uint32_t> parentIds) {
    CZovODXDiagLayer::OwnedList<CZovODXParentRef> refs;
    for (uint32_t id : parentIds) {
        auto* ref = new ParentRef();
        ref->setParentRef(id);
        refs.AddTail(CPtrOwn<CZovODXParentRef>(ref));
    }
    ZovODXModelTestAccess::SetParentRefs(layer, refs);
}

// Enters every object a chapter read into an element table and post-processes it, as the
// binary loader does.
inline void LoadChapter(CZovODXStorage2& storage, CZovODXElementTable& table) {
    for (auto& object : storage.GetReadObjects())
        if (auto* e = dynamic_cast<CZovODXElementId*>(object.Get())) e->ResolveNumericId(table);
    uint32_t failure = 0;
    for (auto& object : storage.GetReadObjects())
        if (auto* p = dynamic_cast<IZovODXPostProcessable*>(object.Get())) p->PostProcess(table, failure);
}

}  // namespace ServiceTest
