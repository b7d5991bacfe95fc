#pragma once
// First-generation project: a service, naming its responses by id.

#include <cstdint>
#include <string>
#include <vector>

#include <Zov/Platform/ArchiveSerialClass.h>

class CZovKVTConfigService : public Zov::Platform::SerialObject {
    ZOV_DECLARE_SERIAL(CZovKVTConfigService)
public:
    CZovKVTConfigService();
    ~CZovKVTConfigService() override;

    // Record: string array [ODX id], ODX file index (signed 32-bit), net (unsigned 32-bit),
    // 64-bit array of response ids. The device name is not stored.
    void Serialize(Zov::Platform::Archive& ar) override;

    virtual void SetODXId(std::u16string odxId) { odxId_ = std::move(odxId); }
    virtual std::u16string GetODXId() const { return odxId_; }
    virtual void SetODXFileIndex(int32_t index) { odxFileIndex_ = index; }
    virtual int32_t GetODXFileIndex() const { return odxFileIndex_; }
    virtual void SetDeviceName(std::u16string name) { deviceName_ = std::move(name); }
    virtual std::u16string GetDeviceName() const { return deviceName_; }
    virtual void SetNet(uint32_t net) { net_ = net; }
    virtual uint32_t GetNet() const { return net_; }

    virtual void AddResponseId(int64_t id) { responseIds_.push_back(id); }
    virtual int GetResponseIdCount() const { return int(responseIds_.size()); }
    // 0 when at or beyond the count; a negative index is an invalid argument.
    virtual int64_t GetResponseIdByIndex(int index) const;
    virtual void RemoveResponseIdByIndex(int index);

private:
    std::u16string odxId_;
    int32_t odxFileIndex_ = 0;
    uint32_t net_ = 0;
    std::u16string deviceName_;
    std::vector<int64_t> responseIds_;
};
