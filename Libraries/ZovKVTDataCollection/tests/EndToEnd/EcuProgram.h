#pragma once
// The ECU simulator as its own program (as scripts/run starts it) on the sample's virtual CAN
// net, and a listener on that net that sees what the ECU sends: what the tests of an ECU that
// dies in the middle of an answer need.

#include "EndToEnd/SampleProject.h"

#include <Zov/CanDrv/ZovCanDrv.h>
#include <Zov/Platform/Process.h>
#include <Zov/TestSupport/Eventually.h>
#include <Zov/TestSupport/TempFolder.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace EndToEnd {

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
            return frame.len >= 2 && frame.data[0] <= 7 && frame.data[1] == uint8_t(service + 0x40);
        });
    }
    // True once the ECU has answered "response pending" (7F xx 78).
    bool WaitForPending(std::chrono::milliseconds timeout) {
        return WaitFor(timeout, [](const CMSG& frame) {
            return frame.len >= 4 && frame.data[0] == 0x03 && frame.data[1] == 0x7F && frame.data[3] == 0x78;
        });
    }

private:
    template <class Matches>
    bool WaitFor(std::chrono::milliseconds timeout, Matches matches) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            CMSG frame{};
            int32_t count = 1;
            if (canRead(m_handle, &frame, &count) == 0 && count == 1 && frame.id == 0x7E8 && matches(frame)) return true;
        }
        return false;
    }

    int32_t m_handle = 0;
};

}  // namespace EndToEnd
