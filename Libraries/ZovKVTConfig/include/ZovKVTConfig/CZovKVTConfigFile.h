#pragma once
// First-generation project: ODX files and pages in lists, parameters, responses and services in
// id maps of its own (all owning).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <Zov/Platform/ArchiveHashMap.h>
#include <Zov/Platform/ArchiveSerialClass.h>
#include <ZovKVTConfig/CZovKVTConfigODX.h>
#include <ZovKVTConfig/CZovKVTConfigPage.h>
#include <ZovKVTConfig/CZovKVTConfigParam.h>
#include <ZovKVTConfig/CZovKVTConfigResponse.h>
#include <ZovKVTConfig/CZovKVTConfigService.h>

class CZovKVTConfigFile : public Zov::Platform::SerialObject {
    ZOV_DECLARE_SERIAL(CZovKVTConfigFile)
public:
    using ParamMap = Zov::Platform::Int64Map<std::unique_ptr<CZovKVTConfigParam>>;
    using ResponseMap = Zov::Platform::Int64Map<std::unique_ptr<CZovKVTConfigResponse>>;
    using ServiceMap = Zov::Platform::Int64Map<std::unique_ptr<CZovKVTConfigService>>;

    CZovKVTConfigFile();
    CZovKVTConfigFile(std::u16string projectName, std::u16string version);
    ~CZovKVTConfigFile() override;
    CZovKVTConfigFile(const CZovKVTConfigFile&) = delete;
    CZovKVTConfigFile& operator=(const CZovKVTConfigFile&) = delete;

    // Record: string array [name, version], ODX files, pages, then the parameter, response and
    // service maps (count, then per association the id and the object's bare record). Loading
    // either succeeds or raises and leaves the project as it was.
    void Serialize(Zov::Platform::Archive& ar) override;

    virtual void SetProjectName(std::u16string name) { projectName_ = std::move(name); }
    virtual std::u16string GetProjectName() const { return projectName_; }
    virtual void SetVersion(std::u16string version) { version_ = std::move(version); }
    virtual std::u16string GetVersion() const { return version_; }

    // Index rules: negative is an invalid argument; at or beyond the count gives null or does
    // nothing.
    virtual void AddOdxFile(std::unique_ptr<CZovKVTConfigODX> odx);
    virtual void AddOdxFile(std::u16string fileName, const std::vector<std::u16string>& comparams,
                            const std::vector<std::u16string>& ecuVariants, const std::vector<std::u16string>& services);
    virtual int GetODXFileCount() const { return int(odxFiles_.size()); }
    virtual CZovKVTConfigODX* GetODXFileByIndex(int index) const;
    virtual void RemoveODXFileByIndex(int index);

    virtual void AddPage(std::unique_ptr<CZovKVTConfigPage> page);
    virtual void AddPage(const std::vector<uint32_t>& prios);
    virtual int GetPageCount() const { return int(pages_.size()); }
    virtual CZovKVTConfigPage* GetPageByIndex(int index) const;
    virtual void RemovePageByIndex(int index);

    // The adders put the object under the id; an object held there before is deleted.
    virtual void AddParam(int64_t id, std::unique_ptr<CZovKVTConfigParam> param);
    virtual void AddParam(int64_t id, const std::vector<std::u16string>& parts);
    virtual int GetParamCount() const { return int(params_.Size()); }
    virtual CZovKVTConfigParam* GetParamById(int64_t id) const;
    virtual void RemoveParamById(int64_t id) { params_.Take(id); }

    virtual void AddResponse(int64_t id, std::unique_ptr<CZovKVTConfigResponse> response);
    virtual void AddResponse(int64_t id, std::u16string odxId, const std::vector<int64_t>& paramIds);
    virtual int GetResponseCount() const { return int(responses_.Size()); }
    virtual CZovKVTConfigResponse* GetResponseById(int64_t id) const;
    virtual void RemoveResponseById(int64_t id) { responses_.Take(id); }

    virtual void AddService(int64_t id, std::unique_ptr<CZovKVTConfigService> service);
    virtual void AddService(int64_t id, std::u16string odxId, int32_t odxFileIndex, uint32_t net,
                            const std::vector<int64_t>& responseIds);
    virtual int GetServiceCount() const { return int(services_.Size()); }
    virtual CZovKVTConfigService* GetServiceById(int64_t id) const;
    virtual void RemoveServiceById(int64_t id) { services_.Take(id); }

    const ParamMap& Params() const { return params_; }
    const ResponseMap& Responses() const { return responses_; }
    const ServiceMap& Services() const { return services_; }

private:
    std::u16string projectName_;
    std::u16string version_;
    std::vector<std::unique_ptr<CZovKVTConfigODX>> odxFiles_;
    std::vector<std::unique_ptr<CZovKVTConfigPage>> pages_;
    ParamMap params_;
    ResponseMap responses_;
    ServiceMap services_;
};
