#pragma once
// The project: the ODX files a client works with, their services, requests, responses and
// parameter trees, and the client's pages of priorities. Beside the owning tree it keeps id maps
// (not owning) so that users find objects by id, and a cache of entries that wait for their
// parent while a project is built entry by entry.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <Zov/Platform/ArchiveSerialClass.h>
#include <ZovKVTConfig/CZovKVTConfigOdxEx.h>
#include <ZovKVTConfig/CZovKVTConfigPage.h>
#include <ZovKVTConfig/CZovKVTConfigParamBase.h>
#include <ZovKVTConfig/CZovKVTConfigRequestEx.h>
#include <ZovKVTConfig/CZovKVTConfigResponseEx.h>
#include <ZovKVTConfig/CZovKVTConfigServiceEx.h>
#include <ZovKVTConfig/CZovKVTConfigTempData.h>

namespace Zov::Platform {
class Archive;
}
namespace ZovKVTConfigDetail {
struct Subtree;
}

class CZovKVTConfigFileEx : public Zov::Platform::SerialObject {
    ZOV_DECLARE_SERIAL(CZovKVTConfigFileEx)
public:
    // One entry that waits in the entry cache for its parent.
    struct ZOV_DC2_ENTRY_CACHE {
        int64_t type = 0;
        int64_t parentId = 0;  // 0 for an ODX file
        int64_t id = 0;        // 0 makes the entry void
        std::u16string name;   // file name, ODX id or node name
        std::u16string index;  // index text of a field item
    };

    CZovKVTConfigFileEx();
    ~CZovKVTConfigFileEx() override;
    CZovKVTConfigFileEx(const CZovKVTConfigFileEx&) = delete;
    CZovKVTConfigFileEx& operator=(const CZovKVTConfigFileEx&) = delete;

    // Record: customer code, string array [name, version], an object array that carries nothing
    // the project keeps (written empty), pages, ODX files. Loading reads the customer code from
    // schema 2 on and the further array from schema 3 on; a bare record (no schema) has neither.
    // Loading either succeeds or raises and leaves the project as it was.
    void Serialize(Zov::Platform::Archive& ar) override;
    // Writes the record as a bare record is read back (no customer code, no further array).
    void StoreBareRecord(Zov::Platform::Archive& ar) const;

    virtual void SetProjectName(std::u16string name) { projectName_ = std::move(name); }
    virtual std::u16string GetProjectName() const { return projectName_; }
    virtual void SetVersion(std::u16string version) { version_ = std::move(version); }
    virtual std::u16string GetVersion() const { return version_; }
    virtual void SetCustomerCode(uint16_t code) { customerCode_ = code; }
    virtual uint16_t GetCustomerCode() const { return customerCode_; }

    // Index-based operations: a negative index is an invalid argument; an index at or beyond
    // the count gives null or does nothing.
    virtual void AddPage(std::unique_ptr<CZovKVTConfigPage> page);
    virtual void AddPage(const std::vector<uint32_t>& prios);
    virtual int GetPageCount() const { return int(pages_.size()); }
    virtual CZovKVTConfigPage* GetPageByIndex(int index) const;
    virtual void RemovePageByIndex(int index);

    virtual void AddOdxFile(std::unique_ptr<CZovKVTConfigOdxEx> odx);
    // A new entry (id 0, in no map) with the file name, comparams and ECU variants in order.
    virtual CZovKVTConfigOdxEx* AddOdxFile(std::u16string fileName, const std::vector<std::u16string>& comparams,
                                           const std::vector<std::u16string>& ecuVariants);
    virtual int GetODXFileCount() const { return int(odxFiles_.size()); }
    virtual CZovKVTConfigOdxEx* GetODXFileByIndex(int index) const;
    // First entry in list order whose file name is exactly `name` (case-sensitive).
    virtual CZovKVTConfigOdxEx* GetODXFileByName(std::u16string_view name) const;
    // First entry in list order with that id (a list search, not a map).
    virtual CZovKVTConfigOdxEx* GetODXFileById(int64_t id) const;
    // Also forgets the map entries of the removed entry's services and nodes.
    virtual void RemoveODXFileByIndex(int index);

    virtual int GetServiceCount() const { return int(services_.size()); }
    virtual CZovKVTConfigServiceEx* GetServiceById(int64_t id) const;
    virtual int GetRequestCount() const { return int(requests_.size()); }
    virtual CZovKVTConfigRequestEx* GetRequestById(int64_t id) const;
    virtual int GetResponseCount() const { return int(responses_.size()); }
    virtual CZovKVTConfigResponseEx* GetResponseById(int64_t id) const;
    virtual int GetParamCount() const { return int(params_.size()); }
    virtual CZovKVTConfigParamBase* GetParamById(int64_t id) const;
    virtual int GetTempDataCount() const { return int(tempData_.size()); }
    virtual CZovKVTConfigTempData* GetTempDataById(int64_t id) const;

