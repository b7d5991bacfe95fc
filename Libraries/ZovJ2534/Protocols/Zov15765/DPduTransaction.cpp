// A request through the D-PDU API and the API's event callback that brings its answer.

#include "DPduApi.h"

#include "KLineFrame.h"

#include "Zov/J2534/DiagAnswer.h"
#include "Zov/J2534/PassThruPieces.h"
#include "Zov/Platform/Event.h"

#include <algorithm>
#include <chrono>

namespace Zov::Iso15765 {
namespace {

using namespace std::chrono_literals;
using DPduClock = std::chrono::steady_clock;

// The API times the answer itself (its P2 is the request's time-out) and reports a more telling
// error; this wait is the bound for an API that never reports at all.
constexpr auto kDPduAnswerMargin = 500ms;
constexpr auto kDPduUnboundedRequestWait = 10s;  // a request that came without a time-out
// How often a waiting transaction looks at the caller's retrigger event.
constexpr auto kDPduRetriggerPoll = 10ms;

constexpr uint32_t kDPduErrorLostComm = 262;

}  // namespace

uint32_t DPduApi::Transact(int link, const HandleConfig& config, const uint8_t* request, uint32_t length,
                           std::vector<uint8_t>& answer, Platform::Event* retrigger, uint32_t timeoutMs) {
    if (link < 0) return kInvalidConfigCall;  // not configured
    // The header the API builds itself: the identifier and, with extended addressing, the address.
    const uint32_t header = iso14230_ ? 0 : config.extendedAddressing ? 5 : 4;
    if (length <= header) return kInvalidSize;
    {
        std::scoped_lock both(links_[0].lock, links_[1].lock);
        bool due;
        {
            std::lock_guard lock(signalLock_);
            due = reinitDue_;
        }
        if (due)
            if (uint32_t r = Reinitialise(retrigger)) return r;
    }
    DPduLink& l = links_[size_t(link)];
    std::lock_guard linkLock(l.lock);
    if (!l.created) return kDPduLostComm;
    if (timeoutMs != l.p2TimeoutMs) {
        if (!SetParam(l, "CP_P2Max", uint32_t(std::min<uint64_t>(uint64_t(timeoutMs) * 1000, UINT32_MAX))) || !RunPrimitive(l, pdu::kUpdateParam, 1)) return kDPduConfig;
        l.p2TimeoutMs = timeoutMs;
    }
    std::vector<uint8_t> data(request + header, request + length);
    const uint8_t service = data[0];
    uint8_t positiveMask[1] = {0xFF}, positive[1] = {Zov::J2534::PositiveResponseSid(service)};
    uint8_t negativeMask[2] = {0xFF, 0xFF}, negative[2] = {Zov::J2534::kNegativeResponseSid, service};
    pdu::PDU_EXP_RESP_DATA expected[2] = {{pdu::kExpectPositive, 1, 1, positiveMask, positive, 0, nullptr},
                                          {pdu::kExpectNegative, 2, 2, negativeMask, negative, 0, nullptr}};
    pdu::PDU_COP_CTRL_DATA control{0, config.receiveOnly ? 0 : 1, 1, 0, {0, nullptr}, 2, expected};

    uint64_t results, errors, statuses;
    {
        std::lock_guard lock(signalLock_);
        results = l.results;
        errors = l.errors;
        statuses = l.statuses;
    }
    // The retrigger event as the request finds it (see the wait below), looked at before the
    // primitive starts: a caller that gives up while it starts is heard, not taken for a set
    // left from before.
    bool retriggerOurs = retrigger && retrigger->IsSet();
    pdu::UNUM32 hCop = 0;
    const pdu::T_PDU_ERROR started = fn_.start(hMod_, l.hCll, pdu::kSendRecv, pdu::UNUM32(data.size()), data.data(),
                                               &control, nullptr, &hCop);
    if (started == pdu::kStartFailedLostComm) {
        std::lock_guard lock(signalLock_);
        reinitDue_ = true;
        return kDPduLostComm;
    }
    if (started != pdu::kNoError) return kDPduStart;

    // The answer is awaited within the time-out. The caller sets the retrigger event when it gives
    // up; a set seen at the start, or one this wait made itself, is the caller's to consume and
    // counts only once it has been seen clear.
    const auto bound = (timeoutMs ? std::chrono::milliseconds(timeoutMs) : kDPduUnboundedRequestWait) + kDPduAnswerMargin;
    auto deadline = DPduClock::now() + bound;
    std::unique_lock lock(signalLock_);
    for (;;) {
        if (l.results != results) {
            results = l.results;
            if (l.resultCop == hCop || l.resultCop == 0) {
                const std::vector<uint8_t>& r = l.result;  // the answer, then its time stamp
                const Zov::J2534::DiagAnswer classified =
                    Zov::J2534::ClassifyAnswer(r.data(), r.size() >= 4 ? r.size() - 4 : 0);
                const bool isNegative = classified.StartsNegative();
                // With the API's own pending handling on, a pending answer for the request that it
                // hands on is not the end (on CAN; on K-Line it is): the caller is told the ECU
                // still works and the wait starts anew, without a bound.
                if (!iso14230_ && classified.PendingFor(service)) {
                    if (retrigger) retrigger->Set();
                    retriggerOurs = true;
                    deadline = DPduClock::now() + bound;
                    continue;
                }
                answer = r;
                return isNegative ? kNegResponse : 0;
            }
        }
        if (l.errors != errors && (l.errorCop == hCop || l.errorCop == 0))
            return reinitDue_ ? kDPduLostComm : MapDPduLinkError(l.errorCode);
        errors = l.errors;
        if (l.statuses != statuses) return kDPduLostComm;
        bool cancelled = false;
        if (retrigger) {
            const bool set = retrigger->IsSet();
            cancelled = set && !retriggerOurs;
            if (!set) retriggerOurs = false;
        }
        if (cancelled || DPduClock::now() >= deadline) break;
        signal_.wait_until(lock, std::min(deadline, DPduClock::now() + kDPduRetriggerPoll));
    }
    // No answer: the primitive is withdrawn so that its late answer cannot reach a later request.
    l.cancelledCop = hCop;
    lock.unlock();
    fn_.cancel(hMod_, l.hCll, hCop);
    return kTimeout;
}

void DPduApi::TakeItem(DPduLink& link, const pdu::PDU_EVENT_ITEM& item) {
    switch (item.ItemType) {
        case pdu::kItemResult: {
            const auto* r = static_cast<const pdu::PDU_RESULT_DATA*>(item.pData);
            if (!r) return;
            link.result.assign(r->pDataBytes, r->pDataBytes + (r->pDataBytes ? r->NumDataBytes : 0));
            // 100 us units that keep counting when the API's microsecond count wraps.
            if (item.Timestamp < lastStamp_) ++stampWraps_;
            lastStamp_ = item.Timestamp;
            const uint32_t stamp = item.Timestamp / 100 + 42949672u * stampWraps_;
            Zov::J2534::Pieces::AppendTimeStamp(link.result, stamp);
            link.resultCop = item.hCop;
            ++link.results;
            return;
        }
        case pdu::kItemStatus: {
            if (!item.pData) return;
            const uint32_t status = *static_cast<const uint32_t*>(item.pData);
            if (status != pdu::kPrimitiveFinished && status != pdu::kPrimitiveCancelled && status != pdu::kLinkOffline &&
                status != pdu::kLinkCommStarted && status != pdu::kModuleNotAvailable)
                return;
            ++link.confirmations;
            const bool lost = (status == pdu::kPrimitiveCancelled && (item.hCop == 0 || item.hCop != link.cancelledCop)) ||
                              status == pdu::kLinkOffline || status == pdu::kModuleNotAvailable;
            if (lost) {
                reinitDue_ = true;
                ++link.statuses;
            }
            return;
        }
        case pdu::kItemError: {
            const auto* e = static_cast<const pdu::PDU_ERROR_DATA*>(item.pData);
            if (!e) return;
            if (e->ErrorCodeId == kDPduErrorLostComm) reinitDue_ = true;
            link.errorCode = e->ErrorCodeId;
            link.errorCop = item.hCop;
            ++link.errors;
            return;
        }
        default: return;
    }
}

void DPduApi::OnEvent(pdu::UNUM32 hCll, void* cllTag) {
    const uintptr_t tag = reinterpret_cast<uintptr_t>(cllTag);
    if (tag < 1 || tag > links_.size()) return;
    DPduLink& link = links_[tag - 1];
    // The API calls only while it is constructed, and its destruction waits for the call.
    for (;;) {
        pdu::PDU_EVENT_ITEM* item = nullptr;
        if (fn_.getEvent(hMod_, hCll, &item) != pdu::kNoError || !item) break;
        {
            std::lock_guard lock(signalLock_);
            TakeItem(link, *item);
        }
        fn_.destroy(reinterpret_cast<pdu::PDU_ITEM*>(item));
    }
    signal_.notify_all();
}

}  // namespace Zov::Iso15765
