#pragma once
// Base of the four fields: a structure (or the environment data of an environment data
// description) repeated as the field kind says.

#include "ZovKVTOdxReader/ZovODXComplexDop.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXNumericRef.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"

#include "Zov/Pointer/PtrUse.h"

#include <cstdint>

class CZovODXBasicStructure;
class CZovODXEnvDataDesc;

class CZovODXField : public CZovODXComplexDop, public IZovODXPostProcessable {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXField;

    CZovODXField();
    CZovODXField& operator=(const CZovODXField& other);
    ~CZovODXField() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override = 0;

    // A field normally has one of the two; the model keeps what the loader gives.
    virtual Zov::Pointer::CPtrUse<CZovODXBasicStructure> GetBasicStructure() const;
    virtual Zov::Pointer::CPtrUse<CZovODXEnvDataDesc> GetEnvDataDesc() const;
    virtual bool GetIsVisible() const;

    // Numeric ids of the two references (0: none), as read or set and written to the stream.
    uint32_t GetBasicStructureId() const;
    uint32_t GetEnvDataDescId() const;

    // Resolves the structure, then the environment data description.
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;
    IZovODXPostProcessable* AsPostProcessable() override { return this; }

protected:
    // The targets' numeric element ids, resolved by PostProcess.
    void setBasicStructureRef(uint32_t numericId) { m_basicStructure.SetId(numericId); }
    void setEnvDataDescRef(uint32_t numericId) { m_envDataDesc.SetId(numericId); }
    void setIsVisible(bool isVisible) { m_isVisible = isVisible; }
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    CZovODXNumericRef<CZovODXBasicStructure> m_basicStructure;
    CZovODXNumericRef<CZovODXEnvDataDesc> m_envDataDesc;
    bool m_isVisible = false;
};
