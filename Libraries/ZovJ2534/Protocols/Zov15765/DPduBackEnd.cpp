// The D-PDU API back-end of the ISO 15765 library: a handle's view of the process's API object.

#include "DPduBackEnd.h"

#include "DPduApi.h"

#include <atomic>

namespace Zov::Iso15765 {
namespace {

class DPduBackEnd : public BackEnd {
public:
    explicit DPduBackEnd(bool iso14230) : iso14230_(iso14230) {}

    // Another connect on a D-PDU net connects the API again with its rate.
    std::optional<uint32_t> ConnectAgain(uint32_t net, uint32_t baudRate) override {
        return IsDPduNet(net) ? TheDPduApi().Connect(iso14230_, baudRate, false) : 0;
    }
    // On K-Line the link takes a new rate at once; the CAN links take one at the next connect.
    uint32_t ChangeRate(uint32_t rate) override { return iso14230_ ? TheDPduApi().SetLinkBaud(rate) : 0; }
    // The handle's receive-only setting is the one of its last configuration.
    uint32_t Configure(const HandleConfig& config) override {
        const uint32_t r = TheDPduApi().Configure(link_, config);
        if (r == 0) receiveOnly_ = config.receiveOnly;
        return r;
    }
    uint32_t Transact(const HandleConfig& config, const uint8_t* request, uint32_t length, std::vector<uint8_t>& answer,
                      Platform::Event* retrigger, uint32_t timeoutMs) override {
        HandleConfig configured = config;
        configured.receiveOnly = receiveOnly_;
        return TheDPduApi().Transact(link_, configured, request, length, answer, retrigger, timeoutMs);
    }
    BackEndKind Kind() const override { return BackEndKind::kDPduApi; }
    bool CarriesKLine() const override { return true; }
    uint32_t InitKLine(const HandleConfig&, Platform::Event*) override { return 0; }
    bool InitialisesItself() const override { return true; }
    uint32_t Close() override {
        TheDPduApi().Close(link_);
        link_ = -1;
        return 0;
    }

private:
    bool iso14230_;
    int link_ = -1;
    std::atomic<uint32_t> receiveOnly_{0};  // set by a configuration, read by requests
};

}  // namespace

uint32_t ConnectDPdu(bool iso14230, uint32_t baudRate, std::shared_ptr<BackEnd>& backEnd) {
    if (uint32_t r = TheDPduApi().Connect(iso14230, baudRate, true)) return r;
    backEnd = std::make_shared<DPduBackEnd>(iso14230);
    return 0;
}

}  // namespace Zov::Iso15765
