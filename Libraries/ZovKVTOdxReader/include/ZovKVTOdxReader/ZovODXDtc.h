#pragma once
// DTC: one diagnostic trouble code with its display form, text, level, special data and the
// DTC-DOP that defines or lists it.

#include "ZovKVTOdxReader/ZovODXElementId.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"
#include "ZovKVTOdxReader/ZovODXSdgsContainer.h"

#include "Zov/Pointer/PtrUse.h"
#include "ZovKVTOdxReader/ZovODXText.h"

#include <cstdint>
#include <string>

class CZovODXDtcDop;

class CZovODXDtc : public CZovODXElementId, public CZovODXSdgsContainer, public IZovODXPostProcessable {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXDtc;
    // Records of version 1 end before the DTC-DOP reference.
    static constexpr uint32_t STREAM_VERSION = 2;

    CZovODXDtc();
    CZovODXDtc& operator=(const CZovODXDtc& other);
    ~CZovODXDtc() override;

    // The whole DTC, whichever base the call comes through.
    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    virtual uint32_t GetTroubleCode() const;
    virtual std::u16string GetDisplayTroubleCode() const;
    virtual std::u16string GetText() const;
    // The level as decimal text; empty when the DTC has none.
    virtual std::u16string GetLevel() const;
    // Meaningful after PostProcess.
    virtual Zov::Pointer::CPtrUse<CZovODXDtcDop> GetDtcDop() const;
    // Numeric id of the DTC-DOP (0: none), as read or set and written to the stream.
    uint32_t GetDtcDopId() const { return m_dtcDopId; }

    // Resolves the DTC-DOP; the failure flag is left unchanged.
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;
    IZovODXPostProcessable* AsPostProcessable() override { return this; }

private:
    void setTroubleCode(int32_t troubleCode);
    void setDisplayTroubleCode(const CZovODXText& text);
    void setText(const CZovODXText& text);
    void setLevel(uint8_t level);
    // While loading: the DTC-DOP's numeric id, resolved by PostProcess.
    void setDtcDopRef(uint32_t numericId);
    ZOV_ODX_LOADERS_ARE_FRIENDS;
    // A DTC-DOP names itself in the DTCs it defines.
    friend class CZovODXDtcDop;
    // Tests fill private fields the way the loader does.
    friend struct ZovODXModelTestAccess;

    uint32_t m_troubleCode = 0;
    CZovODXText m_displayTroubleCode;
    CZovODXText m_text;
    std::u16string m_level;
    Zov::Pointer::CPtrUse<CZovODXDtcDop> m_dtcDop;
    uint32_t m_dtcDopId = 0;
};
