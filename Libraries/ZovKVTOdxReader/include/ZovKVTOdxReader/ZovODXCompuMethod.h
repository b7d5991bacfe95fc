#pragma once
// COMPU-METHOD: how a coded value converts into its physical value. The model holds the data;
// the diagnostic engine does the arithmetic.

#include "ZovKVTOdxReader/ZovODXBase.h"
#include "ZovKVTOdxReader/ZovODXCompuInternalToPhys.h"
#include "ZovKVTOdxReader/ZovODXCompuPhysToInternal.h"
#include "ZovKVTOdxReader/ZovODXEnums.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"

#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"

#include <cstdint>

class CZovODXCompuMethod : public CZovODXBase {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXCompuMethod;

    CZovODXCompuMethod();
    // Copies take the category and share both parts.
    CZovODXCompuMethod(const CZovODXCompuMethod& other);
    CZovODXCompuMethod& operator=(const CZovODXCompuMethod& other);
    ~CZovODXCompuMethod() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    // Empty unless an object stream held one (XML gives none).
    virtual Zov::Pointer::CPtrUse<CZovODXCompuPhysToInternal> GetCompuPhysToInternal() const;
    virtual Zov::Pointer::CPtrUse<CZovODXCompuInternalToPhys> GetCompuInternalToPhys() const;
    virtual enumCompuCategory GetCategory() const;

protected:
    void setCategory(enumCompuCategory category);
    void setCompuInternalToPhys(Zov::Pointer::CPtrOwn<CZovODXCompuInternalToPhys> part);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    enumCompuCategory m_category = COMPU_IDENTICAL;
    Zov::Pointer::CPtrOwn<CZovODXCompuPhysToInternal> m_physToInternal;
    Zov::Pointer::CPtrOwn<CZovODXCompuInternalToPhys> m_internalToPhys;
};
