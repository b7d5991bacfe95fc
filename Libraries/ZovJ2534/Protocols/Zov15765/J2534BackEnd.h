#pragma once
// The back-end of a net that the device map gives to a device of the maker's SAE J2534
// library: ISO 15765 on the device's CAN channel (the library segments), or KWP 2000 on its
// K-Line (this library frames, the device wakes the line).

#include "BackEnd.h"
#include "Zov44J32Api.h"

#include <memory>
#include <mutex>
#include <string>

namespace Zov::Iso15765 {

class J2534BackEnd : public BackEnd {
public:
    // The mapped device and its protocol id; `iso14230`: the handle talks KWP 2000 on K-Line.
    J2534BackEnd(std::string deviceName, uint32_t protocolId, bool iso14230);
    ~J2534BackEnd() override;

    // Opens the device's channel (connect flags 0x200 for ISO 14230, 0x800 for ISO 15765).
    uint32_t Connect(uint32_t baudRate);

    uint32_t ForwardConfig(const SConfigList& list, const HandleConfig& stored) override;
    uint32_t Configure(const HandleConfig& config) override;
    uint32_t Transact(const HandleConfig& config, const uint8_t* request, uint32_t length,
                      std::vector<uint8_t>& answer, Platform::Event* retrigger, uint32_t timeoutMs) override;
    BackEndKind Kind() const override { return BackEndKind::kJ2534; }
    bool CarriesKLine() const override { return true; }
    uint32_t InitKLine(const HandleConfig& config, Platform::Event* retrigger) override;
    uint32_t Close() override;

private:
    uint32_t TransactCan(const HandleConfig& config, const uint8_t* request, uint32_t length,
                         std::vector<uint8_t>& answer, Platform::Event* retrigger, uint32_t timeoutMs);
    uint32_t TransactKLine(const HandleConfig& config, const uint8_t* request, uint32_t length,
                           std::vector<uint8_t>& answer, Platform::Event* retrigger, uint32_t timeoutMs);
    uint32_t SetConfig(std::initializer_list<SConfig> records);

    std::string deviceName_;
    std::unique_ptr<CZov44J32Api> api_;
    bool iso14230_;
    std::mutex lock_;  // ISO 15765 transactions of this handle
};

}  // namespace Zov::Iso15765
