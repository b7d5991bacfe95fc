/*
 * Gives configuration objects an id and a list of typed temporary data that they own. Each entry
 * pairs a type number with an optional payload behind the ITempData interface, and copying goes
 * down to that payload's own Clone. The lookups return pointers that the container still owns.
 */
#include <ZovKVTConfig/CZovKVTConfigTempData.h>

ITempData::~ITempData() = default;

CZovKVTConfigTempDataContainer::CZovKVTConfigTempDataContainer() = default;
CZovKVTConfigTempDataContainer::~CZovKVTConfigTempDataContainer() = default;

void CZovKVTConfigTempDataContainer::SetId(int64_t id) { id_ = id; }
int64_t CZovKVTConfigTempDataContainer::GetId() const { return id_; }

using TempDataOwner = Zov::Pointer::CPtrOwn<CZovKVTConfigTempData>;

// A null entry is ignored, so the lookup and copy loops can dereference what they find.
void CZovKVTConfigTempDataContainer::AddTempData(std::unique_ptr<CZovKVTConfigTempData> data) {
    if (data) tempData_.Add(TempDataOwner(data.release()));
}

uint32_t CZovKVTConfigTempDataContainer::GetTempDataCount() const { return uint32_t(tempData_.GetCount()); }

// With two entries, index 1 gives the second and index 2 gives null.
CZovKVTConfigTempData* CZovKVTConfigTempDataContainer::GetTempDataByIndex(uint32_t index) const {
    return index < uint32_t(tempData_.GetCount()) ? tempData_.GetAt(int32_t(index)).Get() : nullptr;
}

// Several entries may have the same type; the first one added is returned.
CZovKVTConfigTempData* CZovKVTConfigTempDataContainer::GetTempDataByType(uint32_t type) const {
    for (const auto& data : tempData_)
        if (data->GetType() == type) return data.Get();
    return nullptr;
}

// Replaces the id and all entries, so pointers handed out earlier become invalid.
void CZovKVTConfigTempDataContainer::clone(const CZovKVTConfigTempDataContainer& source) {
    if (&source == this) return;
    id_ = source.id_;
    tempData_.RemoveAll();
    // One segment holds all the copies.
    tempData_.SetSegmentSize(source.tempData_.GetCount());
    // Each copy is released from its unique_ptr straight into the list's owning pointer, so it has
    // one owner at a time.
    for (const auto& data : source.tempData_) tempData_.Add(TempDataOwner(data->Clone().release()));
}

CZovKVTConfigTempData::CZovKVTConfigTempData() = default;

CZovKVTConfigTempData::CZovKVTConfigTempData(uint32_t type, std::unique_ptr<ITempData> data)
    : type_(type), data_(std::move(data)) {}

CZovKVTConfigTempData::~CZovKVTConfigTempData() = default;

// Destroys the earlier payload; null leaves the entry without one.
void CZovKVTConfigTempData::SetData(std::unique_ptr<ITempData> data) { data_ = std::move(data); }

std::unique_ptr<CZovKVTConfigTempData> CZovKVTConfigTempData::Clone() const {
    auto copy = std::make_unique<CZovKVTConfigTempData>();
    copy->clone(*this);
    return copy;
}

void CZovKVTConfigTempData::clone(const CZovKVTConfigTempData& source) {
    if (&source == this) return;
    type_ = source.type_;
    // An entry without a payload is valid and is copied as such.
    data_ = source.data_ ? source.data_->Clone() : nullptr;
}
