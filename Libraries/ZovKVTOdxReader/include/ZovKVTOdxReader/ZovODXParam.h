#pragma once
// PARAM: one named piece of a request, response or structure. Its kind (the derived class) says
// where the value comes from; the engine finds the kind by run-time type test and codes it.

#include "ZovKVTOdxReader/ZovODXAddParaInfoCollectionContainer.h"
#include "ZovKVTOdxReader/ZovODXElementId.h"
#include "ZovKVTOdxReader/ZovODXEngineCache.h"
#include "ZovKVTOdxReader/ZovODXEnums.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"

#include <cstdint>

class CZovODXPositionableParam;

class CZovODXParam : public CZovODXElementId,
                     public CZovODXAddParaInfoCollectionContainer,
                     public IZovODXPostProcessable {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXParam;

    // Starts with the numeric id NO_TABLE_ENTRY: a parameter enters the element table only once the
    // loader has numbered it (a TABLE-KEY that a TABLE-STRUCT names must be).
    CZovODXParam();
    // Names, ID and numeric id are copied; additional parameter infos are shared.
    CZovODXParam& operator=(const CZovODXParam& other);
    ~CZovODXParam() override;

    // The whole parameter, whichever base the call comes through.
    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override = 0;

    // Base data type of the parameter's value; DATATYPE_NONE when it has none.
    virtual enumDataType fn_GetDiagCodedType() const = 0;

    // The parameter as a positionable one, or null: the engine asks this of every parameter it
    // codes, where a run-time cast across the libraries would cost more than the coding.
    virtual const CZovODXPositionableParam* GetPositionable() const { return nullptr; }

    // Hands the data type to the additional parameter infos; the failure flag is left unchanged.
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;
    IZovODXPostProcessable* AsPostProcessable() override { return this; }

    // The engine's layout of this parameter (see CZovODXEngineCache).
    const CZovODXEngineCache& GetEngineCache() const { return m_engineCache; }

protected:
    // For changes after loading (the engine's temporary parameters): what the engine derived
    // from the parameter no longer holds.
    void ForgetEngineCache() { m_engineCache.Clear(); }

private:
    CZovODXEngineCache m_engineCache;
};
