#pragma once
// A field: its children are field items, keyed by their index texts.

#include <vector>

#include <ZovKVTConfig/CZovKVTConfigParamBase.h>
#include <ZovKVTConfig/CZovKVTConfigParamFieldItem.h>
#include <ZovKVTConfig/ConfigChildMap.h>

class CZovKVTConfigParamField : public CZovKVTConfigParamBase {
    ZOV_DECLARE_SERIAL(CZovKVTConfigParamField)
public:
    CZovKVTConfigParamField();
    CZovKVTConfigParamField(const CZovKVTConfigParamField& other);
    // Destroys the children and their trees one node at a time, whatever their depth.
    ~CZovKVTConfigParamField() override;
    CZovKVTConfigParamField& operator=(const CZovKVTConfigParamField& other);

    // Record: the base record, then the items as a string-keyed object map.
    void Serialize(Zov::Platform::Archive& ar) override;

    std::unique_ptr<CZovKVTConfigParamField> Clone() const;

    // Puts the item under the key, which also becomes the item's index (an item held there
    // before is deleted); links it to this field. A null item is an invalid argument.
    void SetParam(std::unique_ptr<CZovKVTConfigParamFieldItem> item, std::u16string_view key);
    CZovKVTConfigParamFieldItem* GetParam(int index) const { return items_.Get(index); }
    CZovKVTConfigParamFieldItem* GetParam(std::u16string_view key) const { return items_.Get(key); }
    void RemoveParam(std::u16string_view key) { items_.Remove(key); }
    void RemoveParams() { items_.Clear(); }
    int GetParamCount() const { return items_.Count(); }
    void GetParams(std::vector<CZovKVTConfigParamFieldItem*>& out) const { items_.AppendTo(out); }

    void CreatePtrMap(CZovKVTConfigParamMap& params) override;

protected:
    void Clone(const CZovKVTConfigParamField& source);
    std::unique_ptr<CZovKVTConfigParamBase> CloneNode() const override;
    void ReleaseChildren(std::vector<std::unique_ptr<CZovKVTConfigParamBase>>& out) override;

private:
    ConfigChildMap<CZovKVTConfigParamFieldItem> items_;
};
