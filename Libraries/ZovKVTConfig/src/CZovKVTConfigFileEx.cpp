#include <ZovKVTConfig/CZovKVTConfigFileEx.h>

#include <Zov/Platform/Archive.h>

#include "ConfigChecks.h"
#include "ConfigSubtree.h"

using Zov::Platform::Archive;
using namespace ZovKVTConfigDetail;

// Schema 3, versionable: files written with schema 1 and 2 load as well.
ZOV_IMPLEMENT_SERIAL(CZovKVTConfigFileEx, Zov::Platform::SerialObject, 3, true)

CZovKVTConfigFileEx::CZovKVTConfigFileEx() = default;

CZovKVTConfigFileEx::~CZovKVTConfigFileEx() {
    // The maps name objects of the tree; empty them before the tree goes.
    services_.Clear();
    requests_.Clear();
    responses_.Clear();
    params_.Clear();
    tempData_.Clear();
}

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
    return size_t(index) < pages_.size() ? pages_[size_t(index)].get() : nullptr;
}

void CZovKVTConfigFileEx::RemovePageByIndex(int index) {
    RejectNegativeIndex(index, "RemovePageByIndex");
    if (size_t(index) < pages_.size()) pages_.erase(pages_.begin() + index);
}

void CZovKVTConfigFileEx::AddOdxFile(std::unique_ptr<CZovKVTConfigOdxEx> odx) {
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
    return odxFiles_.back().get();
}

CZovKVTConfigOdxEx* CZovKVTConfigFileEx::GetODXFileByIndex(int index) const {
    RejectNegativeIndex(index, "GetODXFileByIndex");
    return size_t(index) < odxFiles_.size() ? odxFiles_[size_t(index)].get() : nullptr;
}

CZovKVTConfigOdxEx* CZovKVTConfigFileEx::GetODXFileByName(std::u16string_view name) const {
    for (const auto& odx : odxFiles_)
        if (odx->GetFileName() == name) return odx.get();
    return nullptr;
}

CZovKVTConfigOdxEx* CZovKVTConfigFileEx::GetODXFileById(int64_t id) const {
    for (const auto& odx : odxFiles_)
        if (odx->GetId() == id) return odx.get();
    return nullptr;
}

void CZovKVTConfigFileEx::RemoveODXFileByIndex(int index) {
    RejectNegativeIndex(index, "RemoveODXFileByIndex");
    if (size_t(index) >= odxFiles_.size()) return;
    Subtree dying;
    dying.AddOdxFile(*odxFiles_[size_t(index)]);
    Forget(dying);
    odxFiles_.erase(odxFiles_.begin() + index);
}

// --- Id maps -------------------------------------------------------------------------------------

namespace {
template <class Map>
auto Lookup(const Map& map, int64_t id) {
    const auto* value = map.Find(id);
    return value ? *value : nullptr;
}
}  // namespace

CZovKVTConfigServiceEx* CZovKVTConfigFileEx::GetServiceById(int64_t id) const { return Lookup(services_, id); }
CZovKVTConfigRequestEx* CZovKVTConfigFileEx::GetRequestById(int64_t id) const { return Lookup(requests_, id); }
CZovKVTConfigResponseEx* CZovKVTConfigFileEx::GetResponseById(int64_t id) const { return Lookup(responses_, id); }
CZovKVTConfigParamBase* CZovKVTConfigFileEx::GetParamById(int64_t id) const { return Lookup(params_, id); }
CZovKVTConfigTempData* CZovKVTConfigFileEx::GetTempDataById(int64_t id) const { return Lookup(tempData_, id); }

void CZovKVTConfigFileEx::CreatePtrMap() {
    services_.Clear();
    requests_.Clear();
    responses_.Clear();
    params_.Clear();
    for (auto& odx : odxFiles_) odx->CreatePtrMap(services_, requests_, responses_, params_);
}

void CZovKVTConfigFileEx::UpdatePtrMap(CZovKVTConfigTempData* data, int64_t id) { tempData_.Set(id, data); }
void CZovKVTConfigFileEx::UpdatePtrMap(CZovKVTConfigParamBase* param, int64_t id) { params_.Set(id, param); }
void CZovKVTConfigFileEx::UpdatePtrMap(CZovKVTConfigResponseEx* response, int64_t id) { responses_.Set(id, response); }
void CZovKVTConfigFileEx::UpdatePtrMap(CZovKVTConfigRequestEx* request, int64_t id) { requests_.Set(id, request); }
void CZovKVTConfigFileEx::UpdatePtrMap(CZovKVTConfigServiceEx* service, int64_t id) { services_.Set(id, service); }

void CZovKVTConfigFileEx::Forget(const Subtree& dying) {
    ForgetIn(services_, dying.services);
    ForgetIn(requests_, dying.requests);
    ForgetIn(responses_, dying.responses);
    ForgetIn(params_, dying.params);
    ForgetIn(tempData_, dying.tempData);
}

// --- Archive -------------------------------------------------------------------------------------

void CZovKVTConfigFileEx::StoreFields(Archive& ar, bool withVersionedFields) const {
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
    if (schema >= 2) customerCode = ar.ReadU16();
    auto names = ar.ReadStringArray();
    RequireStrings(names, 2, "project");
    if (schema >= 3) {
        // Elements: two 64-bit numbers and a string array each; nothing of them is kept.
        const size_t count = ar.ReadCount(2);
        for (size_t i = 0; i < count; ++i)
            ar.SkipObject([](Archive& element) {
                element.ReadI64();
                element.ReadI64();
                element.ReadStringArray();
            });
    }
    auto pages = ar.ReadObjectArray<CZovKVTConfigPage>();
    RejectNullElements(ar, pages, "pages of a project");
    auto odxFiles = ar.ReadObjectArray<CZovKVTConfigOdxEx>();
    RejectNullElements(ar, odxFiles, "ODX files of a project");

    Subtree dying;
    for (const auto& odx : odxFiles_) dying.AddOdxFile(*odx);
    Forget(dying);
    customerCode_ = customerCode;
    projectName_ = std::move(names[0]);
    version_ = std::move(names[1]);
    pages_ = std::move(pages);
    odxFiles_ = std::move(odxFiles);
    CreatePtrMap();
}

Archive& operator>>(Archive& ar, CZovKVTConfigFileEx*& project) {
    project = ar.ReadObjectOf<CZovKVTConfigFileEx>().release();
    return ar;
}
