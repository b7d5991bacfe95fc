#pragma once
// Restricted copies of data descriptions: a copy of a table key's data object property whose
// data type accepts exactly the keys a table (or one table row) holds. The copies are model
// objects like the reader's, so the data type loaders read them without a special case, apart
// from the markers below.

#include <ZovKVTOdxReader/ZovODXCompuInternalToPhys.h>
#include <ZovKVTOdxReader/ZovODXCompuMethod.h>
#include <ZovKVTOdxReader/ZovODXCompuScale.h>
#include <ZovKVTOdxReader/ZovODXDataObjectProp.h>
#include <ZovKVTOdxReader/ZovODXInternalConstr.h>
#include <ZovKVTOdxReader/ZovODXLimit.h>
#include <ZovKVTOdxReader/ZovODXScaleConstr.h>
#include <ZovKVTOdxReader/ZovODXTable.h>
#include <ZovKVTOdxReader/ZovODXTableRow.h>

#include <vector>

namespace Zov::DC {

// Categories of a restricted LINEAR and SCALE-LINEAR method, whose property's constraints are
// physical values already.
inline constexpr enumCompuCategory COMPU_RESTRICTED_LINEAR = static_cast<enumCompuCategory>(8);
inline constexpr enumCompuCategory COMPU_RESTRICTED_SCALE_LINEAR = static_cast<enumCompuCategory>(9);

}  // namespace Zov::DC

class CZovODXLimitEx : public CZovODXLimit {
  public:
    explicit CZovODXLimitEx(double value);
};

class CZovODXScaleConstrEx : public CZovODXScaleConstr {
  public:
    // The point range [v, v], valid.
    explicit CZovODXScaleConstrEx(double value);
};

class CZovODXInternalConstrEx : public CZovODXInternalConstr {
  public:
    // No limits of its own; the scale constraints in list order.
    explicit CZovODXInternalConstrEx(const ScaleConstrList& constraints);
};

class CZovODXCompuScaleEx : public CZovODXCompuScale {
  public:
    explicit CZovODXCompuScaleEx(const CZovODXCompuScale& scale) : CZovODXCompuScale(scale) {}
};

class CZovODXCompuInternalToPhysEx : public CZovODXCompuInternalToPhys {
  public:
    CZovODXCompuInternalToPhysEx(const CZovODXCompuInternalToPhys& part, const ScaleList& scales);
};

// Every restricted copy's method is one of these: its values are physical already, whatever the
// category, so the loader never converts them (again).
class CZovODXCompuMethodEx : public CZovODXCompuMethod {
  public:
    explicit CZovODXCompuMethodEx(const CZovODXCompuMethod& method);
    CZovODXCompuMethodEx(const CZovODXCompuMethod& method, const CZovODXCompuInternalToPhys::ScaleList& scales);
};

class CZovODXDataObjectPropEx : public CZovODXDataObjectProp {
  public:
    CZovODXDataObjectPropEx(const CZovODXDataObjectProp& key, const CZovODXTableRow& row);
    CZovODXDataObjectPropEx(const CZovODXDataObjectProp& key, const CZovODXTable& table);

    Zov::Pointer::CPtrUse<CZovODXInternalConstr> GetInternalConstr() const override;
    Zov::Pointer::CPtrUse<CZovODXCompuMethod> GetCompuMethod() const override;

  private:
    void Restrict(const CZovODXDataObjectProp& key, const std::vector<const CZovODXTableRow*>& rows);

    Zov::Pointer::CPtrOwn<CZovODXInternalConstr> m_restrictedConstr;
    Zov::Pointer::CPtrOwn<CZovODXCompuMethod> m_restrictedMethod;
};
