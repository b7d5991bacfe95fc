#pragma once
// The coding-relevant parts of one ODX DOP, gathered by the DOP's class: computation method,
// coded type, physical type, internal constraint and unit of a simple DOP, or of the DOP that
// counts the items of a dynamic-length field. Every other DOP kind (and a null DOP) leaves
// everything empty: such a parameter has nothing to code itself.

#include <cstdint>

class CZovODXCompuMethod;
class CZovODXDiagCodedType;
class CZovODXDopBase;
class CZovODXInternalConstr;
class CZovODXPhysicalType;
class CZovODXUnit;

class CZovKVTDopBase {
public:
    explicit CZovKVTDopBase(const CZovODXDopBase* dop);
    CZovKVTDopBase(const CZovKVTDopBase&) = default;
    CZovKVTDopBase& operator=(const CZovKVTDopBase&) = default;
    virtual ~CZovKVTDopBase();

    CZovODXCompuMethod* m_pCompuMethod = nullptr;
    CZovODXDiagCodedType* m_pDiagCodedType = nullptr;
    CZovODXPhysicalType* m_pPhysicalType = nullptr;
    CZovODXInternalConstr* m_pInternalConstr = nullptr;
    CZovODXUnit* m_pUnit = nullptr;
    // DETERMINE-NUMBER-OF-ITEMS position and OFFSET of a dynamic-length field.
    uint32_t m_ulNumberOfItemsBytePosition = 0;
    uint32_t m_ulNumberOfItemsBitPosition = 0;
    uint32_t m_ulOffset = 0;
};
