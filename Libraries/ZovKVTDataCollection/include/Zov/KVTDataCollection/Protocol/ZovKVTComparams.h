#pragma once
// What the protocol adapters read of the ODX model's communication parameters. The adapters
// see a diag comm only through IZovKVTDiagCommComparams and each comparam only through
// IZovKVTComparam; the model's diag comm and comparam classes are handed to the engine behind
// these two interfaces.

#include <Zov/KVTDataCollection/Data/ZovKVTDataValue.h>

#include <map>
#include <string>

// Request overrides of a service: comparam ODX ID -> value text. A request parameter whose
// short name is "#" + ID overrides that comparam for the service's configuration.
using KVTComparamOverrides = std::map<std::u16string, std::u16string>;

class IZovKVTComparam {
public:
    virtual ~IZovKVTComparam() = default;

    // The comparam's ODX ID, the key of the request overrides.
    virtual const std::u16string& GetID() const = 0;
    // The text of the comparam's own value (its physical default value).
    virtual std::u16string GetValue() const = 0;
    // The base data type of the physical type of the comparam's DOP; false when the comparam
    // has no DOP or the DOP no physical type.
    virtual bool fn_GetPhysicalDataType(int& dataType) const = 0;
    // Converts a physical value into the coded value `coded` (its class chooses the coded
    // kind) through the DOP's computation method and internal constraint. Conversion
    // failures are thrown as engine errors.
    virtual void fn_PhysicalToCoded(const CZovKVTDataValue& physical, CZovKVTDataValue& coded) const = 0;
};

class IZovKVTDiagCommComparams {
public:
    virtual ~IZovKVTDiagCommComparams() = default;

    // The comparam of that ODX ID among those that apply to the diag comm, or null. Never
    // throws.
    virtual const IZovKVTComparam* GetComParamByID(const std::u16string& id) const = 0;
    // The ODX ID of the comparam spec that the diag comm's protocol refers to; empty when it has
    // none. Adapters that serve several specs read a different comparam set for each.
    virtual std::u16string GetComparamSpecID() const = 0;
};
