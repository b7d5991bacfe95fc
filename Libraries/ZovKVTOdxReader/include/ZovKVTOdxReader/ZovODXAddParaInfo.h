#pragma once
// One entry of additional parameter info: a typed name/value pair taken from a processing
// instruction of the document.

#include "ZovKVTOdxReader/ZovODXBase.h"
#include "ZovKVTOdxReader/ZovODXEnums.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"

#include <cstdint>
#include <string>

class CZovODXAddParaInfo : public CZovODXBase {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXAddParaInfo;

    CZovODXAddParaInfo();
    CZovODXAddParaInfo(const CZovODXAddParaInfo& other);
    CZovODXAddParaInfo& operator=(const CZovODXAddParaInfo& other);
    ~CZovODXAddParaInfo() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    const std::u16string& GetName() const { return m_name; }
    const std::u16string& GetValue() const { return m_value; }
    // -1 while the entry is not typed.
    enumDataType GetDataType() const { return m_dataType; }
    // An untyped entry takes `dataType`; a typed one keeps its own.
    void OverwriteDataType(enumDataType dataType);

protected:
    void setName(const std::u16string& name);
    void setValue(const std::u16string& value);
    void setDataType(enumDataType dataType);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    enumDataType m_dataType = DATATYPE_NONE;
    std::u16string m_name;
    std::u16string m_value;
};
