#pragma once
// A script run as a user runs it from a shell, in a fresh folder of its own, its standard output
// and error in the files "out.txt" and "err.txt" there: started when made, ended (SIGTERM, then
// SIGKILL) when gone. For test programs (GoogleTest) that link ZovPlatform.

#include "Zov/TestSupport/TempFolder.h"

#include <Zov/Platform/Process.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace Zov::TestSupport {

class ScriptRun {
  public:
    // `files` (a name relative to the folder, and the text) are written there before the start;
    // `settings` ("NAME=value") are set for the script alone.
    ScriptRun(const std::string& script, const std::vector<std::string>& args,
              const std::vector<std::pair<std::string, std::string>>& files = {},
              const std::vector<std::string>& settings = {}) {
        for (const auto& [name, text] : files) m_folder.Write(name, text);
        std::string command = "exec";
        if (!settings.empty()) command += " env";
        for (const auto& setting : settings) command += " '" + setting + "'";
        command += " '" + script + "'";
        for (const auto& arg : args) command += " '" + arg + "'";
        command += " >out.txt 2>err.txt";
        std::error_code error;
        m_process = Zov::Platform::ChildProcess::Start("/bin/sh", {"-c", command}, m_folder.Path().string(), error);
        EXPECT_NE(m_process, nullptr) << error.message();
    }
    ~ScriptRun() {
        using namespace std::chrono_literals;
        if (m_process && m_process->Running()) {
            m_process->Kill(SIGTERM);
            if (!m_process->Wait(20s)) m_process->Kill(SIGKILL);
            m_process->Wait(5s);
        }
    }
    ScriptRun(const ScriptRun&) = delete;
    ScriptRun& operator=(const ScriptRun&) = delete;

    Zov::Platform::ChildProcess& Process() { return *m_process; }
    std::string Out() const { return m_folder.Read("out.txt"); }
    std::string Err() const { return m_folder.Read("err.txt"); }
    // Waits (up to `bound`) until the standard output holds `text`, while the script runs. The
    // bound only ends the wait for a script that hangs: on a loaded machine the sanitized programs
    // a script starts may take many seconds each.
    bool WaitForOutput(const std::string& text, std::chrono::seconds bound = std::chrono::seconds(120)) {
        return WaitFor("out.txt", text, bound);
    }
    // The same for the standard error.
    bool WaitForError(const std::string& text, std::chrono::seconds bound = std::chrono::seconds(120)) {
        return WaitFor("err.txt", text, bound);
    }

  private:
    bool WaitFor(const char* file, const std::string& text, std::chrono::seconds bound) {
        using namespace std::chrono_literals;
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (m_process && std::chrono::steady_clock::now() < deadline) {
            if (m_folder.Read(file).find(text) != std::string::npos) return true;
            if (!m_process->Running()) return false;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    const TempFolder m_folder{"zovrun"};
    std::unique_ptr<Zov::Platform::ChildProcess> m_process;
};

}  // namespace Zov::TestSupport
