// The D-PDU API back-end of the ISO 15765 library: a handle's view of the process's API object.

#include "DPduBackEnd.h"

#include "DPduApi.h"

namespace Zov::Iso15765 {
namespace {

class DPduBackEnd : public BackEnd {
public:
    explicit DPduBackEnd(bool iso14230) : iso14230_(iso14230) {}

    uint32_t ForwardConfig(const SConfigList& list, const HandleConfig& stored) override {
        if (!iso14230_) return 0;  // the CAN links take a new rate at the next connect
        uint32_t rate = stored.dataRate;
        for (uint32_t i = 0; i < list.count; ++i) {
            const SConfig& r = list.records[i];
            if (r.parameter != Param::DATA_RATE || r.value == rate) continue;
            if (uint32_t result = TheDPduApi().SetLinkBaud(link_, r.value)) return result;
            rate = r.value;
        }
        return 0;
    }
    uint32_t Configure(const HandleConfig& config) override { return TheDPduApi().Configure(link_, config); }
    uint32_t Transact(const HandleConfig& config, const uint8_t* request, uint32_t length, std::vector<uint8_t>& answer,
                      Platform::Event* retrigger, uint32_t timeoutMs) override {
        return TheDPduApi().Transact(link_, config, request, length, answer, retrigger, timeoutMs);
    }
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
};

}  // namespace

uint32_t ConnectDPdu(bool iso14230, uint32_t baudRate, std::shared_ptr<BackEnd>& backEnd) {
    if (uint32_t r = TheDPduApi().Connect(iso14230, baudRate)) return r;
    backEnd = std::make_shared<DPduBackEnd>(iso14230);
    return 0;
}

}  // namespace Zov::Iso15765
