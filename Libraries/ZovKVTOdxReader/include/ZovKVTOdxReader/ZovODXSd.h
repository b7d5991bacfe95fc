#pragma once
// SD: one special data item, a text with an optional semantic-info tag (the SI attribute). An SD
// without SI differs from one with an empty SI.

#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXSdBase.h"

#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"
#include "ZovKVTOdxReader/ZovODXText.h"

#include <cstdint>
#include <string>

class CZovODXSd : public CZovODXSdBase {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXSd;

    CZovODXSd();
    // Copies take the value and share the semantic info.
    CZovODXSd(const CZovODXSd& other);
    CZovODXSd& operator=(const CZovODXSd& other);
    ~CZovODXSd() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    const std::u16string& GetValue() const { return m_value; }
    // Empty when the SD has no SI attribute.
    Zov::Pointer::CPtrUse<std::u16string> GetSemInfo() const { return m_semInfo; }

protected:
    void setValue(const CZovODXText& value);
    void setSemInfo(Zov::Pointer::CPtrOwn<std::u16string> semInfo);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    CZovODXText m_value;
    Zov::Pointer::CPtrOwn<std::u16string> m_semInfo;
};
