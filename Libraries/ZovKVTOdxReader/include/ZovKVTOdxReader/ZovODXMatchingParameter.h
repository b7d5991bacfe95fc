#pragma once
// MATCHING-PARAMETER of an ECU variant pattern: the service to execute (by short name), the
// response parameter to look at (by short name) and the value text it must show. Plain data: the
// engine resolves the names when it identifies a variant.

#include "ZovKVTOdxReader/ZovODXBase.h"
#include "ZovKVTOdxReader/ZovODXDiagCommSnrefContainer.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXText.h"

#include <cstdint>
#include <string>

class CZovODXMatchingParameter : public CZovODXBase, public IZovODXDiagCommSnrefContainer {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXMatchingParameter;

    CZovODXMatchingParameter();
    CZovODXMatchingParameter(const CZovODXMatchingParameter& other);
    CZovODXMatchingParameter& operator=(const CZovODXMatchingParameter& other);
    ~CZovODXMatchingParameter() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    // Exactly as loaded (no trimming, no case folding).
    std::u16string GetExpectedValue() const { return m_expectedValue; }
    std::u16string GetDiagCommSnRef() const { return m_diagCommSnref; }
    std::u16string GetOutParamIfSnRef() const { return m_outParamIfSnref; }

protected:
    void setDiagCommSnref(const CZovODXText& shortName) override;
    void setExpectedValue(const CZovODXText& value);
    void setOutParamIfSnref(const std::u16string& shortName);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    CZovODXText m_expectedValue;
    CZovODXText m_diagCommSnref;
    std::u16string m_outParamIfSnref;
};
