// The bounded waits for the named mutexes of claims with sharing and multi-packet sends, on the
// library's own function, with a few rounds instead of the minute the library waits.

#include "MutexRounds.h"

#include "Zov/Platform/Event.h"
#include "Zov/Platform/NamedSync.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace J1939Test {
namespace {

using Zov::J1939::LockInRounds;
using Zov::J1939::RoundSign;

class J1939MutexRounds : public ::testing::Test {
protected:
    void TearDown() override { Zov::Platform::NamedMutex::Remove(name_); }
    std::unique_ptr<Zov::Platform::NamedMutex> Open() {
        std::error_code ec;
        auto mutex = Zov::Platform::NamedMutex::Open(name_, ec);
        EXPECT_TRUE(mutex) << ec.message();
        return mutex;
    }
    // Holds the mutex on a thread of its own until `release` is set; `held` once it holds it.
    // The holder's mapping outlives the thread, so that a thread ending with the mutex held is
    // found to have ended by the next locker.
    std::thread Holder(std::promise<void>& held, std::shared_future<void> release, bool unlock = true) {
        holderMutex_ = Open();
        return std::thread([this, &held, release, unlock] {
            EXPECT_TRUE(Zov::Platform::Holds(holderMutex_->Lock(std::chrono::seconds(5))));
            held.set_value();
            release.wait();
            if (unlock) holderMutex_->Unlock();
        });
    }

    const std::string name_ = "j1939-rounds-" + std::to_string(getpid());
    std::unique_ptr<Zov::Platform::NamedMutex> holderMutex_;
    Zov::Platform::Event retrigger_{Zov::Platform::Event::ResetMode::Manual};
};

// Held elsewhere for longer than the rounds: given up, the caller told after each round.
TEST_F(J1939MutexRounds, AMutexHeldElsewhereIsGivenUpAfterTheRounds) {
    std::promise<void> held, release;
    std::thread holder = Holder(held, release.get_future().share());
    held.get_future().wait();
    auto mutex = Open();
    for (RoundSign sign : {RoundSign::kAfterTimedOutRounds, RoundSign::kAfterEveryRound}) {
        retrigger_.Reset();
        EXPECT_FALSE(LockInRounds(*mutex, &retrigger_, sign, 3));
        EXPECT_TRUE(retrigger_.IsSet());
    }
    release.set_value();
    holder.join();
    // Let go meanwhile: taken in the first round.
    retrigger_.Reset();
    EXPECT_TRUE(LockInRounds(*mutex, &retrigger_, RoundSign::kAfterTimedOutRounds, 3));
    EXPECT_FALSE(retrigger_.IsSet());
    mutex->Unlock();
    EXPECT_TRUE(LockInRounds(*mutex, &retrigger_, RoundSign::kAfterEveryRound, 3));
    EXPECT_TRUE(retrigger_.IsSet());
    mutex->Unlock();
}

// A holder that ended without letting go hands the mutex on.
TEST_F(J1939MutexRounds, AHolderThatEndedHandsTheMutexOn) {
    std::promise<void> held, release;
    release.set_value();
    std::thread holder = Holder(held, release.get_future().share(), false);
    holder.join();
    auto mutex = Open();
    EXPECT_TRUE(LockInRounds(*mutex, nullptr, RoundSign::kAfterTimedOutRounds, 1));
    mutex->Unlock();
}

}  // namespace
}  // namespace J1939Test
