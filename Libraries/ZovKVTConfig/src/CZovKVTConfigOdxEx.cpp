/*
 * Models an ODX file entry that owns its service objects, next to plain lists of names. Services
 * come in through AddService or from an archive, are never null, and get this entry as their
 * parent. Lookups hand out raw pointers that stay owned here. CreatePtrMap passes the caller's
 * maps down the tree, so one call on the entry reaches the objects below it.
 */
#include <ZovKVTConfig/CZovKVTConfigOdxEx.h>

#include <Zov/Platform/Archive.h>

#include "ConfigChecks.h"

using Zov::Platform::Archive;
using namespace ZovKVTConfigDetail;

ZOV_IMPLEMENT_SERIAL(CZovKVTConfigOdxEx, Zov::Platform::SerialObject, 1, false)

CZovKVTConfigOdxEx::CZovKVTConfigOdxEx() = default;
CZovKVTConfigOdxEx::~CZovKVTConfigOdxEx() = default;

namespace {
// With two elements, index 1 gives the second, index 2 an empty string, and index -1 throws.
std::u16string TextAt(const std::vector<std::u16string>& list, int index, const char* operation) {
    RejectNegativeIndex(index, operation);
    return size_t(index) < list.size() ? list[size_t(index)] : std::u16string();
}

// An index past the end removes nothing, while a negative one throws.
void RemoveAt(std::vector<std::u16string>& list, int index, const char* operation) {
    RejectNegativeIndex(index, operation);
    if (size_t(index) < list.size()) list.erase(list.begin() + index);
}
}  // namespace

std::u16string CZovKVTConfigOdxEx::GetComparamByIndex(int index) const {
    return TextAt(comparams_, index, "GetComparamByIndex");
}

void CZovKVTConfigOdxEx::RemoveComparamByIndex(int index) { RemoveAt(comparams_, index, "RemoveComparamByIndex"); }

std::u16string CZovKVTConfigOdxEx::GetEcuVariantByIndex(int index) const {
    return TextAt(ecuVariants_, index, "GetEcuVariantByIndex");
}

void CZovKVTConfigOdxEx::RemoveEcuVariantByIndex(int index) { RemoveAt(ecuVariants_, index, "RemoveEcuVariantByIndex"); }

void CZovKVTConfigOdxEx::AddService(std::unique_ptr<CZovKVTConfigServiceEx> service) {
    // The check comes first because the next line dereferences the pointer.
    RequireNotNull(service, "AddService");
    service->SetParent(this);
    services_.push_back(std::move(service));
}

// Gives null past the end. The pointer is valid only until the service is removed, the list is
// reloaded or this entry is destroyed.
CZovKVTConfigServiceEx* CZovKVTConfigOdxEx::GetServiceByIndex(int index) const {
    RejectNegativeIndex(index, "GetServiceByIndex");
    return size_t(index) < services_.size() ? services_[size_t(index)].get() : nullptr;
}

// The match is exact and on the ODX id; with duplicates, the first one added wins.
CZovKVTConfigServiceEx* CZovKVTConfigOdxEx::GetServiceByName(std::u16string_view odxId) const {
    for (const auto& service : services_)
        if (service->GetODXId() == odxId) return service.get();
    return nullptr;
}

void CZovKVTConfigOdxEx::RemoveServiceByIndex(int index) {
    RejectNegativeIndex(index, "RemoveServiceByIndex");
    if (size_t(index) < services_.size()) services_.erase(services_.begin() + index);
}

void CZovKVTConfigOdxEx::Serialize(Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteStringArray({fileName_});
        ar.WriteStringArray(comparams_);
        ar.WriteStringArray(ecuVariants_);
        ar.WriteObjectArray(services_);
        return;
    }
    auto name = ar.ReadStringArray();
    RequireStrings(name, 1, "ODX file entry");
    fileName_ = std::move(name[0]);
    services_.clear();
    comparams_ = ar.ReadStringArray();
    ecuVariants_ = ar.ReadStringArray();
    auto services = ar.ReadObjectArray<CZovKVTConfigServiceEx>();
    // GetServiceByName and CreatePtrMap dereference each element unchecked, so nulls must be
    // rejected before the list is taken over.
    RejectNullElements(ar, services, "services of an ODX file entry");
    services_ = std::move(services);
    // Parents are not part of the record, so they are set again after loading.
    for (auto& service : services_) service->SetParent(this);
}

void CZovKVTConfigOdxEx::CreatePtrMap(CZovKVTConfigServiceMap& services, CZovKVTConfigRequestMap& requests,
                                      CZovKVTConfigResponseMap& responses, CZovKVTConfigParamMap& params) {
    for (auto& service : services_) service->CreatePtrMap(services, requests, responses, params);
}
