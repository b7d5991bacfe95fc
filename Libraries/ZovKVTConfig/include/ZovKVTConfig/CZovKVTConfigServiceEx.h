#pragma once
// A configured service: one request and its responses.

#include <memory>
#include <string>
#include <vector>

#include <Zov/Platform/ArchiveSerialClass.h>
#include <ZovKVTConfig/CZovKVTConfigRequestEx.h>
#include <ZovKVTConfig/CZovKVTConfigResponseEx.h>
#include <ZovKVTConfig/CZovKVTConfigTempData.h>
#include <ZovKVTConfig/ConfigIdMaps.h>

class CZovKVTConfigOdxEx;

class CZovKVTConfigServiceEx : public Zov::Platform::SerialObject, public CZovKVTConfigTempDataContainer {
    ZOV_DECLARE_SERIAL(CZovKVTConfigServiceEx)
public:
    CZovKVTConfigServiceEx();
    CZovKVTConfigServiceEx(const CZovKVTConfigServiceEx& other);
    ~CZovKVTConfigServiceEx() override;
    CZovKVTConfigServiceEx& operator=(const CZovKVTConfigServiceEx& other);

    // Record: id, net, string array [ODX id], object array [request], object array of responses.
    void Serialize(Zov::Platform::Archive& ar) override;

    std::unique_ptr<CZovKVTConfigServiceEx> Clone() const;

    void SetODXId(std::u16string odxId) { odxId_ = std::move(odxId); }
    const std::u16string& GetODXId() const { return odxId_; }
    void SetNet(uint32_t net) { net_ = net; }
    uint32_t GetNet() const { return net_; }
    void SetParent(CZovKVTConfigOdxEx* parent) { parent_ = parent; }
    CZovKVTConfigOdxEx* GetParent() const { return parent_; }

    // Replaces (and deletes) the request; links the new one to this service. Null is an
    // invalid argument.
    void SetRequest(std::unique_ptr<CZovKVTConfigRequestEx> request);
    CZovKVTConfigRequestEx* GetRequest() const { return request_.get(); }

    // Appends the response and links it to this service. Null is an invalid argument.
    void AddResponse(std::unique_ptr<CZovKVTConfigResponseEx> response);
    int GetResponseCount() const { return int(responses_.size()); }
    // Null when at or beyond the count; a negative index is an invalid argument.
    CZovKVTConfigResponseEx* GetResponseByIndex(int index) const;
    // The first response whose ODX id equals the name exactly; null when none.
    CZovKVTConfigResponseEx* GetResponseByName(std::u16string_view odxId) const;
    void RemoveResponseByIndex(int index);

    // Enters the service under its id (whatever the id), then its request and responses.
    void CreatePtrMap(CZovKVTConfigServiceMap& services, CZovKVTConfigRequestMap& requests,
                      CZovKVTConfigResponseMap& responses, CZovKVTConfigParamMap& params);

protected:
    // Copies net, ODX id, clones of request and responses (linked to this service), the parent
    // link, the id and copies of the temporary data. A source without a request gives a copy
    // without a request.
    void Clone(const CZovKVTConfigServiceEx& source);

private:
    std::u16string odxId_;
    uint32_t net_ = 0;
    std::unique_ptr<CZovKVTConfigRequestEx> request_;
    std::vector<std::unique_ptr<CZovKVTConfigResponseEx>> responses_;
    CZovKVTConfigOdxEx* parent_ = nullptr;
};
