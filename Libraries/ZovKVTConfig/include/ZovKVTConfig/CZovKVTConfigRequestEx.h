#pragma once
// A request of a configured service, with the root of its parameter tree.

#include <memory>

#include <ZovKVTConfig/CZovKVTConfigMessageEx.h>
#include <ZovKVTConfig/ConfigIdMaps.h>

class CZovKVTConfigRequestEx : public CZovKVTConfigMessageEx {
    ZOV_DECLARE_SERIAL(CZovKVTConfigRequestEx)
public:
    CZovKVTConfigRequestEx();
    CZovKVTConfigRequestEx(const CZovKVTConfigRequestEx& other);
    ~CZovKVTConfigRequestEx() override;
    CZovKVTConfigRequestEx& operator=(const CZovKVTConfigRequestEx& other);

    // Record: id, string array [ODX id], bare record of the root node.
    void Serialize(Zov::Platform::Archive& ar) override;

    std::unique_ptr<CZovKVTConfigRequestEx> Clone() const;

    // Enters this object under its id (whatever the id), then the parameter tree.
    void CreatePtrMap(CZovKVTConfigRequestMap& own, CZovKVTConfigParamMap& params);

protected:
    // Copies the shared fields.
    void Clone(const CZovKVTConfigRequestEx& source);
};
