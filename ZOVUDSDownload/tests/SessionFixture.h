/*
 * Runs session actions against one scripted ECU on the virtual bus. A test sets params_, starts an
 * action with Run, or with RunAsync when it must play the ECU's side meanwhile, and then drains
 * the queued status records with Take.
 */
#pragma once
// Test support: a session on the virtual bus with one scripted ECU, and helpers to run actions
// and take their status records.

#include "ActionParams.h"
#include "ActionRecords.h"
#include "FenrowProtocol.h"
#include "ScriptedEcu.h"

#include "Zov/UdsDownload/ZovUdsDownload.h"

#include <future>

namespace Zov::UdsDownload::Test {

using V = std::vector<uint8_t>;

class SessionTest : public ChannelTest {
  protected:
    void SetUp() override {
        // The base goes first: it selects the private bus and binds the driver that the peer and
        // session_ then use.
        ChannelTest::SetUp();
        peer_ = std::make_unique<ScriptedPeer>(kEcuAddress, kEcuName);
        ecu_ = std::make_unique<ScriptedEcu>(*peer_, kOwnAddress);
        session_ = std::make_unique<CFenrowProtocol>(access_, ShortTimings());
        params_.filterValue = kEcuName;
        params_.ownName = kOwnName;
        params_.ownAddress = kOwnAddress;
    }
    void TearDown() override {
        // session_ uses the driver through access_, so it goes before the base unbinds it; ecu_
        // holds a reference to *peer_ and goes before it.
        session_.reset();
        ChannelTest::TearDown();
        ecu_.reset();
        peer_.reset();
    }
    int32_t Run(uint32_t code, uint32_t timeValue = 0, void* data = nullptr, uint32_t size = 0, uint32_t net = kNet,
                const char16_t* text = nullptr) {
        // Built anew per call, so changes to params_ apply from the next action on.
        const auto p = params_.Bytes();
        return session_->Action(code, text, kBaud, net, timeValue, 45, p.data(), size, data);
    }
    std::future<int32_t> RunAsync(uint32_t code, uint32_t timeValue = 0, void* data = nullptr, uint32_t size = 0,
                                  const char16_t* text = nullptr) {
        // Only the pointers are copied: data and text must outlive the action, and params_ must
        // stay unchanged meanwhile.
        return std::async(std::launch::async, [=, this] { return Run(code, timeValue, data, size, kNet, text); });
    }
    // The next status record, or its result code as a one-byte vector.
    V Take(uint32_t timeoutMs = 0, uint32_t capacity = 64) {
        // Bounds capacity: at most 64.
        uint8_t buffer[64];
        uint32_t size = capacity;
        const int32_t r = session_->TakeStatus(timeoutMs, &size, buffer);
        // Keeps the low 8 bits; callers tell an 8-byte record from a code by size.
        if (r != 0) return {uint8_t(r)};
        return V(buffer, buffer + size);
    }
    static V Record(uint32_t step, uint32_t value) {
        auto r = StatusRecord(step, value);
        return V(r.begin(), r.end());
    }
    void WaitUntilRunning() {
        const auto deadline = Clock::now() + 5s;
        while (!session_->ActionRunning() && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(session_->ActionRunning());
    }

    Params params_;
    std::unique_ptr<ScriptedPeer> peer_;
    std::unique_ptr<ScriptedEcu> ecu_;
    std::unique_ptr<CFenrowProtocol> session_;
};

}  // namespace Zov::UdsDownload::Test
