// The parameter object made for each ODX parameter of a structure.
#include <Zov_DC/ParamDtc.h>
#include <Zov_DC/ParamMux.h>
#include <Zov_DC/ParamStruct.h>
#include <Zov_DC/ParamValue.h>

#include <ZovKVTOdxReader/ZovODXDataObjectProp.h>
#include <ZovKVTOdxReader/ZovODXPhysConst.h>
#include <ZovKVTOdxReader/ZovODXValue.h>

namespace Zov::DC {

namespace {

// An object loaded from a DOP carries the parameter's names (its ID stays the DOP's) unless it
// came from the load context, which has named it already.
template <class Class, class Model>
IParam* FromDop(const Model* dop, const CZovODXParam* param, ContextValue contextValue, COdxLoadContext* context,
                bool textTableMapping, bool byShortName, IError** ppError, bool* pbContextDependent,
                Class* (*creator)(), bool* created) {
    // CreateFromOdx reports through this flag whether the call made a new object; one handed back
    // by the load context leaves it false and keeps its names.
    bool made = false;
    Class* object = CreateFromOdx<Class>(dop, param, contextValue, context, textTableMapping, false, byShortName, ppError,
                                         pbContextDependent, creator, &made);
    if (made) {
        if (created) *created = true;
        // While an error object stands, the object is still returned but keeps the names it has.
        // The caller must look at the error before it uses the result.
        if (object && !*ppError) {
            object->SetShortName(Bstr(param->GetShortName()).Get());
            object->SetLongName(Bstr(param->GetLongName()).Get());
        }
    }
    return object;
}

}  // namespace

// Picks the object's class in two stages. A VALUE or PHYS-CONST is first judged by the DOP it
// refers to: a structure, field, DTC, environment-data or multiplexer DOP decides the class and
// ends the call. A plain data object property falls through to the second stage, where the
// parameter itself is the source. So a VALUE whose DOP is a structure gives a structure object,
// and one whose DOP is a data object property gives a CParamValue. The caller owns the returned
// reference.
IParam* CreateParam(const CZovODXParam* param, IError** ppError, ContextValue contextValue, COdxLoadContext* context,
                    bool* pbContextDependent, bool textTableMapping, bool* shortNameRef, bool* created) {
    if (!ppError) return nullptr;
    if (!param) {
        RaiseError(ppError, E_ODX_LOAD_NO_SOURCE);
        return nullptr;
    }

    const CZovODXDopBase* dop = nullptr;
    bool byShortName = false;
    bool dopBased = false;
    if (const auto* value = dynamic_cast<const CZovODXValue*>(param)) {
        dopBased = true;
        dop = value->GetDop(LayerOf(contextValue)).Get();
        byShortName = value->IsDopSnRef();
    } else if (const auto* constant = dynamic_cast<const CZovODXPhysConst*>(param)) {
        dopBased = true;
        dop = constant->GetDop(LayerOf(contextValue)).Get();
        byShortName = constant->IsDopSnRef();
    }
    if (dopBased) {
        // Written only for DOP-based parameters, and before the DOP is checked, so the caller has
        // to set it to false beforehand.
        if (shortNameRef) *shortNameRef = byShortName;
        // A short name is resolved in the layer of contextValue, so the same parameter may lead to
        // another DOP elsewhere. The flag is raised here and not cleared, which lets one flag
        // gather the answer over many parameters.
        if (byShortName && pbContextDependent) *pbContextDependent = true;
        if (!dop) {
            RaiseError(ppError, E_ODX_LOAD_OBJECT_NOT_FOUND);
            return nullptr;
        }
        if (const auto* structure = dynamic_cast<const CZovODXStructure*>(dop))
            return FromDop(structure, param, contextValue, context, textTableMapping, byShortName, ppError,
                           pbContextDependent, &CreateParamStructObject, created);
        if (const auto* field = dynamic_cast<const CZovODXField*>(dop))
            return FromDop(field, param, contextValue, context, textTableMapping, byShortName, ppError,
                           pbContextDependent, &CreateParamFieldObject, created);
        if (const auto* dtcs = dynamic_cast<const CZovODXDtcDop*>(dop))
            return FromDop(dtcs, param, contextValue, context, textTableMapping, byShortName, ppError,
                           pbContextDependent, &CreateParamDTCDescObject, created);
        if (const auto* envData = dynamic_cast<const CZovODXEnvDataDesc*>(dop))
            return FromDop(envData, param, contextValue, context, textTableMapping, byShortName, ppError,
                           pbContextDependent, &CreateParamEnvDataDescObject, created);
        if (const auto* mux = dynamic_cast<const CZovODXMux*>(dop))
            return FromDop(mux, param, contextValue, context, textTableMapping, byShortName, ppError,
                           pbContextDependent, &CreateParamMuxDescObject, created);
        // Only a data object property may go on to the value branch below; another DOP type that
        // matched no case above is refused.
        if (!dynamic_cast<const CZovODXDataObjectProp*>(dop)) {
            RaiseError(ppError, E_ODX_LOAD_NOT_SUPPORTED);
            return nullptr;
        }
    }

    bool made = false;
    IParam* object = nullptr;
    // The table test precedes the positionable one, so a table structure gives a CParamTable
    // whatever GetPositionable would return for it.
    if (const auto* table = dynamic_cast<const CZovODXTableStruct*>(param)) {
        object = CreateFromOdx<CParamTable>(table, param, contextValue, context, textTableMapping, false, false, ppError,
                                            pbContextDependent, &CreateParamTableObject, &made);
    } else if (const CZovODXPositionableParam* positionable = param->GetPositionable()) {
        // Here the model is the parameter's own positionable part, not its DOP, so no names are
        // copied over afterwards as FromDop does.
        object = CreateFromOdx<CParamValue>(positionable, param, contextValue, context, textTableMapping, false,
                                            dopBased && byShortName, ppError, pbContextDependent,
                                            &CreateParamValueObject, &made);
    } else {
        RaiseError(ppError, E_ODX_LOAD_NOT_SUPPORTED);
        return nullptr;
    }
    // The flag is raised but not reset, as in FromDop; it has to be false on entry to mean
    // anything.
    if (made && created) *created = true;
    return object;
}

}  // namespace Zov::DC
