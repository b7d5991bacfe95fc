/*
 * Keeps a project as two ordered lists, ODX files and pages, and three maps that own parameters,
 * responses and services by 64-bit id, and moves all of it to and from an archive. The list
 * getters and the map getters each share one template, and additions to a map go through PutOwned,
 * which settles null and a repeated id. Services and responses name other objects by plain
 * numbers, which are not checked here, so objects can be added in whatever order suits the caller.
 * Serialize holds both directions, and its two halves must keep the same field order.
 */
#include <ZovKVTConfig/CZovKVTConfigFile.h>

#include <Zov/Platform/Archive.h>

#include "ConfigLists.h"

using Zov::Platform::Archive;
using namespace ZovKVTConfigDetail;

// Schema 1 and not versionable: Serialize reads one fixed layout and never asks for a schema.
ZOV_IMPLEMENT_SERIAL(CZovKVTConfigFile, Zov::Platform::SerialObject, 1, false)

CZovKVTConfigFile::CZovKVTConfigFile() = default;
CZovKVTConfigFile::CZovKVTConfigFile(std::u16string projectName, std::u16string version)
    : projectName_(std::move(projectName)), version_(std::move(version)) {}
CZovKVTConfigFile::~CZovKVTConfigFile() = default;

namespace {

template <class T>
T* ObjectAt(const std::vector<std::unique_ptr<T>>& list, int index, const char* operation) {
    // Has to come before the cast: as a size_t, -1 is the largest value there is and would pass
    // for an index beyond the end, which gives null.
    RejectNegativeIndex(index, operation);
    // Null can also be an element itself, as loaded lists keep null entries.
    return size_t(index) < list.size() ? list[size_t(index)].get() : nullptr;
}

template <class Map>
auto* Lookup(const Map& map, int64_t id) {
    // The result is borrowed: the map goes on owning the object, which dies when another object is
    // put under its id or a new project is loaded.
    const auto* value = map.Find(id);
    return value ? value->get() : nullptr;
}

// The object goes under the id; one held there before is deleted first, so the new one takes
// the head of its bucket. Handing in the object the id already holds changes nothing.
template <class Map, class T>
void PutOwned(Map& map, int64_t id, std::unique_ptr<T> object) {
    // StoreMap calls through every value without a check, so a null has to be stopped before it
    // gets into a map.
    RequireNotNull(object, "Add");
    // In this case the caller's pointer and the map's own the same object; going on would delete
    // it in Take and then store the dead pointer.
    if (auto* present = map.Find(id); present && present->get() == object.get()) {
        object.release();  // the map owns it already
        return;
    }
    map.Take(id);
    map.Set(id, std::move(object));
}

// Per association: the id, then the object's bare record.
template <class Map>
void StoreMap(Archive& ar, const Map& map) {
    // The count leads because LoadMap needs it to know how many associations follow.
    ar.WriteCount(map.Size());
    for (const auto& entry : map) {
        ar.WriteI64(entry.key);
        entry.value->Serialize(ar);
    }
}

// Fills a map of its own, so a failure half way leaves the caller's maps alone. The record names
// no class; T alone decides what is built.
template <class T>
Zov::Platform::Int64Map<std::unique_ptr<T>> LoadMap(Archive& ar, size_t minRecordBytes) {
    Zov::Platform::Int64Map<std::unique_ptr<T>> map;
    // The least size of one association: 8 bytes of id plus the smallest record, so 10 for a
    // parameter, 12 for a response and 20 for a service.
    const size_t count = ar.ReadCount(8 + minRecordBytes);
    for (size_t i = 0; i < count; ++i) {
        const int64_t id = ar.ReadI64();
        auto object = std::make_unique<T>();
        object->Serialize(ar);
        map.Set(id, std::move(object));
    }
    return map;
}

}  // namespace

void CZovKVTConfigFile::AddOdxFile(std::unique_ptr<CZovKVTConfigODX> odx) {
    RequireNotNull(odx, "AddOdxFile");
    odxFiles_.push_back(std::move(odx));
}

// The file is complete before it joins the list and gets the last index, which is the count before
// the call.
void CZovKVTConfigFile::AddOdxFile(std::u16string fileName, const std::vector<std::u16string>& comparams,
                                   const std::vector<std::u16string>& ecuVariants,
                                   const std::vector<std::u16string>& services) {
    auto odx = std::make_unique<CZovKVTConfigODX>();
    odx->SetFileName(std::move(fileName));
    for (const auto& comparam : comparams) odx->AddComparam(comparam);
    for (const auto& variant : ecuVariants) odx->AddEcuVariant(variant);
    for (const auto& service : services) odx->AddService(service);
    odxFiles_.push_back(std::move(odx));
}

