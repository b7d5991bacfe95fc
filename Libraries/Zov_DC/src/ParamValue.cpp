// Value parameters: what each ODX parameter kind gives as value text, flags and data type.
#include <Zov_DC/ParamValue.h>

#include <Zov_DC/DataTypes.h>
#include <Zov_DC/RestrictedCopies.h>

#include <ZovKVTOdxReader/ZovODXCodedConst.h>
#include <ZovKVTOdxReader/ZovODXCompuMethod.h>
#include <ZovKVTOdxReader/ZovODXDataObjectProp.h>
#include <ZovKVTOdxReader/ZovODXMatchingRequestParam.h>
#include <ZovKVTOdxReader/ZovODXPhysConst.h>
#include <ZovKVTOdxReader/ZovODXTable.h>
#include <ZovKVTOdxReader/ZovODXTableKey.h>
#include <ZovKVTOdxReader/ZovODXTableRow.h>
#include <ZovKVTOdxReader/ZovODXUnit.h>

#include <memory>

namespace Zov::DC {

CParam* CreateParamObject() { return ComObject<CParam>::CreatePlain(); }
CParamValue* CreateParamValueObject() { return ComObject<CParamValue>::CreatePlain(); }
CParamCom* CreateParamComObject() { return ComObject<CParamCom>::CreatePlain(); }

namespace {

// The restricted copy of a table key's property: from the load context (one per pair and load),
// else a temporary one that `temporary` owns until the load ends.
const CZovODXDataObjectProp* TableKeyDop(const CZovODXTableKey& key, COdxLoadContext* context,
                                         std::unique_ptr<CZovODXDataObjectPropEx>& temporary) {
    // Generic over the restriction because a table and a single row lead to different constructors
    // of the copy. Without a key DOP there is nothing to restrict and the result is null.
    auto make = [&](const auto& restriction, const CZovODXTable* table) -> const CZovODXDataObjectProp* {
        const CZovODXDataObjectProp* keyDop = table ? table->GetKeyDop().Get() : nullptr;
        if (!keyDop) return nullptr;
        auto build = [&] { return std::make_unique<CZovODXDataObjectPropEx>(*keyDop, restriction); };
        // The pair of addresses identifies the copy, so two keys on the same table share one,
        // while a key on a single row gets another for that row.
        if (context) return context->Auxiliary<CZovODXDataObjectPropEx>(keyDop, &restriction, build);
        // The caller's unique_ptr keeps the copy alive; the returned pointer must not be used
        // after that owner is gone.
        temporary = build();
        return temporary.get();
    };
    if (const CZovODXTable* table = key.GetTable().Get()) return make(*table, table);
    if (const CZovODXTableRow* row = key.GetTableRow().Get()) return make(*row, row->GetTable().Get());
    return nullptr;
}

}  // namespace

// Works in two steps. The parameter kind first gives the value text, the two flags and possibly a
// DOP; then the DOP gives the data type and the unit. Kinds without a DOP end after the first
// step.
void LoadParamValueState(ParamValueState& state, const CZovODXPositionableParam* source, bool codedView,
                         ContextValue contextValue, COdxLoadContext* context, IError** ppError,
                         bool* pbContextDependent) {
    const CZovODXDopBase* dop = nullptr;
    bool byShortName = false;
    // Declared at function level because dop may point into it until the data type and unit have
    // been read.
    std::unique_ptr<CZovODXDataObjectPropEx> temporary;

    if (const auto* value = dynamic_cast<const CZovODXValue*>(source)) {
        state.value = value->GetPhysicalDefaultValue();
        state.changeable = 1;
        // A value without a default has to be supplied: a default of "5" gives mandatory 0, an
        // empty one gives 1.
        state.mandatory = state.value.empty() ? 1 : 0;
        dop = value->GetDop(LayerOf(contextValue)).Get();
        byShortName = value->IsDopSnRef();
    } else if (const auto* constant = dynamic_cast<const CZovODXPhysConst*>(source)) {
        state.value = constant->GetPhysConstantValue();
        state.changeable = state.mandatory = 0;
        dop = constant->GetDop(LayerOf(contextValue)).Get();
        byShortName = constant->IsDopSnRef();
    } else if (const auto* coded = dynamic_cast<const CZovODXCodedConst*>(source)) {
        state.value = coded->GetCodedValue();
        state.changeable = state.mandatory = 0;
    } else if (dynamic_cast<const CZovODXMatchingRequestParam*>(source)) {
        state.value.clear();
        state.changeable = state.mandatory = 0;
    } else if (const auto* key = dynamic_cast<const CZovODXTableKey*>(source)) {
        const CZovODXTableRow* row = key->GetTableRow().Get();
        state.value = row ? row->GetKey() : std::u16string();
        // A key that refers to a table leaves the choice of row open, so it can and must be set. A
        // key fixed to one row takes that row's key as its value and is neither changeable nor
        // mandatory.
        state.changeable = state.mandatory = key->GetTable().Get() ? 1 : 0;
        dop = TableKeyDop(*key, context, temporary);
    } else {
        state.changeable = state.mandatory = 0;
    }
    if (byShortName && pbContextDependent) *pbContextDependent = true;

    // The cast also gives null for a null dop, so coded constants and matching-request parameters
    // leave here without a data type or unit.
    const auto* property = dynamic_cast<const CZovODXDataObjectProp*>(dop);
    if (!property) return;
    const CZovODXCompuMethod* method = property->GetCompuMethod().Get();
    const bool textTable = method && method->GetCategory() == COMPU_TEXTTABLE;
    IDataType* made = nullptr;
    // The coded view of a text table is deliberately sent to the simple type below; this is where
    // a twin made by LoadMembers parts from its text member.
    if (textTable && !codedView) {
        made = CreateFromOdx<CDataTypeTextTable>(property, property, contextValue, context, false, false, byShortName,
                                                 ppError, pbContextDependent, &CreateDataTypeTextTableObject, nullptr);
    } else {
        made = CreateFromOdx<CDataTypeSimple>(property, property, contextValue, context, false, codedView, byShortName,
                                              ppError, pbContextDependent, &CreateDataTypeSimpleObject, nullptr);
    }
    // Ownership is taken before the error is tested, so an object that failed to load is released
    // instead of leaking.
    ComPtr<IDataType> dataType = ComPtr<IDataType>::Attach(made);
    // On an error the state keeps the data type it had; the unit below is still filled in.
    if (!*ppError) state.dataType = std::move(dataType);
    if (const CZovODXUnit* unit = property->GetUnit().Get()) state.unit = unit->GetDisplayName();
}

}  // namespace Zov::DC
