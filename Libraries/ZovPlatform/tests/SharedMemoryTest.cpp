/*
 * Checks named shared memory, and the named mutexes and events beside it, within one process and
 * between a process and the children it forks. Most tests open an object under a name made for the
 * test, let a second handle, thread or child meet it, then look at the error code, the bytes or
 * whether the name is still there. A child has its own copy of the test's memory, so its verdict
 * comes back only as an exit status. How a holder ends matters throughout: a handle that is
 * destroyed is closed, while one whose process was killed or left by _exit never is.
 */
#include "Zov/Platform/NamedSync.h"
#include "Zov/Platform/SharedMemory.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <new>
#include <vector>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Zov::Platform;
using Zov::Platform::Testing::UniqueName;
using namespace std::chrono_literals;

namespace {


// Runs `body` in a forked child and answers its exit status (the child never returns).
template <class F>
int InChild(F body) {
    pid_t pid = fork();
    // _exit ends the child without running the destructors of the handles it copied from the
    // parent, or the rest of the test program. Handles local to `body` are still closed, because
    // `body` returns first. A failed EXPECT in the child would not reach the parent's results, so
    // bodies answer 0 for success and another small number for each step that went wrong.
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and gives -1; the tests that raise SIGKILL
    // expect exactly that.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(IpcObjectName, MapsNamesUnderOnePrefixAndRefusesBadOnes) {
    EXPECT_EQ(IpcObjectName("shm", "Bus1"), "/zov.shm.Bus1");
    // Both kinds of slash become underscores, so the result keeps only its leading slash and names
    // a single object in one flat folder.
    EXPECT_EQ(IpcObjectName("mtx", "Global\\Iso15765/Table"), "/zov.mtx.Global_Iso15765_Table");
    // An empty result is the refusal: for an empty name, for a control character such as the line
    // feed below, and for a name of 201 characters.
    EXPECT_EQ(IpcObjectName("evt", ""), "");
    EXPECT_EQ(IpcObjectName("evt", std::string("a\nb")), "");
    EXPECT_EQ(IpcObjectName("evt", std::string(201, 'x')), "");
}

TEST(SharedMemory, CreatorInitialisesOthersAttachAndLastCloseUnlinks) {
    const std::string name = UniqueName("shm");
    std::error_code ec;
    int initCalls = 0;
    // Counts its runs, so that the second open can be shown to attach without initialising again,
    // and fills the whole payload so that its last byte can be checked.
    auto init = [&](void* p, size_t size) {
        ++initCalls;
        std::memset(p, 0xAB, size);
        return true;
    };
    auto a = SharedMemory::Open(name, 64, SharedMemory::Mode::OpenOrCreate, init, ec);
    ASSERT_TRUE(a) << ec.message();
    EXPECT_TRUE(a->Created());
    auto b = SharedMemory::Open(name, 64, SharedMemory::Mode::OpenOrCreate, init, ec);
    ASSERT_TRUE(b) << ec.message();
    EXPECT_FALSE(b->Created());
    EXPECT_EQ(initCalls, 1);
    EXPECT_EQ(static_cast<unsigned char*>(b->Data())[63], 0xAB);
    // Written through one handle and read through the other: both show the same memory, not copies
    // of it.
    static_cast<char*>(a->Data())[0] = 7;
    EXPECT_EQ(static_cast<char*>(b->Data())[0], 7);

    // The name is in use by now. Create insists on making the segment and fails, and an open that
    // asks for 65 bytes of a 64-byte segment is refused rather than given a smaller one.
    EXPECT_FALSE(SharedMemory::Open(name, 64, SharedMemory::Mode::Create, init, ec));
    EXPECT_EQ(ec, std::errc::file_exists);
    EXPECT_FALSE(SharedMemory::Open(name, 65, SharedMemory::Mode::Open, init, ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);

    // The creator has no special part in the lifetime: its close leaves the segment to b. The
    // temporary handle opened next is closed at the end of its statement, and that close must not
    // remove the name either.
    a.reset();
    EXPECT_TRUE(SharedMemory::Open(name, 64, SharedMemory::Mode::Open, {}, ec));  // b still holds it
    b.reset();
    EXPECT_FALSE(SharedMemory::Open(name, 64, SharedMemory::Mode::Open, {}, ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    // The same name now gives a new segment: with no initialiser its bytes are zero, where the old
    // one began with the 7 written above.
    auto fresh = SharedMemory::Open(name, 64, SharedMemory::Mode::OpenOrCreate, {}, ec);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->Created());
    EXPECT_EQ(static_cast<char*>(fresh->Data())[0], 0);
}

TEST(SharedMemory, RefusesBadArgumentsAndFailedInitialisation) {
    std::error_code ec;
    EXPECT_FALSE(SharedMemory::Open("", 16, SharedMemory::Mode::OpenOrCreate, {}, ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
    EXPECT_FALSE(SharedMemory::Open(UniqueName("zero"), 0, SharedMemory::Mode::OpenOrCreate, {}, ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
    const std::string name = UniqueName("badinit");
    // An initialiser that answers false makes the whole open fail, and the half-prepared segment
    // must go with it, or the next opener would attach to it.
    EXPECT_FALSE(SharedMemory::Open(name, 16, SharedMemory::Mode::OpenOrCreate, [](void*, size_t) { return false; }, ec));
    EXPECT_FALSE(SharedMemory::Open(name, 16, SharedMemory::Mode::Open, {}, ec));  // nothing left behind
}

TEST(SharedMemory, APersistentSegmentOutlivesItsLastClose) {
    const std::string name = UniqueName("persistent");
    std::error_code ec;
    {
        auto shm = SharedMemory::Open("shm", name, 16, SharedMemory::Mode::Create, {}, ec, 1s,
                                      SharedMemory::Lifetime::Persistent);
        ASSERT_TRUE(shm) << ec.message();
        static_cast<char*>(shm->Data())[3] = 9;
    }
    // The short form of Open finds what the long form made under "shm", so both reach the same
    // object.
    auto again = SharedMemory::Open(name, 16, SharedMemory::Mode::Open, {}, ec);
    ASSERT_TRUE(again) << ec.message();
    EXPECT_EQ(static_cast<char*>(again->Data())[3], 9);
    again.reset();
    // No close removes a persistent segment, this last one included; without the explicit Remove
    // it would stay after the test.
    EXPECT_TRUE(SharedMemory::Remove(name));
    EXPECT_FALSE(SharedMemory::Open(name, 16, SharedMemory::Mode::Open, {}, ec));
}

// A segment kept for the process stays while the process lives, however often it is opened and
// closed meanwhile; once the process has ended it goes with its last holder.
TEST(SharedMemory, ASegmentKeptUntilTheProcessEndsOutlivesItsOtherHolders) {
    const std::string name = UniqueName("kept");
    EXPECT_EQ(InChild([&] {
                  std::error_code e;
                  auto made = SharedMemory::Open(name, 32, SharedMemory::Mode::Create, {}, e);
                  if (!made) return 1;
                  static_cast<char*>(made->Data())[5] = 7;
                  // Takes over the only handle, so `made` no longer holds the segment when the
                  // body returns.
                  SharedMemory::KeepUntilProcessEnds(std::move(made));
                  // Opens and closes at once. Were the kept handle not counted as a holder, this
                  // close would be the last one and would take the segment and its 7 away before
                  // the next open.
                  SharedMemory::Open(name, 32, SharedMemory::Mode::Open, {}, e).reset();
                  auto again = SharedMemory::Open(name, 32, SharedMemory::Mode::Open, {}, e);
                  return again && static_cast<char*>(again->Data())[5] == 7 ? 0 : 2;
              }),
              0);
    std::error_code ec;
    // The child is gone, but its segment is still there to be opened. This handle is then the only
    // live holder, so its close removes the name.
    auto last = SharedMemory::Open(name, 32, SharedMemory::Mode::Open, {}, ec);
    ASSERT_TRUE(last) << ec.message();
    last.reset();
    EXPECT_FALSE(SharedMemory::Open(name, 32, SharedMemory::Mode::Open, {}, ec));
}

TEST(SharedMemory, AnotherProcessSeesTheSameBytes) {
    const std::string name = UniqueName("xproc");
    std::error_code ec;
    auto shm = SharedMemory::Open(name, 4096, SharedMemory::Mode::OpenOrCreate, {}, ec);
    ASSERT_TRUE(shm);
    int rc = InChild([&] {
        std::error_code e;
        auto child = SharedMemory::Open(name, 4096, SharedMemory::Mode::Open, {}, e);
        if (!child) return 1;
        // Six bytes: the five letters and the terminating zero that the string comparison in the
        // parent needs.
        std::memcpy(child->Data(), "hello", 6);
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_STREQ(static_cast<char*>(shm->Data()), "hello");
}

TEST(SharedMemory, ProcessesRacingToOpenSeeOneCreatorAndAnInitialisedSegment) {
    const std::string name = UniqueName("race");
    struct Payload {
        std::atomic<uint32_t> initialisations;
        uint32_t ready;
        std::atomic<uint32_t> attached;
    };
    auto init = [](void* p, size_t) {
        // Zeroes `attached` as well, so an initialisation that ran after a child had counted
        // itself would leave the final count below 8.
        auto* payload = new (p) Payload{};
        payload->initialisations = 1;
        payload->ready = 0xC0FFEE;
        return true;
    };
    std::vector<pid_t> children;
    for (int i = 0; i < 8; ++i) {
        pid_t pid = fork();
        // All eight are started before the first is waited for, so that their opens can overlap.
        if (pid == 0) {
            std::error_code e;
            auto shm = SharedMemory::Open(name, sizeof(Payload), SharedMemory::Mode::OpenOrCreate, init, e);
            if (!shm) _exit(1);
            auto* payload = static_cast<Payload*>(shm->Data());
            // Open must not return before the creator's initialiser is done; a child that attached
            // too early would see another value here and exit with 2.
            if (payload->ready != 0xC0FFEE) _exit(2);
            payload->attached.fetch_add(1);
            _exit(0);  // stays counted: the test removes the name
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::error_code ec;
    // Mode::Open makes nothing, so this succeeds only because the children ended without closing
    // and left the segment behind.
    auto shm = SharedMemory::Open(name, sizeof(Payload), SharedMemory::Mode::Open, {}, ec);
    ASSERT_TRUE(shm) << ec.message();
    auto* payload = static_cast<Payload*>(shm->Data());
    EXPECT_EQ(payload->initialisations.load(), 1u);
    EXPECT_EQ(payload->attached.load(), 8u);
    EXPECT_TRUE(SharedMemory::Remove(name));
}

// Processes that end without closing (killed, or _exit) keep nothing alive: the last live
// participant removes the segment, and one that nobody opens again is removed as abandoned.
TEST(SharedMemory, OnlyLiveProcessesKeepASegment) {
    const std::string shared = UniqueName("killed");
    std::error_code ec;
    auto mine = SharedMemory::Open(shared, 64, SharedMemory::Mode::OpenOrCreate, {}, ec);
    ASSERT_TRUE(mine) << ec.message();
    EXPECT_EQ(InChild([&] {
                  std::error_code e;
                  auto child = SharedMemory::Open(shared, 64, SharedMemory::Mode::Open, {}, e);
                  if (!child) return 1;
                  // SIGKILL leaves no chance to close, so the child's hold stays recorded in the
                  // segment.
                  raise(SIGKILL);
                  return 2;
              }),
              -1);
    // The killed child never gave up its hold, yet this close must count as the last one and
    // unlink the name.
    mine.reset();
    EXPECT_FALSE(SharedMemory::Open(shared, 64, SharedMemory::Mode::Open, {}, ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);

    // Left by processes that are gone: one plain, one persistent, one still held here.
    const std::string prefix = IpcObjectName("shm", UniqueName("left") + ".");
    // These names and the prefix rely on UniqueName giving the same text for "left" each time.
    // They differ only after the dot, so one sweep by prefix meets all three.
    const std::string plain = UniqueName("left") + ".plain";
    const std::string persistent = UniqueName("left") + ".persistent";
    const std::string held = UniqueName("left") + ".held";
    auto holder = SharedMemory::Open(held, 16, SharedMemory::Mode::OpenOrCreate, {}, ec);
    ASSERT_TRUE(holder);
    EXPECT_EQ(InChild([&] {
                  std::error_code e;
                  auto a = SharedMemory::Open(plain, 16, SharedMemory::Mode::Create, {}, e);
                  auto b = SharedMemory::Open("shm", persistent, 16, SharedMemory::Mode::Create, {}, e, 1s,
                                              SharedMemory::Lifetime::Persistent);
                  auto c = SharedMemory::Open(held, 16, SharedMemory::Mode::Open, {}, e);
                  // Leaves from inside the body so that a, b and c are not destroyed. The return
                  // after it is never reached, but it gives the lambda the int result that InChild
                  // passes on.
                  _exit(a && b && c ? 0 : 1);  // closes nothing
                  return 0;
              }),
              0);
    // Within the grace nothing goes; after it, only what nobody holds and that is not persistent.
    EXPECT_EQ(SharedMemory::RemoveAbandoned(3600s, prefix), 0u);
    // Only `plain` is counted: `held` has a live holder in this process, and `persistent` is
    // exempt although its maker has ended.
    EXPECT_EQ(SharedMemory::RemoveAbandoned(0s, prefix), 1u);
    EXPECT_FALSE(SharedMemory::Open(plain, 16, SharedMemory::Mode::Open, {}, ec));
    EXPECT_TRUE(SharedMemory::Open(held, 16, SharedMemory::Mode::Open, {}, ec));
    EXPECT_TRUE(SharedMemory::Open(persistent, 16, SharedMemory::Mode::Open, {}, ec));
    EXPECT_TRUE(SharedMemory::Remove(persistent));
    // The child's unclosed hold on `held` does not count, so this close removes it.
    holder.reset();
    EXPECT_FALSE(SharedMemory::Open(held, 16, SharedMemory::Mode::Open, {}, ec));
}

// The named events of a process killed before it closed them do not pile up.
TEST(NamedEvent, EventsOfDeadProcessesAreRemovedAsAbandoned) {
    const std::string name = UniqueName("deadevt") + ".e";  // no other process's name starts with it
    EXPECT_EQ(InChild([&] {
                  std::error_code e;
                  auto event = NamedEvent::Open(name, false, false, e);
                  if (!event) return 1;
                  raise(SIGKILL);
                  return 2;
              }),
              -1);
    EXPECT_EQ(SharedMemory::RemoveAbandoned(0s, IpcObjectName("evt", name)), 1u);
    std::error_code ec;
    bool created = false;
    // `created` tells a new event from an old one: had the dead process's event survived, this
    // open would have attached to it and left the flag false.
    auto again = NamedEvent::Open(name, false, false, ec, &created);
    ASSERT_TRUE(again);
    EXPECT_TRUE(created);
}

// What an ended process left goes at once, by its exact name, while an event a live process has
// open stays.
TEST(NamedEvent, AnEventGoesAsUnheldOnlyWhenNoLiveProcessHasItOpen) {
    // The first name is the beginning of the second, ".1" and ".10", so a removal that matched by
    // prefix would take both.
    const std::string left = UniqueName("unheld") + ".1", longer = UniqueName("unheld") + ".10",
                      held = UniqueName("unheld") + ".2";
    std::error_code ec;
    auto mine = NamedEvent::Open(held, false, false, ec);
    ASSERT_TRUE(mine);
    EXPECT_EQ(InChild([&] {
                  std::error_code e;
                  auto a = NamedEvent::Open(left, false, false, e);
                  auto b = NamedEvent::Open(longer, false, false, e);
                  auto c = NamedEvent::Open(held, false, false, e);
                  _exit(a && b && c ? 0 : 1);  // closes nothing
                  return 0;
              }),
              0);
    // Looks for the file itself, because opening the event to find out would create it.
    auto exists = [](const std::string& name) { return access(("/dev/shm" + IpcObjectName("evt", name)).c_str(), F_OK) == 0; };
    EXPECT_TRUE(NamedEvent::RemoveUnheld(left));
    EXPECT_FALSE(exists(left));
    EXPECT_TRUE(exists(longer));  // another name: left alone
    // The ended child had this event open too, but `mine` is live, so the answer is false and the
    // event stays.
    EXPECT_FALSE(NamedEvent::RemoveUnheld(held));
    EXPECT_TRUE(exists(held));
    EXPECT_TRUE(NamedEvent::RemoveUnheld(longer));
    EXPECT_FALSE(exists(longer));
    // False also when there is no event of that name.
    EXPECT_FALSE(NamedEvent::RemoveUnheld(UniqueName("unheld") + ".none"));
    mine.reset();  // the last live holder
    EXPECT_FALSE(exists(held));
}

TEST(NamedMutex, ADeadHolderDoesNotBlockTheOthers) {
    const std::string name = UniqueName("mutex");
    std::error_code ec;
    bool created = false;
    auto m = NamedMutex::Open(name, ec, &created);
    ASSERT_TRUE(m) << ec.message();
    EXPECT_TRUE(created);
    int rc = InChild([&] {
        std::error_code e;
        auto child = NamedMutex::Open(name, e);
        if (!child || child->Lock(1s) != LockResult::Acquired) return 1;
        _exit(0);  // dies holding it, its mapping intact
        return 0;
    });
    ASSERT_EQ(rc, 0);
    // Abandoned still means the lock was taken. With the re-entry below it makes two locks, hence
    // the two unlocks.
    EXPECT_EQ(m->Lock(2s), LockResult::Abandoned);
    EXPECT_EQ(m->Lock(0ms), LockResult::Acquired);  // recursive for its owner
    m->Unlock();
    m->Unlock();
    // The abandonment is reported once: after a proper unlock the next lock is an ordinary one.
    EXPECT_EQ(m->Lock(0ms), LockResult::Acquired);
    m->Unlock();
    EXPECT_TRUE(NamedMutex::Remove(name));  // the dead child's attach count keeps it otherwise
}

TEST(NamedMutex, ALiveHolderMakesOthersTimeOut) {
    const std::string name = UniqueName("held");
    std::error_code ec;
    auto m = NamedMutex::Open(name, ec);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->Lock(0ms), LockResult::Acquired);
    int rc = InChild([&] {
        std::error_code e;
        auto child = NamedMutex::Open(name, e);
        if (!child) return 1;
        // The child is a copy of the very thread that holds the mutex, yet it must not pass for
        // the owner and re-enter; if it got the lock it would exit with 2.
        return child->Lock(50ms) == LockResult::TimedOut ? 0 : 2;
    });
    EXPECT_EQ(rc, 0);
    m->Unlock();
}

// Re-entry is the holding thread's alone, through any object of the name; each lock needs its
// unlock. A thread that ends holding the mutex hands it on as abandoned to the next locker, which
// holds it as its own (no later thread takes the ended one's place as holder).
TEST(NamedMutex, OnlyTheHoldingThreadReentersThroughAnyObjectOfTheName) {
    const std::string name = UniqueName("reentry");
    std::error_code ec;
    auto first = NamedMutex::Open(name, ec);
    auto second = NamedMutex::Open(name, ec);
    ASSERT_TRUE(first && second) << ec.message();
    // Joins before it returns, so each step on another thread is over, and that thread has ended,
    // before the next step begins.
    auto fromAnotherThread = [](const std::function<void()>& what) { std::thread(what).join(); };

    ASSERT_EQ(first->Lock(0ms), LockResult::Acquired);
    // Taken through the other object, this adds a second lock to the one the thread already holds,
    // so the mutex is free only after both unlocks.
    EXPECT_EQ(second->Lock(0ms), LockResult::Acquired);
    fromAnotherThread([&] {
        EXPECT_EQ(first->Lock(50ms), LockResult::TimedOut);
        EXPECT_EQ(second->Lock(50ms), LockResult::TimedOut);
        second->Unlock();  // not its own: nothing happens
    });
    first->Unlock();
    fromAnotherThread([&] { EXPECT_EQ(second->Lock(50ms), LockResult::TimedOut) << "one lock is left"; });
    second->Unlock();

    fromAnotherThread([&] { EXPECT_EQ(second->Lock(0ms), LockResult::Acquired); });  // and ends holding it
    // The ended thread locked through `second`, and the abandonment shows through `first`: it
    // belongs to the name, not to the object used.
    EXPECT_EQ(first->Lock(10s), LockResult::Abandoned);
    EXPECT_EQ(second->Lock(0ms), LockResult::Acquired);
    fromAnotherThread([&] { EXPECT_EQ(first->Lock(50ms), LockResult::TimedOut); });
    second->Unlock();
    first->Unlock();
    // Acquired rather than Abandoned: both locks were given back, so nothing is left of the
    // earlier abandonment.
    fromAnotherThread([&] {
        EXPECT_EQ(first->Lock(0ms), LockResult::Acquired);
        first->Unlock();
    });
}

TEST(NamedEvent, AutomaticResetReleasesOneWaitManualResetStaysSet) {
    std::error_code ec;
    auto autoEvent = NamedEvent::Open(UniqueName("auto"), false, false, ec);
    ASSERT_TRUE(autoEvent);
    EXPECT_FALSE(autoEvent->Wait(10ms));
    EXPECT_TRUE(autoEvent->Set());
    // Set lets this wait through without any waiting, and the wait uses the signal up, so the next
    // one times out.
    EXPECT_TRUE(autoEvent->Wait(0ms));
    EXPECT_FALSE(autoEvent->Wait(10ms));

    auto manual = NamedEvent::Open(UniqueName("manual"), true, true, ec);
    ASSERT_TRUE(manual);
    EXPECT_TRUE(manual->ManualReset());
    // The event was made already set, so both waits pass with no Set before them; only Reset ends
    // that.
    EXPECT_TRUE(manual->Wait(0ms));
    EXPECT_TRUE(manual->Wait(0ms));
    manual->Reset();
    EXPECT_FALSE(manual->Wait(10ms));
    // A second opener gets the creator's kind, whatever it asks for.
    auto again = NamedEvent::Open(UniqueName("manual"), false, false, ec);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->ManualReset());
}

TEST(NamedEvent, AnotherProcessWakesAWaiter) {
    const std::string name = UniqueName("wake");
    std::error_code ec;
    auto e = NamedEvent::Open(name, false, false, ec);
    ASSERT_TRUE(e);
    // The child may call Set before or after this thread begins to wait. Either way it wakes,
    // since the event stays set until a wait takes it.
    std::thread waiter([&] { EXPECT_TRUE(e->Wait(10s)); });
    int rc = InChild([&] {
        std::error_code err;
        auto child = NamedEvent::Open(name, false, false, err);
        // The child's handle closes as the body returns; the parent's own handle keeps the event
        // for the waiter.
        return child && child->Set() ? 0 : 1;
    });
    EXPECT_EQ(rc, 0);
    waiter.join();
}