CZovKVTConfigODX* CZovKVTConfigFile::GetODXFileByIndex(int index) const {
    return ObjectAt(odxFiles_, index, "GetODXFileByIndex");
}
// No service is touched here: the ODX file index that a service holds keeps its number when the
// list changes.
void CZovKVTConfigFile::RemoveODXFileByIndex(int index) { EraseAt(odxFiles_, index, "RemoveODXFileByIndex"); }

void CZovKVTConfigFile::AddPage(std::unique_ptr<CZovKVTConfigPage> page) {
    RequireNotNull(page, "AddPage");
    pages_.push_back(std::move(page));
}

void CZovKVTConfigFile::AddPage(const std::vector<uint32_t>& prios) {
    auto page = std::make_unique<CZovKVTConfigPage>();
    for (uint32_t prio : prios) page->AddPrio(prio);
    pages_.push_back(std::move(page));
}

CZovKVTConfigPage* CZovKVTConfigFile::GetPageByIndex(int index) const { return ObjectAt(pages_, index, "GetPageByIndex"); }
void CZovKVTConfigFile::RemovePageByIndex(int index) { EraseAt(pages_, index, "RemovePageByIndex"); }

void CZovKVTConfigFile::AddParam(int64_t id, std::unique_ptr<CZovKVTConfigParam> param) {
    PutOwned(params_, id, std::move(param));
}

// The object is always new, so whatever the id held before is replaced, never extended by the
// parts.
void CZovKVTConfigFile::AddParam(int64_t id, const std::vector<std::u16string>& parts) {
    auto param = std::make_unique<CZovKVTConfigParam>();
    for (const auto& part : parts) param->AddPart(part);
    PutOwned(params_, id, std::move(param));
}

CZovKVTConfigParam* CZovKVTConfigFile::GetParamById(int64_t id) const { return Lookup(params_, id); }

void CZovKVTConfigFile::AddResponse(int64_t id, std::unique_ptr<CZovKVTConfigResponse> response) {
    PutOwned(responses_, id, std::move(response));
}

// The parameter ids are kept as numbers in the given order; the parameters may be added later.
void CZovKVTConfigFile::AddResponse(int64_t id, std::u16string odxId, const std::vector<int64_t>& paramIds) {
    auto response = std::make_unique<CZovKVTConfigResponse>();
    response->SetODXId(std::move(odxId));
    for (int64_t paramId : paramIds) response->AddParamId(paramId);
    PutOwned(responses_, id, std::move(response));
}

CZovKVTConfigResponse* CZovKVTConfigFile::GetResponseById(int64_t id) const { return Lookup(responses_, id); }

void CZovKVTConfigFile::AddService(int64_t id, std::unique_ptr<CZovKVTConfigService> service) {
    PutOwned(services_, id, std::move(service));
}

// Neither odxFileIndex nor the response ids are compared with what the project holds at this time.
void CZovKVTConfigFile::AddService(int64_t id, std::u16string odxId, int32_t odxFileIndex, uint32_t net,
                                   const std::vector<int64_t>& responseIds) {
    auto service = std::make_unique<CZovKVTConfigService>();
    service->SetODXId(std::move(odxId));
    service->SetODXFileIndex(odxFileIndex);
    service->SetNet(net);
    for (int64_t responseId : responseIds) service->AddResponseId(responseId);
    PutOwned(services_, id, std::move(service));
}

CZovKVTConfigService* CZovKVTConfigFile::GetServiceById(int64_t id) const { return Lookup(services_, id); }

void CZovKVTConfigFile::Serialize(Archive& ar) {
    if (ar.IsStoring()) {
        // Name and version share one array, in this order; loading takes them back by position.
        ar.WriteStringArray({projectName_, version_});
        ar.WriteObjectArray(odxFiles_);
        ar.WriteObjectArray(pages_);
        StoreMap(ar, params_);
        StoreMap(ar, responses_);
        StoreMap(ar, services_);
        return;
    }
    auto names = ar.ReadStringArray();
    // Guards names[0] and names[1] below.
    RequireStrings(names, 2, "first-generation project");
    // Null ODX files and pages are kept as they are stored: nothing here follows them.
    auto odxFiles = ar.ReadObjectArray<CZovKVTConfigODX>();
    auto pages = ar.ReadObjectArray<CZovKVTConfigPage>();
    // Smallest records: an empty string array (2 bytes); a response adds an empty 64-bit array
    // (2), a service an index, a net and an empty array (10).
    auto params = LoadMap<CZovKVTConfigParam>(ar, 2);
    auto responses = LoadMap<CZovKVTConfigResponse>(ar, 4);
    auto services = LoadMap<CZovKVTConfigService>(ar, 12);

    // The members change only now, after the last read, so an archive that fails earlier leaves
    // the project as it was. From here on, pointers that the getters gave out before the load are
    // dead.
    projectName_ = std::move(names[0]);
    version_ = std::move(names[1]);
    odxFiles_ = std::move(odxFiles);
    pages_ = std::move(pages);
    params_ = std::move(params);
    responses_ = std::move(responses);
    services_ = std::move(services);
}
