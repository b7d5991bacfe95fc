#pragma once
// CODED-CONST parameter: a fixed coded value (a service id, a sub-function) with its coded type.

#include "ZovKVTOdxReader/ZovODXCodedValueContainer.h"
#include "ZovKVTOdxReader/ZovODXDiagCodedType.h"
#include "ZovKVTOdxReader/ZovODXDiagCodedTypeContainer.h"
#include "ZovKVTOdxReader/ZovODXPositionableParam.h"

#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"
#include "ZovKVTOdxReader/ZovODXText.h"

#include <cstdint>
#include <string>

class CZovODXCodedConst : public CZovODXPositionableParam,
                          public IZovODXDiagCodedTypeContainer,
                          public IZovODXCodedValueContainer {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXCodedConst;

    CZovODXCodedConst();
    // The coded type is shared with the source, not cloned.
    CZovODXCodedConst& operator=(const CZovODXCodedConst& other);
    ~CZovODXCodedConst() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }
    IZovODXCodedValueContainer* AsCodedValueContainer() override { return this; }

    // The coded type's base data type; DATATYPE_NONE without a coded type.
    enumDataType fn_GetDiagCodedType() const override;
    virtual Zov::Pointer::CPtrUse<CZovODXDiagCodedType> GetDiagCodedType() const;
    virtual std::u16string GetCodedValue() const;

protected:
    void setDiagCodedType(Zov::Pointer::CPtrOwn<CZovODXDiagCodedType> codedType) override;
    void setCodedValue(const CZovODXText& codedValue) override;
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    CZovODXText m_codedValue;
    Zov::Pointer::CPtrOwn<CZovODXDiagCodedType> m_diagCodedType;
};
