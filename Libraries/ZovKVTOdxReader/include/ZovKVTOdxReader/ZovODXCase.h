#pragma once
// CASE of a multiplexer: the structure that follows when the switch value lies within the limits.

#include "ZovKVTOdxReader/ZovODXElementId.h"
#include "ZovKVTOdxReader/ZovODXLimit.h"
#include "ZovKVTOdxReader/ZovODXLimitContainer.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXNumericRef.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"
#include "ZovKVTOdxReader/ZovODXStructureRefContainer.h"

#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"

#include <cstdint>

class CZovODXStructure;

class CZovODXCase : public CZovODXElementId,
                    public IZovODXLimitContainer,
                    public IZovODXStructureRefContainer,
                    public IZovODXPostProcessable {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXCase;

    // Starts with the numeric id NO_TABLE_ENTRY: cases stay out of the element table.
    CZovODXCase();
    CZovODXCase(const CZovODXCase&) = delete;
    CZovODXCase& operator=(const CZovODXCase&) = delete;
    ~CZovODXCase() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    // Empty when the case has none.
    virtual Zov::Pointer::CPtrUse<CZovODXLimit> GetUpperLimit() const;
    virtual Zov::Pointer::CPtrUse<CZovODXLimit> GetLowerLimit() const;
    // Meaningful after PostProcess.
    virtual Zov::Pointer::CPtrUse<CZovODXStructure> GetStructure() const;
    // Numeric id of the structure (0: none), as read or set and written to the stream.
    uint32_t GetStructureId() const;

    // Resolves the structure.
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;
    IZovODXPostProcessable* AsPostProcessable() override { return this; }

protected:
    void setLowerLimit(Zov::Pointer::CPtrOwn<CZovODXLimit> limit) override;
    void setUpperLimit(Zov::Pointer::CPtrOwn<CZovODXLimit> limit) override;
    void setStructureRef(uint32_t numericId) override;
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    Zov::Pointer::CPtrOwn<CZovODXLimit> m_upperLimit;
    Zov::Pointer::CPtrOwn<CZovODXLimit> m_lowerLimit;
    CZovODXNumericRef<CZovODXStructure> m_structure;
};
