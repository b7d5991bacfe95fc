/*
 * Models a service that owns at most one request and a list of responses. Both are given this
 * service as their parent whenever they are set, copied or loaded. Responses are never null, while
 * the request may be, so code that uses it checks first. CreatePtrMap enters the service in the
 * caller's maps and passes them on to the request and the responses.
 */
#include <ZovKVTConfig/CZovKVTConfigServiceEx.h>

#include <Zov/Platform/Archive.h>

#include "ConfigChecks.h"

using Zov::Platform::Archive;
using namespace ZovKVTConfigDetail;

ZOV_IMPLEMENT_SERIAL(CZovKVTConfigServiceEx, Zov::Platform::SerialObject, 1, false)

CZovKVTConfigServiceEx::CZovKVTConfigServiceEx() = default;

CZovKVTConfigServiceEx::CZovKVTConfigServiceEx(const CZovKVTConfigServiceEx& other)
    : Zov::Platform::SerialObject(), CZovKVTConfigTempDataContainer() {
    Clone(other);
}

CZovKVTConfigServiceEx::~CZovKVTConfigServiceEx() = default;

CZovKVTConfigServiceEx& CZovKVTConfigServiceEx::operator=(const CZovKVTConfigServiceEx& other) {
    if (&other != this) Clone(other);
    return *this;
}

std::unique_ptr<CZovKVTConfigServiceEx> CZovKVTConfigServiceEx::Clone() const {
    return std::make_unique<CZovKVTConfigServiceEx>(*this);
}

// Makes a deep copy: the request and responses are cloned, and the old ones are destroyed. The id
// comes along with the temporary data, so a copy has the same id as its source.
void CZovKVTConfigServiceEx::Clone(const CZovKVTConfigServiceEx& source) {
    if (&source == this) return;
    net_ = source.net_;
    odxId_ = source.odxId_;
    request_ = source.request_ ? source.request_->Clone() : nullptr;
    // A clone still points at the source service, so it needs its new parent.
    if (request_) request_->SetParent(this);
    responses_.clear();
    responses_.reserve(source.responses_.size());
    for (const auto& response : source.responses_) {
        responses_.push_back(response->Clone());
        responses_.back()->SetParent(this);
    }
    // The copy takes the source's own parent; AddService sets another when the copy is added to a
    // file entry.
    parent_ = source.parent_;
    CZovKVTConfigTempDataContainer::clone(source);
}

// Replaces and destroys any earlier request, so pointers to that one become invalid.
void CZovKVTConfigServiceEx::SetRequest(std::unique_ptr<CZovKVTConfigRequestEx> request) {
    RequireNotNull(request, "SetRequest");
    request->SetParent(this);
    request_ = std::move(request);
}

void CZovKVTConfigServiceEx::AddResponse(std::unique_ptr<CZovKVTConfigResponseEx> response) {
    RequireNotNull(response, "AddResponse");
    response->SetParent(this);
    responses_.push_back(std::move(response));
}

// With three responses, index 2 gives the last, index 3 null, and a negative index throws.
CZovKVTConfigResponseEx* CZovKVTConfigServiceEx::GetResponseByIndex(int index) const {
    RejectNegativeIndex(index, "GetResponseByIndex");
    return size_t(index) < responses_.size() ? responses_[size_t(index)].get() : nullptr;
}

// Returns the first response whose ODX id matches exactly, or null if there is none.
CZovKVTConfigResponseEx* CZovKVTConfigServiceEx::GetResponseByName(std::u16string_view odxId) const {
    for (const auto& response : responses_)
        if (response->GetODXId() == odxId) return response.get();
    return nullptr;
}

// Destroys the response, and those after it move down one index.
void CZovKVTConfigServiceEx::RemoveResponseByIndex(int index) {
    RejectNegativeIndex(index, "RemoveResponseByIndex");
    if (size_t(index) < responses_.size()) responses_.erase(responses_.begin() + index);
}

void CZovKVTConfigServiceEx::Serialize(Archive& ar) {
    if (ar.IsStoring()) {
        ar.WriteI64(GetId());
        ar.WriteU32(net_);
        ar.WriteStringArray({odxId_});
        // The count of 1 and the object together form a one-element array, which is how the load
        // reads the request back. The object may be null.
        ar.WriteCount(1);
        ar.WriteObject(request_.get());
        ar.WriteObjectArray(responses_);
        return;
    }
    SetId(ar.ReadI64());
    net_ = ar.ReadU32();
    auto strings = ar.ReadStringArray();
    RequireStrings(strings, 1, "service");
    odxId_ = std::move(strings[0]);

    // The old request goes before the read, so a failed load doesn't leave it next to the new id
    // and texts.
    request_.reset();
    // Only the first element is the request; further ones are read past and dropped. A null
    // first element leaves the service without a request, as a new service is.
    auto requests = ar.ReadObjectArray<CZovKVTConfigRequestEx>();
    if (requests.empty()) throw Zov::Platform::InvalidArgumentException("service: the record holds no request");
    request_ = std::move(requests.front());
    if (request_) request_->SetParent(this);

    responses_.clear();
    auto responses = ar.ReadObjectArray<CZovKVTConfigResponseEx>();
    // Name lookup, copying and registration dereference each response, so a null must not get into
    // the list.
    RejectNullElements(ar, responses, "responses of a service");
    responses_ = std::move(responses);
    for (auto& response : responses_) response->SetParent(this);
}

void CZovKVTConfigServiceEx::CreatePtrMap(CZovKVTConfigServiceMap& services, CZovKVTConfigRequestMap& requests,
                                          CZovKVTConfigResponseMap& responses, CZovKVTConfigParamMap& params) {
    // The service is entered whatever its id, even 0.
    services.Set(GetId(), this);
    if (request_) request_->CreatePtrMap(requests, params);
    for (auto& response : responses_) response->CreatePtrMap(responses, params);
}
