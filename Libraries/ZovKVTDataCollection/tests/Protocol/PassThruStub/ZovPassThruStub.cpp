// Scripted stand-in of the pass-through library, built only for the tests (see
// ZovPassThruStubControl.h). Built twice: complete, and without PassThruWriteMsgsLarge.

#include "ZovPassThruStubControl.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>

// Answers the C entry points of the pass-through interface from one shared object that records
// each call. A test queues results and messages through the control interface, lets the code under
// test call the entry points, then reads the record back. An entry point first records its call,
// then returns a queued result if there is one, and only after that checks its arguments and
// changes the small model of open channels, filters and waiting messages. Each public method holds
// the same mutex for its whole run, so record, script and model stay in step.
#define ZOV_STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Fills the fields that the entry points share. inputNull and flowControlNull keep their default
// of true, so Ioctl and StartFilter set them before they record the call.
ZovStubCall MakeCall(std::string function, uint32_t channelId = 0, uint32_t arg1 = 0, uint32_t arg2 = 0) {
    ZovStubCall call;
    call.function = std::move(function);
    call.channelId = channelId;
    call.arg1 = arg1;
    call.arg2 = arg2;
    return call;
}

class Stub final : public IZovPassThruStub {
public:
    // Both id counters go back to 1, so the first channel and the first filter of a test get id 1
    // whatever ran before it.
    void Reset() override {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
        m_results.clear();
        m_reads.clear();
        m_channels.clear();
        m_filters.clear();
        m_captures.clear();
        m_nextChannel = 1;
        m_nextFilter = 1;
    }
    // Returns a copy made under the lock, so the caller can walk it while further calls are being
    // recorded.
    std::vector<ZovStubCall> Calls() const override {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // The key has to equal the name an entry point passes on, letter for letter. A misspelled name
    // is accepted here, but its result is never handed out.
    void QueueResult(const std::string& function, uint32_t result) override {
        std::lock_guard lock(m_mutex);
        m_results[function].push_back(result);
    }
    void QueueReadMessage(const PASSTHRU_MSG& msg) override {
        std::lock_guard lock(m_mutex);
        // Messages and failures share one queue, which keeps their order relative to each other.
        m_reads.push_back({msg, 0, false});
    }
    void QueueReadFailure(uint32_t result) override {
        std::lock_guard lock(m_mutex);
        m_reads.push_back({PASSTHRU_MSG{}, result, true});
    }
    std::vector<uint32_t> OpenChannels() const override {
        std::lock_guard lock(m_mutex);
        return {m_channels.begin(), m_channels.end()};
    }
    std::map<uint32_t, uint32_t> ActiveFilters() const override {
        std::lock_guard lock(m_mutex);
        return m_filters;
    }

    void CaptureIoctlInput(uint32_t ioctlId, IoctlCapture capture) override {
        std::lock_guard lock(m_mutex);
        m_captures[ioctlId] = std::move(capture);
    }

    uint32_t Connect(uint32_t protocolId, uint32_t flags, uint32_t* channelId) {
        std::lock_guard lock(m_mutex);
        Record(MakeCall("PassThruConnect", 0, protocolId, flags));
        // A scripted result ends the call before the model changes. Even a scripted 0 opens no
        // channel and leaves *channelId unwritten.
        if (uint32_t r; Scripted("PassThruConnect", r)) return r;
        if (!channelId) return ZOV_PASSTHRU_ERR_NULL_PARAMETER;
        *channelId = m_nextChannel++;
        m_channels.insert(*channelId);
        return 0;
    }
    uint32_t Disconnect(uint32_t channelId) {
        std::lock_guard lock(m_mutex);
        Record(MakeCall("PassThruDisconnect", channelId));
        if (uint32_t r; Scripted("PassThruDisconnect", r)) return r;
        // erase returns the number of ids removed, so 0 means the channel was never opened or is
        // already closed.
        if (!m_channels.erase(channelId)) return ZOV_PASSTHRU_ERR_INVALID_CHANNEL_ID;
        // The filters of a channel end with it. Otherwise ActiveFilters would still list them for
        // a closed channel.
        std::erase_if(m_filters, [channelId](const auto& f) { return f.second == channelId; });
        return 0;
    }
    uint32_t Read(uint32_t channelId, PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeout) {
        std::lock_guard lock(m_mutex);
        // *count is recorded as the caller's wish here, because further down it is overwritten
        // with the number of messages delivered.
        Record(MakeCall("PassThruReadMsgs", channelId, count ? *count : 0, timeout));
        if (uint32_t r; Scripted("PassThruReadMsgs", r)) return r;
        if (!msgs || !count) return ZOV_PASSTHRU_ERR_NULL_PARAMETER;
        if (!m_channels.count(channelId)) return ZOV_PASSTHRU_ERR_INVALID_CHANNEL_ID;
        uint32_t n = 0;
        // A queued failure ends the batch and waits for a read of its own. With M1, M2, failure 5,
        // M3 queued and *count 10 each time, the reads give M1 and M2 (count 2), then 5 (count 0),
        // then M3 (count 1), then ERR_BUFFER_EMPTY.
        while (n < *count && !m_reads.empty() && !m_reads.front().noMessage) {
            msgs[n++] = m_reads.front().msg;
            m_reads.pop_front();
        }
        if (n == 0 && !m_reads.empty()) {
            // A result in its turn: this read returns it and no message.
            const uint32_t failure = m_reads.front().failure;
            m_reads.pop_front();
            *count = 0;
            return failure;
        }
        *count = n;
        // The time-out is only recorded. An empty queue answers at once, so tests do not wait.
        return n ? 0 : ZOV_PASSTHRU_ERR_BUFFER_EMPTY;
    }
    // Serves both write entry points. The name keeps their records and their queued results apart.
    uint32_t Write(const char* name, uint32_t channelId, PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeout) {
        std::lock_guard lock(m_mutex);
        ZovStubCall call = MakeCall(name, channelId, count ? *count : 0, timeout);
        // The messages are copied during the call because the array belongs to the caller, who may
        // reuse it afterwards.
        if (msgs && count) call.messages.assign(msgs, msgs + *count);
        Record(std::move(call));
        if (uint32_t r; Scripted(name, r)) return r;
        if (!msgs || !count) return ZOV_PASSTHRU_ERR_NULL_PARAMETER;
        return m_channels.count(channelId) ? 0 : ZOV_PASSTHRU_ERR_INVALID_CHANNEL_ID;
    }
    uint32_t StartFilter(const char* name, uint32_t channelId, uint32_t type, PASSTHRU_MSG* mask,
                         PASSTHRU_MSG* pattern, PASSTHRU_MSG* flow, uint32_t* filterId) {
        std::lock_guard lock(m_mutex);
        ZovStubCall call = MakeCall(name, channelId, type);
        // With both given, the mask is entry 0 and the pattern entry 1. A null one is left out,
        // not replaced by an empty message.
        if (mask) call.messages.push_back(*mask);
        if (pattern) call.messages.push_back(*pattern);
        // Of the flow-control message only its absence is noted, its content is not kept.
        call.flowControlNull = flow == nullptr;
        Record(std::move(call));
        if (uint32_t r; Scripted(name, r)) return r;
        if (!mask || !pattern || !filterId) return ZOV_PASSTHRU_ERR_NULL_PARAMETER;
        if (!m_channels.count(channelId)) return ZOV_PASSTHRU_ERR_INVALID_CHANNEL_ID;
        *filterId = m_nextFilter++;
        m_filters[*filterId] = channelId;
        return 0;
    }
    uint32_t StopFilter(uint32_t channelId, uint32_t filterId) {
        std::lock_guard lock(m_mutex);
        Record(MakeCall("PassThruStopMsgFilter", channelId, filterId));
        if (uint32_t r; Scripted("PassThruStopMsgFilter", r)) return r;
        const auto it = m_filters.find(filterId);
        // A filter can be stopped only through its own channel: one started on channel 1 is
        // refused for channel 2 and stays active.
        if (it == m_filters.end() || it->second != channelId) return ZOV_PASSTHRU_ERR_FAILED;
        m_filters.erase(it);
        return 0;
    }
    uint32_t Ioctl(uint32_t channelId, uint32_t ioctlId, void* input) {
        std::lock_guard lock(m_mutex);
        ZovStubCall call = MakeCall("PassThruIoctl", channelId, ioctlId);
        call.inputNull = input == nullptr;
        if (input) {
            const auto* bytes = static_cast<const uint8_t*>(input);
            // Stays 0 for an id without a size rule below. Such a call is recorded with inputNull
            // false and, unless a capture is set, an empty input.
            size_t size = 0;
            const auto capture = m_captures.find(ioctlId);
            if (ioctlId == ZOV_PASSTHRU_IOCTL_SET_PROTOCOL_LIBRARY)
                size = std::strlen(static_cast<const char*>(input)) + 1;
            else if (ioctlId == ZOV_PASSTHRU_IOCTL_SET_NET_BAUDRATE)
                size = 8;
            else if (ioctlId == ZOV_PASSTHRU_IOCTL_RAW_CAN_FILTER_CONFIG)
                size = 32;
            // A capture set by the test takes precedence over the sizes above. It runs while the
            // mutex is held, so it must not call back into the stub.
            if (capture != m_captures.end())
                call.input = capture->second(input);
            else
                call.input.assign(bytes, bytes + size);
        }
        Record(std::move(call));
        // A scripted answer also skips the two clearing commands below, so filters and queued
        // messages survive it.
        if (uint32_t r; Scripted("PassThruIoctl", r)) return r;
        if (!m_channels.count(channelId)) return ZOV_PASSTHRU_ERR_INVALID_CHANNEL_ID;
        if (ioctlId == ZOV_PASSTHRU_IOCTL_CLEAR_MSG_FILTERS)
            std::erase_if(m_filters, [channelId](const auto& f) { return f.second == channelId; });
        // Drops queued failures as well as messages. If the code under test clears the buffer, a
        // test has to queue its messages after that point.
        if (ioctlId == ZOV_PASSTHRU_IOCTL_CLEAR_RX_BUFFER) m_reads.clear();
        return 0;
    }
    // For entry points without a model: the call is recorded by name alone and succeeds unless a
    // result is queued.
    uint32_t Other(const char* name) {
        std::lock_guard lock(m_mutex);
        Record(MakeCall(name));
        if (uint32_t r; Scripted(name, r)) return r;
        return 0;
    }

private:
    // Record and Scripted take no lock. The caller must already hold m_mutex, which cannot be
    // locked twice by one thread.
    void Record(ZovStubCall call) { m_calls.push_back(std::move(call)); }
    // Takes one result per call. The return value says whether there was one, since 0 is itself a
    // valid scripted result. A used-up queue stays in the map, hence the check for empty.
    bool Scripted(const std::string& function, uint32_t& result) {
        auto it = m_results.find(function);
        if (it == m_results.end() || it->second.empty()) return false;
        result = it->second.front();
        it->second.pop_front();
        return true;
    }

    mutable std::mutex m_mutex;
    std::vector<ZovStubCall> m_calls;
    std::map<std::string, std::deque<uint32_t>> m_results;
    struct QueuedRead {
        PASSTHRU_MSG msg;
        uint32_t failure;  // the read's result when it stands in for a message
        bool noMessage;    // the read returns `failure` and no message
    };
    // Not tied to a channel: whichever open channel reads first gets the next entry.
    std::deque<QueuedRead> m_reads;
    std::set<uint32_t> m_channels;
    std::map<uint32_t, uint32_t> m_filters;
    std::map<uint32_t, IoctlCapture> m_captures;
    uint32_t m_nextChannel = 1;
    uint32_t m_nextFilter = 1;
};

// Built on first use and shared by the exported functions, so the control object and the entry
// points see the same state.
Stub& TheStub() {
    static Stub stub;
    return stub;
}

}  // namespace

