#pragma once
// One item of a field: a structured node with an index text and an is-variable flag.

#include <ZovKVTConfig/CZovKVTConfigParamStruct.h>

class CZovKVTConfigParamFieldItem : public CZovKVTConfigParamStruct {
    ZOV_DECLARE_SERIAL(CZovKVTConfigParamFieldItem)
public:
    CZovKVTConfigParamFieldItem();
    CZovKVTConfigParamFieldItem(const CZovKVTConfigParamFieldItem& other);
    ~CZovKVTConfigParamFieldItem() override;
    CZovKVTConfigParamFieldItem& operator=(const CZovKVTConfigParamFieldItem& other);

    // Record: the structured-node record, string array [index], is-variable as one byte.
    void Serialize(Zov::Platform::Archive& ar) override;

    std::unique_ptr<CZovKVTConfigParamFieldItem> Clone() const;

    void SetIndex(std::u16string index) { index_ = std::move(index); }
    const std::u16string& GetIndex() const { return index_; }
    void SetIsVariable(bool isVariable) { isVariable_ = isVariable; }
    bool GetIsVariable() const { return isVariable_; }

protected:
    void Clone(const CZovKVTConfigParamFieldItem& source);
    std::unique_ptr<CZovKVTConfigParamBase> CloneNode() const override;

private:
    std::u16string index_;
    bool isVariable_ = false;
};
