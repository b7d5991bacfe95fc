/*
 * Keeps a project as a tree that owns its pages and ODX files, and beside it maps from id to
 * services, requests, responses, parameter nodes and temporary data, none of which they own.
 * Because the maps hold plain pointers, code that deletes ODX files first gathers the doomed
 * objects in a Subtree and hands them to Forget. CreatePtrMap rebuilds the maps of the tree's
 * objects by walking it, while UpdatePtrMap enters single objects. Loading reads the whole archive
 * into locals, then swaps the tree and rebuilds the maps.
 */
#include <ZovKVTConfig/CZovKVTConfigFileEx.h>

#include <Zov/Platform/Archive.h>

#include <ZovKVTConfig/CZovKVTConfigParamField.h>
#include <ZovKVTConfig/CZovKVTConfigParamFieldItem.h>

#include "ConfigChecks.h"
#include "ConfigSubtree.h"

using Zov::Platform::Archive;
using namespace ZovKVTConfigDetail;

// Schema 3, versionable: files written with schema 1 and 2 load as well.
ZOV_IMPLEMENT_SERIAL(CZovKVTConfigFileEx, Zov::Platform::SerialObject, 3, true)

CZovKVTConfigFileEx::CZovKVTConfigFileEx() = default;

CZovKVTConfigFileEx::~CZovKVTConfigFileEx() = default;

// --- Pages and ODX files -------------------------------------------------------------------------

void CZovKVTConfigFileEx::AddPage(std::unique_ptr<CZovKVTConfigPage> page) {
    RequireNotNull(page, "AddPage");
    pages_.push_back(std::move(page));
}

void CZovKVTConfigFileEx::AddPage(const std::vector<uint32_t>& prios) {
    auto page = std::make_unique<CZovKVTConfigPage>();
    for (uint32_t prio : prios) page->AddPrio(prio);
    pages_.push_back(std::move(page));
}

CZovKVTConfigPage* CZovKVTConfigFileEx::GetPageByIndex(int index) const {
    RejectNegativeIndex(index, "GetPageByIndex");
    // Null means an index at or beyond the count, or a null page that Load kept.
    return size_t(index) < pages_.size() ? pages_[size_t(index)].get() : nullptr;
}

void CZovKVTConfigFileEx::RemovePageByIndex(int index) {
    RejectNegativeIndex(index, "RemovePageByIndex");
    // A plain erase is enough, since no id map points to pages. An index beyond the end is
    // ignored.
    if (size_t(index) < pages_.size()) pages_.erase(pages_.begin() + index);
}

void CZovKVTConfigFileEx::AddOdxFile(std::unique_ptr<CZovKVTConfigOdxEx> odx) {
    // The searches by name and id and CreatePtrMap follow each list element unchecked, so no null
    // may get in. Services already inside the file are not entered in the id maps here; that takes
    // CreatePtrMap or UpdatePtrMap.
    RequireNotNull(odx, "AddOdxFile");
    odxFiles_.push_back(std::move(odx));
}

CZovKVTConfigOdxEx* CZovKVTConfigFileEx::AddOdxFile(std::u16string fileName, const std::vector<std::u16string>& comparams,
                                                    const std::vector<std::u16string>& ecuVariants) {
    auto odx = std::make_unique<CZovKVTConfigOdxEx>();
    odx->SetFileName(std::move(fileName));
    for (const auto& comparam : comparams) odx->AddComparam(comparam);
    for (const auto& variant : ecuVariants) odx->AddEcuVariant(variant);
    odxFiles_.push_back(std::move(odx));
    // The pointer is borrowed. It survives growth of the list, which moves the owning pointers and
    // not the objects, and ends with the file's removal or the next load.
    return odxFiles_.back().get();
}

CZovKVTConfigOdxEx* CZovKVTConfigFileEx::GetODXFileByIndex(int index) const {
    RejectNegativeIndex(index, "GetODXFileByIndex");
    return size_t(index) < odxFiles_.size() ? odxFiles_[size_t(index)].get() : nullptr;
}

CZovKVTConfigOdxEx* CZovKVTConfigFileEx::GetODXFileByName(std::u16string_view name) const {
    // The first match in list order wins when several files share a name.
    for (const auto& odx : odxFiles_)
        if (odx->GetFileName() == name) return odx.get();
    return nullptr;
}

// Searches the list itself because ODX files have no id map; with a repeated id the earliest file
// is found.
CZovKVTConfigOdxEx* CZovKVTConfigFileEx::GetODXFileById(int64_t id) const {
    for (const auto& odx : odxFiles_)
        if (odx->GetId() == id) return odx.get();
    return nullptr;
}

