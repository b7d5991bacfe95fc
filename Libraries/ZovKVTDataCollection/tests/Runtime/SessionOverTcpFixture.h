#pragma once
// A runtime on loopback TCP with a settings registry of the test's own and no ODX or project
// folder, and a control connection whose session has started: where the tests of a session's
// data port and of misbehaving clients begin.

#include "Runtime/RuntimeClient.h"
#include "Runtime/RuntimeHarness.h"
#include "Zov/TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace KVTTest {

class SessionOverTcpFixture : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ZOV_REGISTRY", m_registry.Path().c_str(), 1);
        harness = std::make_unique<RuntimeHarness>();
        control = std::make_unique<RuntimeClient>(harness->Control());
        session = control->ReadSessionGreeting().value_or(0);
        ASSERT_NE(session, 0);
    }
    void TearDown() override {
        control.reset();
        harness.reset();
        unsetenv("ZOV_REGISTRY");
    }

    Zov::TestSupport::TempFolder m_registry{"zovkvtdc-registry"};
    std::unique_ptr<RuntimeHarness> harness;
    std::unique_ptr<RuntimeClient> control;
    int64_t session = 0;
};

}  // namespace KVTTest
