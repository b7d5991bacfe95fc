#include <ZovKVTConfig/CZovKVTConfigTempData.h>

ITempData::~ITempData() = default;

CZovKVTConfigTempDataContainer::CZovKVTConfigTempDataContainer() = default;
CZovKVTConfigTempDataContainer::~CZovKVTConfigTempDataContainer() = default;

void CZovKVTConfigTempDataContainer::SetId(int64_t id) { id_ = id; }
int64_t CZovKVTConfigTempDataContainer::GetId() const { return id_; }

void CZovKVTConfigTempDataContainer::AddTempData(std::unique_ptr<CZovKVTConfigTempData> data) {
    if (data) tempData_.push_back(std::move(data));
}

uint32_t CZovKVTConfigTempDataContainer::GetTempDataCount() const { return uint32_t(tempData_.size()); }

CZovKVTConfigTempData* CZovKVTConfigTempDataContainer::GetTempDataByIndex(uint32_t index) const {
    return index < tempData_.size() ? tempData_[index].get() : nullptr;
}

CZovKVTConfigTempData* CZovKVTConfigTempDataContainer::GetTempDataByType(uint32_t type) const {
    for (const auto& data : tempData_)
        if (data->GetType() == type) return data.get();
    return nullptr;
}

void CZovKVTConfigTempDataContainer::clone(const CZovKVTConfigTempDataContainer& source) {
    if (&source == this) return;
    id_ = source.id_;
    tempData_.clear();
    tempData_.reserve(source.tempData_.size());
    for (const auto& data : source.tempData_) tempData_.push_back(data->Clone());
}

CZovKVTConfigTempData::CZovKVTConfigTempData() = default;

CZovKVTConfigTempData::CZovKVTConfigTempData(uint32_t type, std::unique_ptr<ITempData> data)
    : type_(type), data_(std::move(data)) {}

CZovKVTConfigTempData::~CZovKVTConfigTempData() = default;

void CZovKVTConfigTempData::SetData(std::unique_ptr<ITempData> data) { data_ = std::move(data); }

std::unique_ptr<CZovKVTConfigTempData> CZovKVTConfigTempData::Clone() const {
    auto copy = std::make_unique<CZovKVTConfigTempData>();
    copy->clone(*this);
    return copy;
}

void CZovKVTConfigTempData::clone(const CZovKVTConfigTempData& source) {
    if (&source == this) return;
    type_ = source.type_;
    data_ = source.data_ ? source.data_->Clone() : nullptr;
}