void CZovKVTConfigFileEx::RemoveODXFileByIndex(int index) {
    RejectNegativeIndex(index, "RemoveODXFileByIndex");
    if (size_t(index) >= odxFiles_.size()) return;
    // The order matters: the subtree is gathered from live objects and the maps are cleared of
    // them before erase deletes the file. The other way round, the maps would keep pointers to
    // deleted services and parameters.
    Subtree dying;
    dying.AddOdxFile(*odxFiles_[size_t(index)]);
    Forget(dying);
    odxFiles_.erase(odxFiles_.begin() + index);
}

// --- Id maps -------------------------------------------------------------------------------------

namespace {

template <class T>
T* LookupById(const std::unordered_map<int64_t, T*>& map, int64_t id) {
    // Uses find because operator[] would enter a null under each unknown id that is asked for.
    const auto found = map.find(id);
    return found == map.end() ? nullptr : found->second;
}

// Enters the node (when its id is not 0), then its children in their order, depth first; a
// later node under an id replaces an earlier one.
void RegisterNodes(CZovKVTConfigParamBase& root, std::unordered_map<int64_t, CZovKVTConfigParamBase*>& params) {
    // A stack of its own in place of recursion, so a deeply nested tree does not use up the call
    // stack.
    std::vector<CZovKVTConfigParamBase*> pending{&root};
    std::vector<CZovKVTConfigParamBase*> children;
    std::vector<CZovKVTConfigParamFieldItem*> items;
    while (!pending.empty()) {
        CZovKVTConfigParamBase* node = pending.back();
        pending.pop_back();
        if (node->GetId() != 0) params.insert_or_assign(node->GetId(), node);
        children.clear();
        // Only structured nodes and fields have children to follow; other nodes end their branch
        // here.
        if (auto* structured = dynamic_cast<CZovKVTConfigParamStruct*>(node)) {
            structured->GetParams(children);
        } else if (auto* field = dynamic_cast<CZovKVTConfigParamField*>(node)) {
            // GetParams appends, so items of the field visited before must go first.
            items.clear();
            field->GetParams(items);
            children.assign(items.begin(), items.end());
        }
        // Pushed last to first, so the first child is popped first. With children A and B both
        // under id 7, A is entered, then A's descendants, then B, which replaces A:
        // GetParamById(7) gives B.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
}

}  // namespace

CZovKVTConfigServiceEx* CZovKVTConfigFileEx::GetServiceById(int64_t id) const { return LookupById(services_, id); }
CZovKVTConfigRequestEx* CZovKVTConfigFileEx::GetRequestById(int64_t id) const { return LookupById(requests_, id); }
CZovKVTConfigResponseEx* CZovKVTConfigFileEx::GetResponseById(int64_t id) const { return LookupById(responses_, id); }
CZovKVTConfigParamBase* CZovKVTConfigFileEx::GetParamById(int64_t id) const { return LookupById(params_, id); }
CZovKVTConfigTempData* CZovKVTConfigFileEx::GetTempDataById(int64_t id) const { return LookupById(tempData_, id); }

// Rebuilds four maps from the tree alone, so entries that UpdatePtrMap made for objects outside
// the tree or under other ids are lost. Temporary data are not reached by this walk, and their map
// stays as it is.
void CZovKVTConfigFileEx::CreatePtrMap() {
    services_.clear();
    requests_.clear();
    responses_.clear();
    params_.clear();
    // True again after the rebuild, which enters each object under its own id.
    otherIds_ = false;
    // Services, requests and responses go in whatever their id, 0 included.
    for (auto& odx : odxFiles_) {
        for (int s = 0; s < odx->GetServiceCount(); ++s) {
            CZovKVTConfigServiceEx* service = odx->GetServiceByIndex(s);
            services_.insert_or_assign(service->GetId(), service);
            if (CZovKVTConfigRequestEx* request = service->GetRequest()) {
                requests_.insert_or_assign(request->GetId(), request);
                // The request's nodes go in before those of the responses, so a response's node
                // wins an id that both use. The root is followed unchecked and must exist.
                RegisterNodes(*request->GetParams(), params_);
            }
            for (int r = 0; r < service->GetResponseCount(); ++r) {
                CZovKVTConfigResponseEx* response = service->GetResponseByIndex(r);
                responses_.insert_or_assign(response->GetId(), response);
                RegisterNodes(*response->GetParams(), params_);
            }
        }
    }
}

namespace {
// Whether an object goes into a map under another id than its own.
template <class T>
bool UnderOtherId(const T* object, int64_t id) {
    // A null object has no id to compare and does not count.
    return object && object->GetId() != id;
}
}  // namespace

void CZovKVTConfigFileEx::UpdatePtrMap(CZovKVTConfigTempData* data, int64_t id) { tempData_.insert_or_assign(id, data); }

void CZovKVTConfigFileEx::UpdatePtrMap(CZovKVTConfigParamBase* param, int64_t id) {
    // A node with id 5 entered under 9 cannot be found by looking up 5, so Forget must know that
    // own ids do not suffice. The flag serves four maps together and stays set until CreatePtrMap
    // runs.
    otherIds_ = otherIds_ || UnderOtherId(param, id);
    params_.insert_or_assign(id, param);
}

void CZovKVTConfigFileEx::UpdatePtrMap(CZovKVTConfigResponseEx* response, int64_t id) {
    otherIds_ = otherIds_ || UnderOtherId(response, id);
    responses_.insert_or_assign(id, response);
}

void CZovKVTConfigFileEx::UpdatePtrMap(CZovKVTConfigRequestEx* request, int64_t id) {
    otherIds_ = otherIds_ || UnderOtherId(request, id);
    requests_.insert_or_assign(id, request);
}

void CZovKVTConfigFileEx::UpdatePtrMap(CZovKVTConfigServiceEx* service, int64_t id) {
    otherIds_ = otherIds_ || UnderOtherId(service, id);
    services_.insert_or_assign(id, service);
}

// Takes the entries of objects about to be deleted out of the maps; it deletes no object itself.
// Call it before the deletion and with the whole subtree, as descendants have entries of their
// own.
void CZovKVTConfigFileEx::Forget(const Subtree& dying) {
    ForgetIn(services_, dying.services, otherIds_);
    ForgetIn(requests_, dying.requests, otherIds_);
    ForgetIn(responses_, dying.responses, otherIds_);
    ForgetIn(params_, dying.params, otherIds_);
    // Temporary data enter their map under ids of the users' choosing.
    ForgetIn(tempData_, dying.tempData, true);
}

// --- Archive -------------------------------------------------------------------------------------

void CZovKVTConfigFileEx::StoreFields(Archive& ar, bool withVersionedFields) const {
    // The code and the empty array belong to one layout and go in or stay out together. Without
    // them the record has the form that Load reads for a schema below 2.
    if (withVersionedFields) ar.WriteU16(customerCode_);
    ar.WriteStringArray({projectName_, version_});
    // The further object array of schema 3 carries nothing that the project keeps.
    if (withVersionedFields) ar.WriteCount(0);
    ar.WriteObjectArray(pages_);
    ar.WriteObjectArray(odxFiles_);
}

void CZovKVTConfigFileEx::StoreBareRecord(Archive& ar) const { StoreFields(ar, false); }

void CZovKVTConfigFileEx::Serialize(Archive& ar) {
    if (ar.IsStoring())
        StoreFields(ar, true);
    else
        Load(ar);
}

void CZovKVTConfigFileEx::Load(Archive& ar) {
    // Asked once; a bare record answers "no schema", which is below every real one.
    const auto schema = int32_t(ar.GetObjectSchema());

    // Everything is read into locals first: a file that fails part way leaves the project as
    // it was, with maps that still name live objects.
    uint16_t customerCode = customerCode_;
    // Older and bare records carry no code, so the project keeps the one it has.
    if (schema >= 2) customerCode = ar.ReadU16();
    auto names = ar.ReadStringArray();
    RequireStrings(names, 2, "project");
    if (schema >= 3) {
        // Elements: two 64-bit numbers and a string array each; nothing of them is kept.
        const size_t count = ar.ReadCount(2);
        for (size_t i = 0; i < count; ++i)
            ar.SkipObject([](Archive& element) {
                // The values are dropped, but the reads move the archive on; otherwise the page
                // array would be read from the middle of this element.
                element.ReadI64();
                element.ReadI64();
                element.ReadStringArray();
            });
    }
    // A null page is kept: nothing follows it (a page that is not there gives priority 2).
    auto pages = ar.ReadObjectArray<CZovKVTConfigPage>();
    auto odxFiles = ar.ReadObjectArray<CZovKVTConfigOdxEx>();
    // Unlike pages, ODX files are followed without a check, by CreatePtrMap among others.
    RejectNullElements(ar, odxFiles, "ODX files of a project");

    // The old tree must leave the maps while it is still alive. CreatePtrMap clears four maps
    // anyway, but not the one of temporary data, whose entries for the old tree go only through
    // this call.
    Subtree dying;
    for (const auto& odx : odxFiles_) dying.AddOdxFile(*odx);
    Forget(dying);
    customerCode_ = customerCode;
    projectName_ = std::move(names[0]);
    version_ = std::move(names[1]);
    pages_ = std::move(pages);
    odxFiles_ = std::move(odxFiles);
    // Last, because it walks the new tree, which is in place only now.
    CreatePtrMap();
}

Archive& operator>>(Archive& ar, CZovKVTConfigFileEx*& project) {
    // Ownership passes to the caller as a plain pointer; what `project` pointed to before is not
    // deleted.
    project = ar.ReadObjectOf<CZovKVTConfigFileEx>().release();
    return ar;
}
