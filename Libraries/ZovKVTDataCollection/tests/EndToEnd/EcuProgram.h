#pragma once
// The ECU simulator as its own program (as scripts/run starts it) on the sample's virtual CAN
// net, and a listener on that net that sees what the ECU and the tester send: what the tests of
// an ECU that dies in the middle of an answer, or of a run that must end, need. And a table whose
// answers tell the requests of a run apart.

#include "EndToEnd/SampleProject.h"

#include <Zov/CanDrv/ZovCanDrv.h>
#include <Zov/Platform/Process.h>
#include <Zov/TestSupport/Eventually.h>
#include <Zov/TestSupport/TempFolder.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace EndToEnd {

// A table to put in front of the hardware 1 table: the status reads (22 F1 A0) are answered in
// turn with the supply voltages 11.01 V, 11.02 V, ... (`count` of them), the `missed`-th one
// (1-based) not at all; the reads after them get the table's 12.34 V.
inline std::string StatusReadsInTurn(int count, int missed) {
    std::string table;
    for (int i = 1; i <= count; ++i) {
        char answer[32];
        std::snprintf(answer, sizeof answer, "62F1A0 %04X 03", 1100 + i);
        table += std::string("22F1A0 !uses=1 = ") + (i == missed ? "-" : answer) + "\n";
    }
    return table;
}
// The supply voltage of the i-th of those answers as its response gives it.
inline std::u16string StatusReadValue(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "11.%02d0000", i);
    return std::u16string(text, text + std::strlen(text));
}
// What is wrong with the supply voltages a run of those reads gave, in the order they came, up to
// the first of the table's 12.34 V, when `failures` failed executions were reported: empty when
// the answers came in turn, each once, none but the missed one and one for each further failure
// (an answer too late on a loaded machine) left out.
inline std::string StatusReadsInTurnMismatch(const std::vector<std::u16string>& values, int count, int missed,
                                             size_t failures) {
    std::string seen;
    for (const std::u16string& value : values) seen += " " + std::string(value.begin(), value.end());
    int last = 0;
    size_t left = 0;
    for (const std::u16string& value : values) {
        if (value == u"12.340000") break;
        int i = last + 1;
        while (i <= count && StatusReadValue(i) != value) ++i;
        if (i > count) return "out of turn or twice:" + seen;
        left += size_t(i - last - 1);
        last = i;
    }
    left += size_t(count - last);
    if (last < missed) return "no answer after the missed one:" + seen;
    if (failures == 0) return "the missed answer was not reported:" + seen;
    if (left != failures) return std::to_string(left) + " answers left out, " + std::to_string(failures) +
                                 " failures reported:" + seen;
    return {};
}
// The status read of the sample (22 F1 A0) as its request frame begins.
inline const std::vector<uint8_t>& StatusRead() {
    static const std::vector<uint8_t> request{0x22, 0xF1, 0xA0};
    return request;
}

// ZovEcuSim answering from `table` (written to a file of its own); ended when destroyed,
// whatever happened. `enter`, when given, are the command words it runs under (a namespace to
// enter, such as PrivateShmFolder::EnterCommand(); each replaces itself with the next). Its
// standard output goes to a file of its own, where Ready() looks for its "ready" line.
class EcuProgram {
public:
    explicit EcuProgram(const std::string& table, const std::vector<std::string>& enter = {})
        : m_folder("zov-e2e-ecu") {
        const std::string file = m_folder.Write("ecu.table", table).string();
        // The shell replaces itself with the first word, the process stays the one started here.
        std::vector<std::string> args{"-c", "exec \"$@\" >\"$0\"", (m_folder.Path() / "out.txt").string()};
        args.insert(args.end(), enter.begin(), enter.end());
        args.insert(args.end(), {ZOV_ECU_SIM, file});
        std::error_code ec;
        m_process = Zov::Platform::ChildProcess::Start("/bin/sh", args, "", ec);
        if (!m_process) m_error = ec.message();
    }
    ~EcuProgram() {
        if (m_process && m_process->Running()) {
            m_process->Kill(SIGTERM);
            if (!m_process->Wait(std::chrono::seconds(5))) {
                m_process->Kill(SIGKILL);
                m_process->Wait(std::chrono::seconds(5));
            }
        }
    }
    EcuProgram(const EcuProgram&) = delete;
    EcuProgram& operator=(const EcuProgram&) = delete;

