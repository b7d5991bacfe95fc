#pragma once
// A VALUE parameter that stands for one comparam, so that the engine reads and codes a comparam
// like any parameter: its physical default value is the comparam's value text and its DOP the
// comparam's DOP. The comparam manager makes one per comparam object and owns it.

#include "ZovKVTOdxReader/ZovODXComparam.h"
#include "ZovKVTOdxReader/ZovODXNumericRef.h"
#include "ZovKVTOdxReader/ZovODXValue.h"

#include "Zov/Pointer/PtrUse.h"

#include <cstdint>
#include <string>

class CZovHandlerIdRef;

class CZovODXComparamToValue : public CZovODXValue {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXComparamToValue;

    // Empty, for reading.
    CZovODXComparamToValue();
    // For `comparam`: short name "#" and the comparam's ID (stays empty without an ID), name "CP:"
    // and the comparam's long name (its short name when the long name is empty), the comparam's
    // long name, no ID, and a new number from the handler. Texts are pooled by the handler.
    CZovODXComparamToValue(Zov::Pointer::CPtrUse<CZovODXComparam> comparam, CZovHandlerIdRef& handler);
    CZovODXComparamToValue(const CZovODXComparamToValue&) = delete;
    CZovODXComparamToValue& operator=(const CZovODXComparamToValue&) = delete;
    ~CZovODXComparamToValue() override;

    // Own level: version 1, the comparam's numeric id, the name; then the value parameter.
    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    // The "CP:" name, not the element rule.
    const std::u16string& GetName() const override;
    // A copy of the comparam's value text; empty without comparam or value.
    std::u16string GetPhysicalDefaultValue() const override;
    // The comparam's DOP (the layer plays no part); empty without comparam.
    Zov::Pointer::CPtrUse<CZovODXDopBase> GetDop(const CZovODXDiagLayer* layer) const override;

    Zov::Pointer::CPtrUse<CZovODXComparam> GetComparam() const { return m_comparam.Get(); }
    uint32_t GetComparamId() const { return m_comparam.GetId(); }

    // The value parameter's references, then the comparam.
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;

private:
    CZovODXNumericRef<CZovODXComparam> m_comparam;
    std::u16string m_name;
};
