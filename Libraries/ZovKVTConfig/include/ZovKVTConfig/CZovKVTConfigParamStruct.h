#pragma once
// A structured parameter node: named children of any node class.

#include <vector>

#include <ZovKVTConfig/CZovKVTConfigParamBase.h>
#include <ZovKVTConfig/ConfigChildMap.h>

class CZovKVTConfigParamStruct : public CZovKVTConfigParamBase {
    ZOV_DECLARE_SERIAL(CZovKVTConfigParamStruct)
public:
    CZovKVTConfigParamStruct();
    CZovKVTConfigParamStruct(const CZovKVTConfigParamStruct& other);
    // Destroys the children and their trees one node at a time, whatever their depth.
    ~CZovKVTConfigParamStruct() override;
    CZovKVTConfigParamStruct& operator=(const CZovKVTConfigParamStruct& other);

    // Record: the base record, then the children as a string-keyed object map.
    void Serialize(Zov::Platform::Archive& ar) override;

    std::unique_ptr<CZovKVTConfigParamStruct> Clone() const;

    // Puts the child under the key (a child held there before is deleted); links it to this
    // node and takes ownership. A null child is an invalid argument.
    void SetParam(std::unique_ptr<CZovKVTConfigParamBase> child, std::u16string_view key);
    // By place in the children's order; null when negative or at or beyond the count.
    CZovKVTConfigParamBase* GetParam(int index) const { return children_.Get(index); }
    CZovKVTConfigParamBase* GetParam(std::u16string_view key) const { return children_.Get(key); }
    void RemoveParam(std::u16string_view key) { children_.Remove(key); }
    void RemoveParams() { children_.Clear(); }
    int GetParamCount() const { return children_.Count(); }
    // Appends every child, in order, to `out` (which is not emptied first).
    void GetParams(std::vector<CZovKVTConfigParamBase*>& out) const { children_.AppendTo(out); }

    void CreatePtrMap(CZovKVTConfigParamMap& params) override;

protected:
    // The base part, then a copy of every child (own children are deleted first).
    void Clone(const CZovKVTConfigParamStruct& source);
    std::unique_ptr<CZovKVTConfigParamBase> CloneNode() const override;
    void ReleaseChildren(std::vector<std::unique_ptr<CZovKVTConfigParamBase>>& out) override;

private:
    ConfigChildMap<CZovKVTConfigParamBase> children_;
};
