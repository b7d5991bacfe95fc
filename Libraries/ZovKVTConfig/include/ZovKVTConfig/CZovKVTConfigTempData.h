#pragma once
// Data that users attach to services and parameter nodes while they work with them. The project
// neither interprets nor stores it.

#include <cstdint>
#include <memory>

#include <Zov/Collection/Array.h>
#include <Zov/Pointer/PtrOwn.h>

// A user's data object.
class ITempData {
public:
    ITempData() = default;
    ITempData(const ITempData&) = default;
    ITempData& operator=(const ITempData&) = default;
    virtual ~ITempData();
    // A new copy of the object.
    virtual std::unique_ptr<ITempData> Clone() const = 0;
};

class CZovKVTConfigTempData;

// The id of a service or parameter node together with the temporary data attached to it.
class CZovKVTConfigTempDataContainer {
public:
    CZovKVTConfigTempDataContainer();
    virtual ~CZovKVTConfigTempDataContainer();

    virtual void SetId(int64_t id);
    virtual int64_t GetId() const;

    // Appends; the container takes ownership.
    void AddTempData(std::unique_ptr<CZovKVTConfigTempData> data);
    uint32_t GetTempDataCount() const;
    // Null when the index is at or beyond the count.
    CZovKVTConfigTempData* GetTempDataByIndex(uint32_t index) const;
    // The first object, in the order of adding, of that type; null when none.
    CZovKVTConfigTempData* GetTempDataByType(uint32_t type) const;

protected:
    CZovKVTConfigTempDataContainer(const CZovKVTConfigTempDataContainer&) = delete;
    CZovKVTConfigTempDataContainer& operator=(const CZovKVTConfigTempDataContainer&) = delete;
    // The id, and a copy of every attached object in order (the objects held before are
    // released first).
    void clone(const CZovKVTConfigTempDataContainer& source);

private:
    int64_t id_ = 0;
    // Counted owners: an object goes when its last owner does.
    Zov::Collection::CArray<Zov::Pointer::CPtrOwn<CZovKVTConfigTempData>> tempData_;
};

class CZovKVTConfigTempData : public CZovKVTConfigTempDataContainer {
public:
    static constexpr uint32_t kNoType = 0xFFFFFFFFu;

    CZovKVTConfigTempData();
    CZovKVTConfigTempData(uint32_t type, std::unique_ptr<ITempData> data);
    ~CZovKVTConfigTempData() override;

    void SetType(uint32_t type) { type_ = type; }
    uint32_t GetType() const { return type_; }
    // Deletes the data held before; the new data may be null.
    void SetData(std::unique_ptr<ITempData> data);
    ITempData* GetData() const { return data_.get(); }

    // A copy of the type and the data; the copy has id 0 and no temporary data of its own.
    virtual std::unique_ptr<CZovKVTConfigTempData> Clone() const;

protected:
    void clone(const CZovKVTConfigTempData& source);

private:
    uint32_t type_ = kNoType;
    std::unique_ptr<ITempData> data_;
};