    // Rebuilds the service, request, response and parameter maps from the tree (the
    // temporary-data map stays). The maps hold objects under the ids they had when entered. Users that change the tree below the project themselves
    // (SetRequest, SetParams, SetParam, removers of services and responses) call it afterwards.
    virtual void CreatePtrMap();
    // Enter the object under the id (insert or replace).
    virtual void UpdatePtrMap(CZovKVTConfigTempData* data, int64_t id);
    virtual void UpdatePtrMap(CZovKVTConfigParamBase* param, int64_t id);
    virtual void UpdatePtrMap(CZovKVTConfigResponseEx* response, int64_t id);
    virtual void UpdatePtrMap(CZovKVTConfigRequestEx* request, int64_t id);
    virtual void UpdatePtrMap(CZovKVTConfigServiceEx* service, int64_t id);

    // Marks a project that users build from entries; the project never reads it.
    virtual bool GetBuildOnDemand() const { return buildOnDemand_; }
    virtual void SetBuildOnDemand(bool onDemand) { buildOnDemand_ = onDemand; }
    // Counters from which users give out new ids; the project never reads them.
    virtual void SetLastIdClient(int64_t id) { lastIdClient_ = id; }
    virtual int64_t GetLastIdClient() const { return lastIdClient_; }
    virtual void SetLastIdServer(int64_t id) { lastIdServer_ = id; }
    virtual int64_t GetLastIdServer() const { return lastIdServer_; }

    // Adds one typed entry: places it (and every waiting entry that it completes) under its
    // parent, or keeps it in the entry cache until the parent arrives. False when the entry is
    // refused (no parent id and not an ODX file; a type not allowed under its parent); a refused
    // entry is dropped so that it does not hold up later entries.
    virtual bool AddEntry(int64_t type, int64_t parentId, int64_t id, std::u16string name, std::u16string index);
    // Entries waiting for their parent, in arrival order.
    size_t GetEntryCacheCount() const { return entryCache_.size(); }

protected:
    // Hooks for entry types from 0xF0000000 on, one per parent kind; the result is not used.
    virtual bool addCustomerSpecificData(CZovKVTConfigTempData* parent, const ZOV_DC2_ENTRY_CACHE* entry);
    virtual bool addCustomerSpecificData(CZovKVTConfigParamBase* parent, const ZOV_DC2_ENTRY_CACHE* entry);
    virtual bool addCustomerSpecificData(CZovKVTConfigResponseEx* parent, const ZOV_DC2_ENTRY_CACHE* entry);
    virtual bool addCustomerSpecificData(CZovKVTConfigRequestEx* parent, const ZOV_DC2_ENTRY_CACHE* entry);
    virtual bool addCustomerSpecificData(CZovKVTConfigServiceEx* parent, const ZOV_DC2_ENTRY_CACHE* entry);
    virtual bool addCustomerSpecificData(CZovKVTConfigOdxEx* parent, const ZOV_DC2_ENTRY_CACHE* entry);

private:
    enum class EntryOutcome { Waiting, Done, Refused };

    void Load(Zov::Platform::Archive& ar);
    void StoreFields(Zov::Platform::Archive& ar, bool withVersionedFields) const;
    bool IdExists(int64_t id) const;
    EntryOutcome ProcessEntry(const ZOV_DC2_ENTRY_CACHE& entry);
    EntryOutcome PlaceUnderService(CZovKVTConfigServiceEx& service, const ZOV_DC2_ENTRY_CACHE& entry);
    EntryOutcome PlaceUnderParamOwner(IConfigParamCollection& owner, const ZOV_DC2_ENTRY_CACHE& entry);
    EntryOutcome PlaceUnderNode(CZovKVTConfigParamBase& node, const ZOV_DC2_ENTRY_CACHE& entry);
    // Takes out of the maps every entry that names an object of the part about to be deleted,
    // so that no lookup or waiting entry reaches a deleted object.
    void Forget(const ZovKVTConfigDetail::Subtree& dying);

    std::u16string projectName_;
    std::u16string version_;
    std::vector<std::unique_ptr<CZovKVTConfigPage>> pages_;
    std::vector<std::unique_ptr<CZovKVTConfigOdxEx>> odxFiles_;
    uint16_t customerCode_ = 0;
    bool buildOnDemand_ = false;
    // Id maps, not owning. Hash indexes rather than the framework's fixed 17 buckets, whose
    // lookups grow linear with tens of thousands of nodes; the project never shows their order.
    template <class T>
    using IdIndex = std::unordered_map<int64_t, T*>;
    IdIndex<CZovKVTConfigServiceEx> services_;
    IdIndex<CZovKVTConfigRequestEx> requests_;
    IdIndex<CZovKVTConfigResponseEx> responses_;
    IdIndex<CZovKVTConfigParamBase> params_;
    IdIndex<CZovKVTConfigTempData> tempData_;
    // Set when UpdatePtrMap put an object under another id than its own: forgetting a deleted
    // part then scans the maps instead of looking at the objects' own ids.
    bool otherIds_ = false;
    int64_t lastIdClient_ = 0;
    int64_t lastIdServer_ = 0;
    std::list<std::unique_ptr<ZOV_DC2_ENTRY_CACHE>> entryCache_;
    bool walking_ = false;  // AddEntry is walking the cache
};

// Reads one object of class CZovKVTConfigFileEx (or derived from it) from a loading archive.
// Any other class is the archive's bad-class error.
Zov::Platform::Archive& operator>>(Zov::Platform::Archive& ar, CZovKVTConfigFileEx*& project);