// The library keeps ownership, and the pointer is good only while the library stays loaded.
ZOV_STUB_EXPORT IZovPassThruStub* ZovPassThruStub_Control() {
    return &TheStub();
}

ZOV_STUB_EXPORT uint32_t PassThruConnect(uint32_t protocolId, uint32_t flags, uint32_t* channelId) {
    return TheStub().Connect(protocolId, flags, channelId);
}
ZOV_STUB_EXPORT uint32_t PassThruDisconnect(uint32_t channelId) {
    return TheStub().Disconnect(channelId);
}
ZOV_STUB_EXPORT uint32_t PassThruReadMsgs(uint32_t channelId, PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeout) {
    return TheStub().Read(channelId, msgs, count, timeout);
}
ZOV_STUB_EXPORT uint32_t PassThruWriteMsgs(uint32_t channelId, PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeout) {
    return TheStub().Write("PassThruWriteMsgs", channelId, msgs, count, timeout);
}
#ifndef ZOV_STUB_WITHOUT_WRITE_LARGE
ZOV_STUB_EXPORT uint32_t PassThruWriteMsgsLarge(uint32_t channelId, PASSTHRU_MSG* msgs, uint32_t* count,
                                                uint32_t timeout) {
    return TheStub().Write("PassThruWriteMsgsLarge", channelId, msgs, count, timeout);
}
#endif
ZOV_STUB_EXPORT uint32_t PassThruStartPeriodicMsg(uint32_t, PASSTHRU_MSG*, uint32_t*, uint32_t) {
    return TheStub().Other("PassThruStartPeriodicMsg");
}
ZOV_STUB_EXPORT uint32_t PassThruStopPeriodicMsg(uint32_t, uint32_t) {
    return TheStub().Other("PassThruStopPeriodicMsg");
}
ZOV_STUB_EXPORT uint32_t PassThruStartMsgFilter(uint32_t channelId, uint32_t type, PASSTHRU_MSG* mask,
                                                PASSTHRU_MSG* pattern, PASSTHRU_MSG* flow, uint32_t* filterId) {
    return TheStub().StartFilter("PassThruStartMsgFilter", channelId, type, mask, pattern, flow, filterId);
}
ZOV_STUB_EXPORT uint32_t PassThruStartMsgFilter_PreConfig(uint32_t channelId, uint32_t type, PASSTHRU_MSG* mask,
                                                          PASSTHRU_MSG* pattern, PASSTHRU_MSG* flow,
                                                          uint32_t* filterId) {
    return TheStub().StartFilter("PassThruStartMsgFilter_PreConfig", channelId, type, mask, pattern, flow, filterId);
}
ZOV_STUB_EXPORT uint32_t PassThruStopMsgFilter(uint32_t channelId, uint32_t filterId) {
    return TheStub().StopFilter(channelId, filterId);
}
ZOV_STUB_EXPORT uint32_t PassThruSetProgrammingVoltage(uint32_t, uint32_t) {
    return TheStub().Other("PassThruSetProgrammingVoltage");
}
ZOV_STUB_EXPORT uint32_t PassThruReadVersion(char*, char*, char*) {
    return TheStub().Other("PassThruReadVersion");
}
ZOV_STUB_EXPORT uint32_t PassThruGetLastError(char*) {
    return TheStub().Other("PassThruGetLastError");
}
// The output pointer is dropped, so a caller's output buffer keeps its old content.
ZOV_STUB_EXPORT uint32_t PassThruIoctl(uint32_t channelId, uint32_t ioctlId, void* input, void*) {
    return TheStub().Ioctl(channelId, ioctlId, input);
}
