/*
 * Makes copies of a data object property that accept only the keys of one table row or of a whole
 * table. Restrict copies the key property and then narrows it by the category of its computation
 * method. For a text table it keeps the scales whose text equals a row key; for other categories
 * it turns each numeric key into a constraint of a single point. The narrowed parts are stored
 * beside the copied ones, and the getters return them first, falling back to the copied property
 * where nothing was narrowed.
 */
#include <Zov_DC/DataTypes.h>
#include <Zov_DC/RestrictedCopies.h>
#include <Zov_DC/ValueText.h>

using Zov::Pointer::CPtrOwn;
using Zov::Pointer::CPtrUse;

// Closed, so the limit itself belongs to the interval. An open one would leave the single-point
// ranges built from it empty.
CZovODXLimitEx::CZovODXLimitEx(double value) {
    setIntervalType(INTERVAL_CLOSED);
    setLimit(value);
}

// Both limits carry the same value: key 5 gives the valid range from 5 to 5, which admits 5 alone.
CZovODXScaleConstrEx::CZovODXScaleConstrEx(double value) {
    setValidity(VALIDITY_VALID);
    setLowerLimit(CPtrOwn<CZovODXLimit>(new CZovODXLimitEx(value)));
    setUpperLimit(CPtrOwn<CZovODXLimit>(new CZovODXLimitEx(value)));
}

CZovODXInternalConstrEx::CZovODXInternalConstrEx(const ScaleConstrList& constraints) {
    setScaleConstrs(constraints);
}

CZovODXCompuInternalToPhysEx::CZovODXCompuInternalToPhysEx(const CZovODXCompuInternalToPhys& part,
                                                           const ScaleList& scales)
    : CZovODXCompuInternalToPhys(part) {
    // Runs after the base copy, so only the scales are replaced and the rest of the part is kept.
    setCompuScales(scales);
}

namespace {
// Only the two linear categories have a restricted counterpart; every other category passes
// through unchanged.
enumCompuCategory RestrictedCategory(enumCompuCategory category) {
    if (category == COMPU_LINEAR) return Zov::DC::COMPU_RESTRICTED_LINEAR;
    if (category == COMPU_SCALE_LINEAR) return Zov::DC::COMPU_RESTRICTED_SCALE_LINEAR;
    return category;
}
}  // namespace

CZovODXCompuMethodEx::CZovODXCompuMethodEx(const CZovODXCompuMethod& method) : CZovODXCompuMethod(method) {
    setCategory(RestrictedCategory(method.GetCategory()));
}

CZovODXCompuMethodEx::CZovODXCompuMethodEx(const CZovODXCompuMethod& method,
                                           const CZovODXCompuInternalToPhys::ScaleList& scales)
    : CZovODXCompuMethodEx(method) {
    // A method without this part gets a default one, so that the given scales still have a place
    // to go.
    CPtrUse<CZovODXCompuInternalToPhys> part = method.GetCompuInternalToPhys();
    CPtrOwn<CZovODXCompuInternalToPhys> restricted(
        part ? new CZovODXCompuInternalToPhysEx(*part, scales)
             : new CZovODXCompuInternalToPhysEx(CZovODXCompuInternalToPhys(), scales));
    setCompuInternalToPhys(restricted);
}

CZovODXDataObjectPropEx::CZovODXDataObjectPropEx(const CZovODXDataObjectProp& key, const CZovODXTableRow& row) {
    Restrict(key, {&row});
}

CZovODXDataObjectPropEx::CZovODXDataObjectPropEx(const CZovODXDataObjectProp& key, const CZovODXTable& table) {
    std::vector<const CZovODXTableRow*> rows;
    // Gaps in the table are skipped. The collected pointers do not own the rows; the table has to
    // keep them alive until Restrict returns.
    for (uint32_t i = 0; i < table.GetTableRowCount(); ++i)
        if (CPtrUse<CZovODXTableRow> row = table.GetTableRowByIndex(i)) rows.push_back(row.Get());
    Restrict(key, rows);
}

CPtrUse<CZovODXInternalConstr> CZovODXDataObjectPropEx::GetInternalConstr() const {
    return m_restrictedConstr ? CPtrUse<CZovODXInternalConstr>(m_restrictedConstr)
                              : CZovODXDataObjectProp::GetInternalConstr();
}

CPtrUse<CZovODXCompuMethod> CZovODXDataObjectPropEx::GetCompuMethod() const {
    return m_restrictedMethod ? CPtrUse<CZovODXCompuMethod>(m_restrictedMethod) : CZovODXDataObjectProp::GetCompuMethod();
}

void CZovODXDataObjectPropEx::Restrict(const CZovODXDataObjectProp& key, const std::vector<const CZovODXTableRow*>& rows) {
    // Identity, unit and the shared parts of the key property.
    CZovODXDataObjectProp::operator=(key);
    CPtrUse<CZovODXCompuMethod> method = key.GetCompuMethod();
    if (!method) return;  // nothing to restrict: the loaders report the missing method
    if (method->GetCategory() == COMPU_TEXTTABLE) {
        CZovODXCompuInternalToPhys::ScaleList scales;
        CPtrUse<CZovODXCompuInternalToPhys> part = method->GetCompuInternalToPhys();
        for (const CZovODXTableRow* row : rows) {
            if (!part) break;
            const std::u16string keyText = row->GetKey();
            for (uint32_t i = 0; i < part->GetCompuScaleCount(); ++i) {
                CPtrUse<CZovODXCompuScale> scale = part->GetCompuScaleByIndex(i);
                // The comparison is exact, and the first matching scale wins for each row. The
                // scales end up in row order: rows "On" and "Off" against the texts Off, On, Error
                // give On, Off. Two rows with the same key add the scale twice.
                if (scale && Zov::DC::ConstantText(scale->GetCompuConst().Get()) == keyText) {
                    scales.AddTail(CPtrOwn<CZovODXCompuScale>(new CZovODXCompuScaleEx(*scale)));
                    break;
                }
            }
        }
        // Keys that match no text leave the key property's texts as they are.
        m_restrictedMethod = CPtrOwn<CZovODXCompuMethod>(scales.IsEmpty() ? new CZovODXCompuMethodEx(*method)
                                                                          : new CZovODXCompuMethodEx(*method, scales));
        return;
    }
    // Keys "3" and "7" give two points, 3 to 3 and 7 to 7. A key that cannot be read as a number
    // adds none.
    CZovODXInternalConstr::ScaleConstrList points;
    for (const CZovODXTableRow* row : rows)
        if (const auto value = Zov::DC::ScanNumber(row->GetKey()))
            points.AddTail(CPtrOwn<CZovODXScaleConstr>(new CZovODXScaleConstrEx(*value)));
    // Without a usable key the key property's own constraint stays.
    if (!points.IsEmpty()) m_restrictedConstr = CPtrOwn<CZovODXInternalConstr>(new CZovODXInternalConstrEx(points));
    // The category is switched even when no key was usable and the constraint stayed as it was.
    m_restrictedMethod = CPtrOwn<CZovODXCompuMethod>(new CZovODXCompuMethodEx(*method));
}
