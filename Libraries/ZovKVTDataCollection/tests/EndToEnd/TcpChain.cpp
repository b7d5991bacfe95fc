/*
 * Hosts the runtime on a message-loop thread and drives it over loopback TCP as a client would.
 * TcpRuntime hands its calls on the runtime object to that thread and copies the results out
 * through captured locals, so it relies on Run returning only after the lambda has finished.
 * SampleSession opens its control, error and data connections in that order, since the later two
 * join with the session id read from the first. A request then goes out on the data connection,
 * and its messages are folded into an Outcome that tests compare or print.
 */
#include "EndToEnd/TcpChain.h"

#include "Runtime/FreePorts.h"

#include <Zov/KVTDataCollection/Runtime/ZovKVTDataConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTLogicalChannel.h>

#include <Zov/KVT/CommLayer/RuntimePorts.h>
#include <Zov/Platform/Text.h>

#include <sstream>

namespace EndToEnd {

using namespace std::chrono_literals;

TcpRuntime::TcpRuntime() {
    m_base = KVTTest::FreeBasePort();
    // Without a base port the runtime object is never created. The other methods dereference it
    // unchecked, so Started() has to hold before they are called.
    if (m_base == 0) {
        m_error = "no free ports";
        return;
    }
    m_host.Run([&] {
        m_runtime = std::make_unique<CZovKVTMainSock>();
        m_started = m_runtime->fn_StartDataCollection(m_base, -1, u"", -1) == CZovKVTMain::kStarted;
        m_error = m_runtime->GetStartError();
    });
}

TcpRuntime::~TcpRuntime() {
    // Destroyed on the thread that created it; left to the member destructor, it would go on the
    // caller's thread instead.
    m_host.Run([&] { m_runtime.reset(); });
}

bool TcpRuntime::Stop() {
    bool lingering = false;
    m_host.Run([&] {
        m_runtime->fn_StopDataCollection();
        // Read after the stop and in the same turn on the host thread. The runtime object outlives
        // the stop, so it can still be asked.
        lingering = m_runtime->HasLingeringThreads();
    });
    return lingering;
}

int TcpRuntime::Sessions() {
    int count = 0;
    m_host.Run([&] { count = m_runtime->GetConnectionCount(); });
    return count;
}

uint64_t TcpRuntime::Executions(int64_t session) {
    uint64_t count = 0;
    m_host.Run([&] {
        // No manager, or no session channels, gives 0. Connections that are not logical channels
        // are skipped by the cast.
        if (CZovKVTDataConnectionManager* data = m_runtime->GetDataConnectionManager())
            for (CZovKVTCommBase* connection : data->GetSessionChannels(session))
                if (auto* channel = dynamic_cast<CZovKVTLogicalChannel*>(connection))
                    count += channel->GetExecutionCount();
    });
    return count;
}

std::vector<TcpRuntime::ChannelState> TcpRuntime::Channels(int64_t session) {
    std::vector<ChannelState> channels;
    m_host.Run([&] {
        if (CZovKVTDataConnectionManager* data = m_runtime->GetDataConnectionManager())
            for (CZovKVTCommBase* connection : data->GetSessionChannels(session))
                if (auto* channel = dynamic_cast<CZovKVTLogicalChannel*>(connection))
                    channels.push_back({channel->GetExecutionCount(), channel->IsHeldByPause()});
    });
    return channels;
}

size_t TcpRuntime::ChannelCount(int64_t session) {
    size_t count = 0;
    m_host.Run([&] {
        // Counts every connection in the list without casting or touching the objects, so it can
        // exceed the size of Channels() if some are not logical channels.
        if (CZovKVTDataConnectionManager* data = m_runtime->GetDataConnectionManager())
            count = data->GetSessionChannels(session).size();
    });
    return count;
}

void TcpRuntime::PauseChannels() {
    m_host.Run([&] {
        if (CZovKVTDataConnectionManager* data = m_runtime->GetDataConnectionManager()) data->SuspendAllChannels();
    });
}

void TcpRuntime::ResumeChannels() {
    m_host.Run([&] {
        if (CZovKVTDataConnectionManager* data = m_runtime->GetDataConnectionManager()) data->ResumeAllChannels();
    });
}

namespace {

// Depth first: a response's own units come before those of its children, and a node id met again
// appends to the same list, which keeps a field's items in order.
void AddValues(const StdResponseMessage& response, Outcome& outcome) {
    for (const DataMessageUnit& unit : response.units) outcome.values[unit.value].push_back(KVTTest::TextOf(unit.bytes));
    for (const StdResponseMessage& child : response.children) AddValues(child, outcome);
}

DataMessage Text(const std::u16string& text) {
    DataMessage item;
    for (char16_t c : text) {
        // Low byte first, with no terminator: 'D' (0x0044) becomes 44 00.
        item.bytes.push_back(uint8_t(c & 0xFF));
        item.bytes.push_back(uint8_t(c >> 8));
    }
    return item;
}

}  // namespace

std::u16string Outcome::Value(int64_t nodeId) const {
    const auto found = values.find(nodeId);
    return found == values.end() || found->second.empty() ? u"<none>" : found->second.front();
}

Outcome Summarise(const std::vector<ServerMessage>& messages) {
    Outcome outcome;
    for (const ServerMessage& message : messages) {
        if (message.id == MessageId::StdResponse) {
            outcome.responses.push_back(message.response.responseId);
            AddValues(message.response, outcome);
        } else if (message.id == MessageId::Error) {
            outcome.errors.push_back(message.error);
        } else if (message.id == MessageId::EndResponse) {
            outcome.ended = true;
        }
    }
    return outcome;
}

std::string Describe(const Outcome& outcome) {
    std::ostringstream text;
    text << (outcome.ended ? "ended" : "not ended") << ", responses";
    for (const int64_t id : outcome.responses) text << " " << id;
    // The hex setting stays on the stream, so it is switched back to dec before the next error
    // type or node id is printed.
    for (const ErrorMessage& error : outcome.errors)
        text << ", error " << error.errorType << " 0x" << std::hex << error.errorCode << std::dec;
    for (const auto& [node, values] : outcome.values) {
        text << "\n  " << node << ":";
        for (const std::u16string& value : values) text << " '" << Zov::Platform::Narrow(value) << "'";
    }
    return text.str();
}

bool WaitUntilEcuAnswers(SampleSession& session) {
    // A try without a response also waits up to 5 s for an error report inside Execute, which
    // paces the loop while the simulator is still starting.
    for (int attempt = 0; attempt < 40; ++attempt)
        if (session.Execute(ServiceId(3)).responses.size() == 1) return true;
    return false;
}

DataMessage Param(int64_t nodeId, const std::u16string& text) { return KVTTest::ValueUnit(nodeId, text); }

// The control port is the base of the block, so it serves as basePort here.
SampleSession::SampleSession(const TcpRuntime& runtime, std::optional<uint16_t> codeBefore)
    : SampleSession(runtime.Control(), codeBefore) {}

SampleSession::SampleSession(uint16_t basePort, std::optional<uint16_t> codeBefore) {
    m_control = std::make_unique<RuntimeClient>(uint16_t(PortOf(basePort, RuntimePort::Control)));
    // Many sessions opened at once on a loaded machine may wait a while for their greeting
    // (600 with the session id, then 602).
    const auto greeting = m_control->ReadId(30s);
    const auto session = greeting == MessageId::SessionStart ? m_control->ReadLong(30s) : std::nullopt;
    if (!session || m_control->ReadId(30s) != MessageId::DataSessionStart) {
        m_failure = "no session greeting";
        return;
    }
    m_session = *session;
    // Both this request and the project load are answered by PageLoad. The reply must be consumed
    // here, or the load below would take it for its own.
    if (codeBefore && (!m_control->SendIdValue(MessageId::StartDiagSessionEx, *codeBefore) ||
                       m_control->ReadId(30s) != MessageId::PageLoad)) {
        m_failure = "the session did not start with its customer code";
        return;
    }
    StartDiagMessage load;
    load.count = 1;
    load.data.push_back(Text(u"DemoEcu.dcp"));
    if (!m_control->Send(Encode(kClientToServer, load)) || m_control->ReadId(30s) != MessageId::PageLoad) {
        m_failure = "the sample project did not load";
        return;
    }
    m_errors = std::make_unique<RuntimeClient>(uint16_t(PortOf(basePort, RuntimePort::Error)));
    if (!m_errors->SendIdValue(MessageId::ErrorSessionStart, m_session) ||
        m_errors->ReadId(30s) != MessageId::DataSessionStart) {
        m_failure = "the error connection did not join";
        return;
    }
    // Created last, so after any earlier failure m_data is still null; Send and Execute need
    // Ready() first.
    m_data = std::make_unique<DataClient>(uint16_t(PortOf(basePort, RuntimePort::Data)));
    if (!m_data->Join(m_session)) m_failure = "the data connection did not join";
}

bool SampleSession::Send(int64_t serviceId, std::vector<DataMessage> data, int64_t repeatCount, int64_t interval) {
    StdServiceExMessage unit = KVTTest::ServiceUnit(serviceId, 0x04, repeatCount, interval);
    for (DataMessage& item : data) KVTTest::AddData(unit, std::move(item));
    return m_data->Send({unit});
}

Outcome SampleSession::Execute(int64_t serviceId, std::vector<DataMessage> data, std::chrono::milliseconds timeout) {
    // A failed send gives an empty outcome: not ended, no responses, no errors.
    if (!Send(serviceId, std::move(data))) return {};
    Outcome outcome = Summarise(m_data->UntilEnd(timeout));
    // A failed execution is reported on the error connection before its (empty) delivery.
    const auto wait = outcome.responses.empty() ? std::chrono::milliseconds(5000) : std::chrono::milliseconds(0);
    // Adds at most one report. With a response present the wait is 0 ms, so the successful case is
    // not slowed down.
    if (auto error = NextError(wait)) outcome.errors.push_back(*error);
    return outcome;
}

std::optional<ErrorMessage> SampleSession::NextError(std::chrono::milliseconds timeout) {
    if (timeout.count() == 0 && m_errors->Silent(timeout)) return std::nullopt;
    if (m_errors->ReadId(timeout) != MessageId::Error) return std::nullopt;
    // Type precedes code on the wire, so the two reads must stay in this order.
    const auto type = m_errors->ReadLong();
    const auto code = m_errors->ReadLong();
    if (!type || !code) return std::nullopt;
    return ErrorMessage{*type, *code};
}

bool SampleSession::Stop() {
    return m_control->SendIdOnly(MessageId::StopDiag) && m_control->ReadId() == MessageId::SessionStop;
}

}  // namespace EndToEnd
