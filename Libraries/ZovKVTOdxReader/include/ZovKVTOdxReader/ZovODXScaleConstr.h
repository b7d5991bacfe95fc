/*
 * Keeps a lower and an upper limit as two separate objects beside one validity value. Loaders fill
 * them through the protected setters, the two limits by way of IZovODXLimitContainer, and callers
 * read them back as CPtrUse references.
 */
#pragma once
// SCALE-CONSTR: a range of internal values and its validity.

#include "ZovKVTOdxReader/ZovODXBase.h"
#include "ZovKVTOdxReader/ZovODXEnums.h"
#include "ZovKVTOdxReader/ZovODXLimit.h"
#include "ZovKVTOdxReader/ZovODXLimitContainer.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"

#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"

#include <cstdint>

class CZovODXScaleConstr : public CZovODXBase, public IZovODXLimitContainer {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXScaleConstr;

    CZovODXScaleConstr();
    // Copies take the validity and share the limits.
    CZovODXScaleConstr(const CZovODXScaleConstr& other);
    CZovODXScaleConstr& operator=(const CZovODXScaleConstr& other);
    ~CZovODXScaleConstr() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    virtual enumValidType GetValidity() const;
    virtual Zov::Pointer::CPtrUse<CZovODXLimit> GetUpperLimit() const;
    virtual Zov::Pointer::CPtrUse<CZovODXLimit> GetLowerLimit() const;

protected:
    void setLowerLimit(Zov::Pointer::CPtrOwn<CZovODXLimit> limit) override;
    void setUpperLimit(Zov::Pointer::CPtrOwn<CZovODXLimit> limit) override;
    void setValidity(enumValidType validity);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    // A new object starts out as valid, so a loader has to call setValidity only for another
    // value.
    enumValidType m_validity = VALIDITY_VALID;
    // Both limits start empty. After a copy, source and copy hold the same limit objects, so a
    // change inside one shows in both.
    Zov::Pointer::CPtrOwn<CZovODXLimit> m_upperLimit;
    Zov::Pointer::CPtrOwn<CZovODXLimit> m_lowerLimit;
};
