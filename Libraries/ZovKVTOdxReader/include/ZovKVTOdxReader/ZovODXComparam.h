#pragma once
// COMPARAM: one communication parameter of a comparam spec, with its DOP and its physical default
// value. The comparam manager also makes copies that carry an overriding value under the same ID.

#include "ZovKVTOdxReader/ZovODXDataObjectProp.h"
#include "ZovKVTOdxReader/ZovODXDataObjectPropRefContainer.h"
#include "ZovKVTOdxReader/ZovODXElementId.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXPhysicalDefaultValueContainer.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"
#include "ZovKVTOdxReader/ZovODXValueString.h"

#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"
#include "ZovKVTOdxReader/ZovODXText.h"

#include <cstdint>
#include <string>

class CZovODXComparam : public CZovODXElementId,
                        public IZovODXDataObjectPropRefContainer,
                        public IZovODXPhysicalDefaultValueContainer,
                        public IZovODXPostProcessable {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXComparam;

    CZovODXComparam();
    // Names and ID of `source` under the given number; the value object is shared with the source,
    // the DOP reference copied.
    CZovODXComparam(const CZovODXComparam& source, uint32_t numericId);
    CZovODXComparam& operator=(const CZovODXComparam& other);
    ~CZovODXComparam() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    // The value text; empty when the comparam has none.
    virtual Zov::Pointer::CPtrUse<CZovODXValueString> GetValue() const;
    // Takes ownership of `value` (null makes the value empty) and releases the previous one. A
    // value shared with another comparam is released, never changed.
    virtual void SetValue(CZovODXValueString* value);
    // Meaningful after PostProcess.
    virtual Zov::Pointer::CPtrUse<CZovODXDataObjectProp> GetDop() const;
    // Numeric id of the DOP (0: none), as set or read and written to the stream.
    uint32_t GetDopId() const { return m_dopId; }

    // Resolves the DOP; the failure flag is left unchanged.
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;
    IZovODXPostProcessable* AsPostProcessable() override { return this; }

protected:
    void setDataObjectPropRef(uint32_t numericId) override;
    // A new value object holding the text.
    void setPhysicalDefaultValue(const CZovODXText& value) override;
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    Zov::Pointer::CPtrOwn<CZovODXValueString> m_value;
    Zov::Pointer::CPtrUse<CZovODXDataObjectProp> m_dop;
    uint32_t m_dopId = 0;
};
