#pragma once
// What requests and responses offer of their parameter root.

#include <memory>
#include <vector>

class CZovKVTConfigParamBase;
class CZovKVTConfigParamStruct;

class IConfigParamCollection {
public:
    virtual ~IConfigParamCollection() = default;
    // The root of the parameter tree.
    virtual CZovKVTConfigParamStruct* GetParams() const = 0;
    // Appends the root's children, in order.
    virtual void GetParams(std::vector<CZovKVTConfigParamBase*>& out) const = 0;
    // Replaces (and deletes) the root; a null root is ignored.
    virtual void SetParams(std::unique_ptr<CZovKVTConfigParamStruct> root) = 0;
};
