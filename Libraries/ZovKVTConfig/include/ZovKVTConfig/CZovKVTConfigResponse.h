#pragma once
// First-generation project: a response, naming its parameters by id.

#include <cstdint>
#include <string>
#include <vector>

#include <Zov/Platform/ArchiveSerialClass.h>

class CZovKVTConfigResponse : public Zov::Platform::SerialObject {
    ZOV_DECLARE_SERIAL(CZovKVTConfigResponse)
public:
    CZovKVTConfigResponse();
    ~CZovKVTConfigResponse() override;

    // Record: string array [ODX id], 64-bit array of parameter ids.
    void Serialize(Zov::Platform::Archive& ar) override;

    virtual void SetODXId(std::u16string odxId) { odxId_ = std::move(odxId); }
    virtual std::u16string GetODXId() const { return odxId_; }

    virtual void AddParamId(int64_t id) { paramIds_.push_back(id); }
    virtual int GetParamIdCount() const { return int(paramIds_.size()); }
    // 0 when at or beyond the count; a negative index is an invalid argument.
    virtual int64_t GetParamIdByIndex(int index) const;
    virtual void RemoveParamIdByIndex(int index);

private:
    std::u16string odxId_;
    std::vector<int64_t> paramIds_;
};
