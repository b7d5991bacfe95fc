#pragma once
// The whole system as its users run it: clients over loopback TCP, the runtime as the launcher
// hosts it (serving the sample ODX database and project of samples/ from its folders), the real
// bus stack it loads from beside itself, a virtual CAN net and the ECU simulator program.

#include "Runtime/DataClient.h"
#include "Runtime/LoopThread.h"

#include <Zov/KVTDataCollection/Runtime/ZovKVTMain.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace EndToEnd {

using KVTTest::DataClient;
using KVTTest::RuntimeClient;
using KVTTest::ServerMessage;
using namespace Zov::KVT::CommLayer;

// Project ids of the sample (samples/README.md): service n, its request and response nodes.
constexpr int64_t ServiceId(int n) { return 1000000 + 1000 * int64_t(n); }
constexpr int64_t PositiveResponse(int n) { return ServiceId(n) + 200; }
constexpr int64_t NegativeResponse(int n) { return ServiceId(n) + 300; }

// The runtime over TCP on a free block of six loopback ports, started and stopped on a thread
// with a message loop as the launcher's main thread.
class TcpRuntime {
public:
    TcpRuntime();
    ~TcpRuntime();
    TcpRuntime(const TcpRuntime&) = delete;
    TcpRuntime& operator=(const TcpRuntime&) = delete;

    bool Started() const { return m_started; }
    const std::string& StartError() const { return m_error; }
    uint16_t Control() const { return m_base; }
    uint16_t Error() const { return uint16_t(m_base + 1); }
    uint16_t Data() const { return uint16_t(m_base + 3); }
    uint16_t Ping() const { return uint16_t(m_base + 5); }
    // Stops the runtime as the launcher does at its end; whether that stop gave up waiting for a
    // channel thread still running a service (HasLingeringThreads).
    bool Stop();
    // Control sessions open now.
    int Sessions();
    // Engine executions started so far by the session's data connections.
    uint64_t Executions(int64_t session);
    // The session's data connections, in the order they joined: each one's executions so far and
    // whether a channel of priority 5 holds its run now (between two of its executions). Only
    // while none of them can leave: their objects are read after the manager let go of its list.
    struct ChannelState {
        uint64_t executions = 0;
        bool held = false;
    };
    std::vector<ChannelState> Channels(int64_t session);
    // How many data connections the session has, also while they come and go.
    size_t ChannelCount(int64_t session);
    // Pauses the runs of every data connection below priority 4 between their executions, as a
    // channel of priority 5 does around each of its own executions, until ResumeChannels: a run
    // is then held after its current execution whatever the load.
    void PauseChannels();
    void ResumeChannels();

private:
    KVTTest::LoopThread m_host;
    std::unique_ptr<CZovKVTMainSock> m_runtime;
    uint16_t m_base = 0;
    bool m_started = false;
    std::string m_error;
};

// What a client got for one request: the response ids of its 200s in order, the value texts of
// their units by project node id (a field's items in order), its 400s, and whether a 201 ended it.
struct Outcome {
    std::vector<int64_t> responses;
    std::map<int64_t, std::vector<std::u16string>> values;
    std::vector<ErrorMessage> errors;
    bool ended = false;

    // The first value of a node, "<none>" when no unit carried it.
    std::u16string Value(int64_t nodeId) const;
};
Outcome Summarise(const std::vector<ServerMessage>& messages);
// The outcome as text, for failure messages.
std::string Describe(const Outcome& outcome);

// A client session as an application opens one: a control connection that loads the sample
// project (106), the session's error connection (601), which carries the reports of failed
// executions, and a data connection joined to the session (602). With `codeBefore`, the control
// connection first starts the session with that customer code (205), the code the project's ODX
// files are then loaded with.
class SampleSession {
public:
    explicit SampleSession(const TcpRuntime& runtime, std::optional<uint16_t> codeBefore = std::nullopt);
    // Of the runtime on `basePort` of loopback, in this process or another (the launcher's).
    explicit SampleSession(uint16_t basePort, std::optional<uint16_t> codeBefore = std::nullopt);
    SampleSession(const SampleSession&) = delete;
    SampleSession& operator=(const SampleSession&) = delete;

    bool Ready() const { return m_failure.empty(); }
    const std::string& Failure() const { return m_failure; }
    int64_t Id() const { return m_session; }

    // Sends one 100 with one 109 (execute and deliver); Execute also reads up to its 201 and,
    // when that delivered nothing, the error report of the failed execution.
    bool Send(int64_t serviceId, std::vector<DataMessage> data = {}, int64_t repeatCount = 1, int64_t interval = 0);
    Outcome Execute(int64_t serviceId, std::vector<DataMessage> data = {},
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
    DataClient& Data() { return *m_data; }
    RuntimeClient& Control() { return *m_control; }
    // The next error report (400: type, code) on the error connection within the time-out.
    std::optional<ErrorMessage> NextError(std::chrono::milliseconds timeout);
    // Ends the session as a client does (107 on the control connection, answered 604).
    bool Stop();

private:
    std::unique_ptr<RuntimeClient> m_control;
    std::unique_ptr<RuntimeClient> m_errors;
    std::unique_ptr<DataClient> m_data;
    int64_t m_session = 0;
    std::string m_failure;
};

// Whether the ECU answers the session's request for its hardware version (service 3) within 40
// tries: a simulator program answers once it has opened its node on the net.
bool WaitUntilEcuAnswers(SampleSession& session);

// A request data unit: the project node's id and the value's text.
DataMessage Param(int64_t nodeId, const std::u16string& text);

}  // namespace EndToEnd
