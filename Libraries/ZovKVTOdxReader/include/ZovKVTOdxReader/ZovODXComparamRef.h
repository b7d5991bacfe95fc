#pragma once
// COMPARAM-REF: the value a layer or a diag comm gives one comparam. Owned by its declarer.

#include "ZovKVTOdxReader/ZovODXBase.h"
#include "ZovKVTOdxReader/ZovODXComparam.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXPostProcessable.h"

#include "Zov/Pointer/PtrUse.h"
#include "ZovKVTOdxReader/ZovODXText.h"

#include <cstdint>
#include <string>

class CZovODXComparamRef : public CZovODXBase, public IZovODXPostProcessable {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXComparamRef;

    CZovODXComparamRef();
    ~CZovODXComparamRef() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    virtual const std::u16string& GetValue() const;
    // Meaningful after PostProcess; empty when the ref names no comparam.
    virtual Zov::Pointer::CPtrUse<CZovODXComparam> GetComparam() const;
    // Numeric id of the comparam (0: none), as set or read and written to the stream.
    uint32_t GetComparamId() const { return m_comparamId; }

    // Resolves the comparam; the ref has no identity, so a missing one raises
    // CZovODXObjectNotFoundException.
    void PostProcess(const CZovODXElementTable& elements, uint32_t& failure) override;
    IZovODXPostProcessable* AsPostProcessable() override { return this; }

protected:
    void setValue(const CZovODXText& value);
    // ID-REF while loading: the target's numeric id.
    void setComparamRef(uint32_t numericId);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    CZovODXText m_value;
    Zov::Pointer::CPtrUse<CZovODXComparam> m_comparam;
    uint32_t m_comparamId = 0;
};
