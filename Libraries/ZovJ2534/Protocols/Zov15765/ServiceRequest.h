#pragma once
// One request of a handle once its turn in the shared request queue has come: the K-Line's
// wake-up, then the transaction through the handle's transport or, for a memory-block request,
// one transaction per chunk. It holds the handle's settings as they were when the request came,
// so it runs without the handle's lock; what it gathers becomes the handle's answer afterwards.

#include "BackEnd.h"
#include "Iso15765Config.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class IZovCanDrvApi;
namespace Zov::Platform {
class Event;
}

namespace Zov::Iso15765 {

struct ServiceRequest {
    HandleConfig config;
    bool kline = false;                // an ISO 14230 handle
    bool responseIdPrefix = false;     // CAN answers begin with the response identifier
    std::shared_ptr<BackEnd> backEnd;  // none: the CAN driver
    IZovCanDrvApi* can = nullptr;
    Zov::Platform::Event* retrigger = nullptr;
    uint32_t timeoutMs = 0;
    // The handle's current receive filter (IsoTpTransport.h), kept up to date by the request.
    uint32_t receiveFilter = 0;

    // Gathered: the answer without its time stamp, and the time stamp of the last transaction
    // whose answer carried one.
    std::vector<uint8_t> answer{};
    std::optional<uint32_t> timestamp{};

    // Wakes the K-Line when the request is on one that the process has not woken yet (the
    // handle's back-end may wake it on its own). Hands back 0, or the initialisation's failure.
    uint32_t WakeKLine() const;
    // Runs the request (`request`: as the caller gave it) by its service byte: one transaction,
    // or a memory-block request. Hands back the result for the caller; `answer` holds the answer.
    uint32_t Run(const uint8_t* request, uint32_t length);

private:
    uint32_t InitialiseKLine() const;
    uint32_t ServiceByteOffset() const;
    uint32_t Transact(const uint8_t* request, uint32_t length, std::vector<uint8_t>& out, bool withPrefix);
    uint32_t RunOnTransport(const uint8_t* request, uint32_t length, std::vector<uint8_t>& out, bool withPrefix);
    uint32_t KLineTransactOnce(const uint8_t* request, uint32_t length, std::vector<uint8_t>& out) const;
    void SplitOffTimeStamp(std::vector<uint8_t>& out);
    uint32_t RunMemoryBlock(const uint8_t* request, uint32_t length, uint32_t header);
    uint32_t TransactSubRequest(const std::vector<uint8_t>& sub, std::vector<uint8_t>& subAnswer);
    void PauseBetweenWrites() const;
};

}  // namespace Zov::Iso15765
