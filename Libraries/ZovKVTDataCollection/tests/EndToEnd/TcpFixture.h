#pragma once
// The fixture of the over-TCP end-to-end tests: a runtime per test and the ECU simulator program.

#include "EndToEnd/EcuProgram.h"
#include "EndToEnd/TcpChain.h"
#include "Zov/TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace EndToEnd {

// Each test program meets its ECUs on a CAN domain of its own and runs the runtime with a
// registry of its own and the sample folders.
class TcpEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    // Starts the simulator program on `table` and waits until the session's requests reach it.
    void StartEcu(const std::string& table, SampleSession& session);

    std::unique_ptr<TcpRuntime> runtime;
    std::unique_ptr<EcuProgram> ecu;

private:
    static inline Zov::TestSupport::TempFolder* s_registry = nullptr;
    static inline std::string s_domain;
};

}  // namespace EndToEnd
