#pragma once
// A response of a configured service, with the root of its parameter tree.

#include <memory>

#include <ZovKVTConfig/CZovKVTConfigMessageEx.h>
#include <ZovKVTConfig/ConfigIdMaps.h>

class CZovKVTConfigResponseEx : public CZovKVTConfigMessageEx {
    ZOV_DECLARE_SERIAL(CZovKVTConfigResponseEx)
public:
    CZovKVTConfigResponseEx();
    CZovKVTConfigResponseEx(const CZovKVTConfigResponseEx& other);
    ~CZovKVTConfigResponseEx() override;
    CZovKVTConfigResponseEx& operator=(const CZovKVTConfigResponseEx& other);

    // Record: id, string array [ODX id, visible name], bare record of the root node.
    void Serialize(Zov::Platform::Archive& ar) override;

    std::unique_ptr<CZovKVTConfigResponseEx> Clone() const;

    // Marks the service's negative response; not stored.
    void SetNegResponse(bool negative) { negResponse_ = negative; }
    bool GetNegResponse() const { return negResponse_; }

    // Enters this object under its id (whatever the id), then the parameter tree.
    void CreatePtrMap(CZovKVTConfigResponseMap& own, CZovKVTConfigParamMap& params);

protected:
    // Copies the shared fields and the negative flag.
    void Clone(const CZovKVTConfigResponseEx& source);

private:
    bool negResponse_ = false;
};
