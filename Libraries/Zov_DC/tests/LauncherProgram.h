#pragma once
// The launcher program serving a runtime over loopback TCP at a base port of its own, for the
// client tests that reach a runtime of this machine. It runs in a folder of its own (its output
// and error log there). Ready only once it says it serves: a port found free may be taken by
// another program before the launcher binds it, which then listens there instead, and the
// launcher, refused, starts again at another base port.

#include "FreePorts.h"

#include <Zov/TestSupport/ScriptRun.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace DcTest {

class LauncherProgram {
  public:
    // True once the runtime serves; false when it did not start, or no free base port was had in
    // five tries. A minute for each start at most: a sanitized runtime on a loaded machine takes a
    // while to start.
    bool Ready() {
        for (int attempt = 0; attempt < 5 && !m_serving; ++attempt) {
            // Free now and below the ephemeral range, where no other test's client socket can take it.
            basePort = KVTTest::FreeBasePort();
            if (basePort == 0) return false;
            m_run = std::make_unique<Zov::TestSupport::ScriptRun>(
                ZOV_LAUNCHER_PATH, std::vector<std::string>{"-baseport", std::to_string(basePort), "-customer", "7",
                                                            "-idletime", "300"});
            m_serving = m_run->WaitForOutput("serving on", std::chrono::seconds(60));
            if (!m_serving && m_run->Err().find("the port is in use") == std::string::npos) return false;
        }
        return m_serving;
    }
    // True while the program runs.
    bool Running() { return m_run && m_run->Process().Running(); }
    // What it wrote to its standard error, for a failure's message.
    std::string Errors() const { return m_run ? m_run->Err() : "not started"; }

    int basePort = 0;

  private:
    std::unique_ptr<Zov::TestSupport::ScriptRun> m_run;  // ended (SIGTERM, then SIGKILL) when gone
    bool m_serving = false;
};

}  // namespace DcTest
