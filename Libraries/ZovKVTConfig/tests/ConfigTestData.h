#pragma once
// Temporary data for tests: counts how many of its objects are alive.

#include <memory>

#include <ZovKVTConfig/CZovKVTConfigTempData.h>

namespace ConfigTest {

class CountingData : public ITempData {
public:
    CountingData(int* alive, int value) : alive_(alive), value_(value) { ++*alive_; }
    ~CountingData() override { --*alive_; }
    std::unique_ptr<ITempData> Clone() const override { return std::make_unique<CountingData>(alive_, value_); }
    int Value() const { return value_; }

private:
    int* alive_;
    int value_;
};

// A temporary-data object of `type` holding a counting data object.
inline std::unique_ptr<CZovKVTConfigTempData> MakeTempData(int* alive, uint32_t type, int value) {
    return std::make_unique<CZovKVTConfigTempData>(type, std::make_unique<CountingData>(alive, value));
}

}  // namespace ConfigTest
