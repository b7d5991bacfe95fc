#pragma once
// Shared pieces of the parameter, structure, multiplexer and table tests: the stream levels that
// every one of them ends with, written by hand, and element-table helpers.

#include "OdxDopTestSupport.h"
#include "OdxTestElements.h"
#include "OdxValueDescTestSupport.h"

#include "ZovKVTOdxReader/Testing/ZovODXModelSetters.h"
#include "ZovKVTOdxReader/ZovODXElementTable.h"

#include "Zov/Platform/ByteCodec.h"

#include <cstdint>
#include <string>

namespace ParamTest {

using namespace ValueDescTest;
using Zov::Platform::ByteWriter;

// The string-table index of a text that a write has entered.
struct Strings {
    CZovODXStringTableBin table;
    uint32_t operator()(const std::u16string& text) { return table.GetIndex(text); }
};

// Element-id level and the base level under it.
inline void ElementLevel(ByteWriter& w, Strings& s, const std::u16string& shortName, const std::u16string& longName,
                         const std::u16string& id, uint32_t numericId) {
    w.U32(1);
    w.U32(s(shortName));
    w.U32(s(longName));
    w.U32(s(id));
    w.U32(numericId);
    w.U32(1);
}

// Parameter level: version, element-id level, additional-parameter-info part without a holder.
inline void ParamLevel(ByteWriter& w, Strings& s, const std::u16string& shortName, const std::u16string& id,
                       uint32_t numericId) {
    w.U32(1);
    ElementLevel(w, s, shortName, u"", id, numericId);
    w.U32(1);
    w.U8(0);
}

inline void PositionLevel(ByteWriter& w, bool hasBytePosition, uint32_t bytePosition, uint32_t bitPosition) {
    w.U32(1);
    w.U8(hasBytePosition ? 1 : 0);
    w.U32(bytePosition);
    w.U32(bitPosition);
}

// DOP-base and complex-DOP levels over the element level.
inline void ComplexDopLevel(ByteWriter& w, Strings& s, const std::u16string& shortName, const std::u16string& id,
                            uint32_t numericId) {
    w.U32(1);
    w.U32(1);
    ElementLevel(w, s, shortName, u"", id, numericId);
}

struct Elements {
    Elements() : elements(ZOV_ODX_ELEMENT_TABLE_BUCKETS) {}
    void Add(CZovODXElementId& element) { element.ResolveNumericId(elements); }
    CZovODXElementTable elements;
    uint32_t failure = 0;
};

}  // namespace ParamTest
