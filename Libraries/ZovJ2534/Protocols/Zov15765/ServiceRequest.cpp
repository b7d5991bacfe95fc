#include "ServiceRequest.h"

#include "IsoTpTransport.h"
#include "KLineOnCan.h"
#include "MemoryBlockRequest.h"

#include "Zov/J2534/CanDrvApiCodes.h"
#include "Zov/J2534/PassThruPieces.h"
#include "Zov/J2534/ProtocolLibrary.h"
#include "Zov/Platform/Event.h"

#include <chrono>
#include <thread>

namespace Zov::Iso15765 {
namespace {

// Time the ECU gets between two written chunks of one memory area.
constexpr std::chrono::milliseconds kPauseBetweenWrites{100};

}  // namespace

uint32_t ServiceRequest::WakeKLine() const {
    if (!kline || KLineInitialised() || (backEnd && backEnd->InitialisesItself())) return 0;
    return InitialiseKLine();
}

// Fast initialisation and StartCommunication, by the back-end when the handle has one.
uint32_t ServiceRequest::InitialiseKLine() const {
    return backEnd ? backEnd->InitKLine(config, retrigger) : InitKLineOnCan(config, can, retrigger, timeoutMs);
}

uint32_t ServiceRequest::Run(const uint8_t* request, uint32_t length) {
    answer.reserve(kProtResponseCapacity);
    const uint32_t header = ServiceByteOffset();
    const bool memoryBlock = length > header && request[header] == kMemoryBlockService && config.sendServiceFF != 1;
    if (!memoryBlock) return Transact(request, length, answer, responseIdPrefix);
    if (length <= 9) return kInvalidSize;
    return RunMemoryBlock(request, length, header);
}

// Where the service byte is: first on K-Line, else after the request identifier and, with
// extended addressing, the extended address.
uint32_t ServiceRequest::ServiceByteOffset() const {
    return kline ? 0 : config.extendedAddressing ? 5 : 4;
}

// One transaction; its answer ends with the time stamp of its last frame, which is kept apart.
// Hands back the transaction's result and `out` without the time stamp. A transaction that failed
// other than with the ECU's negative response has no answer: what its transport gathered (the
// response identifier put in front, an answer cut short, a message refused as no answer) would
// be fetched later as if it were one.
uint32_t ServiceRequest::Transact(const uint8_t* request, uint32_t length, std::vector<uint8_t>& out,
                                  bool withPrefix) {
    const uint32_t r = RunOnTransport(request, length, out, withPrefix);
    if (r != 0 && r != kNegResponse) {
        out.clear();
        return r;
    }
    SplitOffTimeStamp(out);
    return r;
}

// One transaction through the handle's transport: its back-end, else the CAN driver's ISO-TP
// transport or K-Line. A K-Line transaction that timed out wakes the line again (a back-end that
// wakes it itself has nothing to do for that) and, once it is awake, runs once more. Hands back
// the result and the answer with its time stamp.
uint32_t ServiceRequest::RunOnTransport(const uint8_t* request, uint32_t length, std::vector<uint8_t>& out,
                                        bool withPrefix) {
    if (!kline) {
        if (backEnd) return backEnd->Transact(config, request, length, out, retrigger, timeoutMs);
        return RunTransaction(TransactionInput{config, withPrefix, timeoutMs}, request, length, out, can, retrigger,
                              receiveFilter);
    }
    uint32_t r = KLineTransactOnce(request, length, out);
    if (r == KVADRALIB_RX_TIMEOUT || r == kTimeout) {
        SetKLineInitialised(false);
        if (InitialiseKLine() == 0) r = KLineTransactOnce(request, length, out);
    }
    return r;
}

// One K-Line transaction into an emptied `out`.
uint32_t ServiceRequest::KLineTransactOnce(const uint8_t* request, uint32_t length, std::vector<uint8_t>& out) const {
    out.clear();
    return backEnd ? backEnd->Transact(config, request, length, out, retrigger, timeoutMs)
                   : KLineTransactOnCan(config, request, length, out, can, retrigger, timeoutMs);
}

// An answer long enough to carry a time stamp loses it to `timestamp`; a shorter one stays.
void ServiceRequest::SplitOffTimeStamp(std::vector<uint8_t>& out) {
    if (out.size() <= Zov::J2534::Pieces::kTimeStampBytes) return;
    const auto split = Zov::J2534::Pieces::SplitTimeStamp(out);
    timestamp = split->stamp;
    out.resize(split->bytes.size());
}

// The sub-answers are this request's own to read; the whole list is answered at the end, in
// `answer`. Hands back the list's result.
uint32_t ServiceRequest::RunMemoryBlock(const uint8_t* request, uint32_t length, uint32_t header) {
    MemoryBlockIo io;
    io.transact = [this](const std::vector<uint8_t>& sub, std::vector<uint8_t>& subAnswer) {
        return TransactSubRequest(sub, subAnswer);
    };
    io.betweenWrites = [this] { PauseBetweenWrites(); };
    return RunMemoryBlockRequest(request, length, header, io, answer);
}

// One chunk of a memory-block request, never with the response identifier in front. A long list
// runs longer than the request's time-out: every answered chunk tells the caller that the library
// is still working.
uint32_t ServiceRequest::TransactSubRequest(const std::vector<uint8_t>& sub, std::vector<uint8_t>& subAnswer) {
    const uint32_t r = Transact(sub.data(), uint32_t(sub.size()), subAnswer, false);
    if (r == 0 && retrigger) retrigger->Set();
    return r;
}

// Between two written chunks of one entry: the ECU gets its time, and the caller a sign of life.
void ServiceRequest::PauseBetweenWrites() const {
    std::this_thread::sleep_for(kPauseBetweenWrites);
    if (retrigger) retrigger->Set();
}

}  // namespace Zov::Iso15765