    bool Started() const { return m_process != nullptr; }
    const std::string& Error() const { return m_error; }
    Zov::Platform::ChildProcess* Process() const { return m_process.get(); }
    // True once the program says it is on the net; false when it ended or `timeout` passed first.
    bool Ready(std::chrono::milliseconds timeout) const {
        const auto saidReady = [&] {
            std::ifstream out(m_folder.Path() / "out.txt");
            std::string line;
            while (std::getline(out, line))
                if (line == "ready") return true;
            return false;
        };
        const bool settled = m_process && Zov::TestSupport::Eventually(
                                              [&] { return saidReady() || !m_process->Running(); }, timeout);
        return settled && saidReady();
    }

private:
    Zov::TestSupport::TempFolder m_folder;  // the table's, removed after the program ended
    std::string m_error;
    std::unique_ptr<Zov::Platform::ChildProcess> m_process;
};

// A listener on the sample's net that waits for the ECU to send a kind of frame (or reads every
// frame of the net).
class EcuFrameWatch {
public:
    EcuFrameWatch() {
        if (canOpen(SampleProject::kNet, 0, 0, 0, 0, "EndToEndWatch", "", nullptr, &m_handle) != 0) {
            m_handle = 0;
            return;
        }
        // The sample's net runs at 500 kbit/s; a node at another rate hears nothing.
        canSetBaudrateForce(m_handle, 2);
        canEnableAllIds(m_handle, 1);
        canSetTimeout(m_handle, 0, 50);
    }
    ~EcuFrameWatch() {
        if (m_handle) canClose(m_handle);
    }
    EcuFrameWatch(const EcuFrameWatch&) = delete;
    EcuFrameWatch& operator=(const EcuFrameWatch&) = delete;

    bool Open() const { return m_handle != 0; }
    // True once the ECU (7E8) has sent the first frame of a segmented answer, false after
    // `timeout` without one.
    bool Wait(std::chrono::milliseconds timeout) {
        return WaitFor(timeout, [](const CMSG& frame) { return frame.len > 0 && (frame.data[0] & 0xF0) == 0x10; });
    }
    // The next frame on the net, of any sender; false when none came within 50 ms.
    bool Next(CMSG& frame) {
        int32_t count = 1;
        return canRead(m_handle, &frame, &count) == 0 && count == 1;
    }
    // True once the ECU has answered a request of the service (its positive answer in one frame).
    bool WaitForAnswerTo(uint8_t service, std::chrono::milliseconds timeout) {
        return WaitFor(timeout, [service](const CMSG& frame) {
            return frame.id == 0x7E8 && frame.len >= 2 && frame.data[0] <= 7 && frame.data[1] == uint8_t(service + 0x40);
        });
    }
    // True once the tester (7E0) has sent a request that begins with `request` (in one frame).
    bool WaitForRequest(const std::vector<uint8_t>& request, std::chrono::milliseconds timeout) {
        return WaitFor(timeout, [&request](const CMSG& frame) {
            return frame.id == 0x7E0 && frame.len > request.size() && frame.data[0] <= 7 &&
                   std::equal(request.begin(), request.end(), frame.data + 1);
        });
    }
    // How many answers in one frame that begin with `head` (its service byte and on) the ECU has
    // sent among the frames not read yet, reading them all: once the net is quiet, those of
    // everything run so far.
    int AnswersBeginningWith(const std::vector<uint8_t>& head) { return SingleFramesBeginningWith(0x7E8, head); }
    // How many requests in one frame that begin with `head` (their service byte and on) the
    // tester has sent among the frames not read yet, reading them all. A run's requests are on
    // the net when its execution ends, whenever the ECU answers them.
    int RequestsBeginningWith(const std::vector<uint8_t>& head) { return SingleFramesBeginningWith(0x7E0, head); }
    // True once the ECU has answered "response pending" (7F xx 78).
    bool WaitForPending(std::chrono::milliseconds timeout) {
        return WaitFor(timeout, [](const CMSG& frame) {
            return frame.id == 0x7E8 && frame.len >= 4 && frame.data[0] == 0x03 && frame.data[1] == 0x7F &&
                   frame.data[3] == 0x78;
        });
    }

private:
    int SingleFramesBeginningWith(uint32_t id, const std::vector<uint8_t>& head) {
        int frames = 0;
        CMSG frame{};
        while (Next(frame)) {
            const size_t length = frame.len > 0 ? frame.data[0] : 0;  // a single frame's PCI byte
            if (frame.id == id && length <= 7 && length >= head.size() && size_t(frame.len) > head.size() &&
                std::equal(head.begin(), head.end(), frame.data + 1))
                ++frames;
        }
        return frames;
    }
    template <class Matches>
    bool WaitFor(std::chrono::milliseconds timeout, Matches matches) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            CMSG frame{};
            int32_t count = 1;
            if (canRead(m_handle, &frame, &count) == 0 && count == 1 && matches(frame)) return true;
        }
        return false;
    }

    int32_t m_handle = 0;
};

}  // namespace EndToEnd
