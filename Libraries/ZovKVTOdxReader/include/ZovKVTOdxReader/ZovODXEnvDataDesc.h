#pragma once
// ENV-DATA-DESC: which environment data belong to the values of a DTC parameter (named by short
// name). Lists the referenced environment data first, then those defined here.

#include "ZovKVTOdxReader/ZovODXComplexDop.h"
#include "ZovKVTOdxReader/ZovODXEnvData.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXNumericRef.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"

#include "Zov/Collection/Array.h"
#include "Zov/Collection/ListSimple.h"
#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"
#include "ZovKVTOdxReader/ZovODXText.h"

#include <cstdint>
#include <string>

class CZovODXEnvDataDesc : public CZovODXComplexDop, public IZovODXPostProcessable {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXEnvDataDesc;
    using EnvDataList = Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<CZovODXEnvData>>;
    // ENV-DATA-REFs while loading: the numeric ids of the targets.
    using EnvDataRefList = Zov::Collection::CListSimple<uint32_t>;

    CZovODXEnvDataDesc();
    CZovODXEnvDataDesc(const CZovODXEnvDataDesc&) = delete;
    CZovODXEnvDataDesc& operator=(const CZovODXEnvDataDesc&) = delete;
    ~CZovODXEnvDataDesc() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    // Short name of the DTC parameter whose value selects the environment data (never resolved).
    virtual std::u16string GetParamSnref() const;
    // Referenced plus defined environment data.
    virtual uint32_t GetEnvDataCount() const;
    // The referenced ones first (meaningful after PostProcess), then those defined here.
    virtual Zov::Pointer::CPtrUse<CZovODXEnvData> GetEnvDataByIndex(uint32_t index) const;

    // Resolves the environment data references in order.
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;
    IZovODXPostProcessable* AsPostProcessable() override { return this; }

protected:
    void setParamSnref(const CZovODXText& shortName) { m_paramSnref = shortName; }
    void setEnvDatas(const EnvDataList& envDatas);
    void setEnvDataRefs(const EnvDataRefList& numericIds);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    CZovODXText m_paramSnref;
    Zov::Collection::CArray<Zov::Pointer::CPtrOwn<CZovODXEnvData>> m_envDatas;
    Zov::Collection::CArray<CZovODXNumericRef<CZovODXEnvData>> m_envDataRefs;
};
