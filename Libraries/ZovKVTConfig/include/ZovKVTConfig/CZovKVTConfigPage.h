#pragma once
// A page of the client: a list of priorities.

#include <cstdint>
#include <vector>

#include <Zov/Platform/ArchiveSerialClass.h>

class CZovKVTConfigPage : public Zov::Platform::SerialObject {
    ZOV_DECLARE_SERIAL(CZovKVTConfigPage)
public:
    CZovKVTConfigPage();
    ~CZovKVTConfigPage() override;
    CZovKVTConfigPage(const CZovKVTConfigPage&) = delete;
    CZovKVTConfigPage& operator=(const CZovKVTConfigPage&) = delete;

    // Record: the priorities as an array of 32-bit values.
    void Serialize(Zov::Platform::Archive& ar) override;

    void AddPrio(uint32_t prio) { prios_.push_back(prio); }
    int GetPrioCount() const { return int(prios_.size()); }
    // 0 when at or beyond the count; a negative index is an invalid argument.
    uint32_t GetPrioByIndex(int index) const;
    void RemovePrioByIndex(int index);

private:
    std::vector<uint32_t> prios_;
};
