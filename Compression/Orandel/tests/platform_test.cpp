/*
 * Tests the platform layer's events, threads and processor queries through its free functions.
 * Events come from CreateEvent in automatic or manual reset and are owned by UniqueEvent. Waits
 * take a timeout where 0 polls and kInfinite blocks, and answer Signalled, TimedOut or Failed.
 * Threads run a function taking a void* and returning unsigned. Gate shares a manual event and a
 * flag between the test thread and the worker. On Linux, a forked child checks that the process id
 * and usable processor count are read afresh rather than inherited.
 */
#include "Platform.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <thread>
#include <vector>

namespace velmor::platform {
namespace {

// An automatic event is consumed by the wait it releases, so the same zero-timeout poll times out,
// succeeds once after SetEvent, then times out again.
TEST(Events, AutomaticResetReleasesOneWaitThenClears) {
    UniqueEvent event(CreateEvent(EventReset::Automatic));
    ASSERT_TRUE(event);
    EXPECT_EQ(WaitForEvent(event.get(), 0), WaitResult::TimedOut);
    SetEvent(event.get());
    EXPECT_EQ(WaitForEvent(event.get(), 0), WaitResult::Signalled);
    EXPECT_EQ(WaitForEvent(event.get(), 0), WaitResult::TimedOut);
}

// A manual event keeps answering Signalled, even to a kInfinite wait that returns at once, until
// ResetEvent clears it.
TEST(Events, ManualResetStaysSignalledUntilReset) {
    UniqueEvent event(CreateEvent(EventReset::Manual));
    ASSERT_TRUE(event);
    SetEvent(event.get());
    EXPECT_EQ(WaitForEvent(event.get(), 0), WaitResult::Signalled);
    EXPECT_EQ(WaitForEvent(event.get(), kInfinite), WaitResult::Signalled);
    ResetEvent(event.get());
    EXPECT_EQ(WaitForEvent(event.get(), 1), WaitResult::TimedOut);
}

TEST(Events, WaitForAllReturnsOnlyOnceEveryEventIsSet) {
    // kMaxWaitObjects is the largest handle count expected to be accepted; one more must be
    // refused with Failed.
    constexpr std::size_t kCount = kMaxWaitObjects;
    std::vector<UniqueEvent> events;
    std::vector<Event*> handles;
    for (std::size_t i = 0; i < kCount; ++i) {
        events.emplace_back(CreateEvent(EventReset::Manual));
        handles.push_back(events.back().get());
    }
    std::atomic<std::size_t> setCount{0};
    std::thread setter([&] {
        // In reverse order, so a wait that returned after the first event would see a short count.
        for (std::size_t i = kCount; i-- > 0;) {
            ++setCount;
            SetEvent(handles[i]);
        }
    });
    EXPECT_EQ(WaitForAllEvents(handles.data(), kCount), WaitResult::Signalled);
    // setCount rises before each SetEvent, so it reads kCount only if the wait returned after
    // every event was set.
    EXPECT_EQ(setCount.load(), kCount);
    setter.join();
    std::vector<Event*> tooMany(kCount + 1, handles[0]);
    EXPECT_EQ(WaitForAllEvents(tooMany.data(), tooMany.size()), WaitResult::Failed);
}

// open is manual so it stays set for a late waiter; ran is atomic because the worker writes it and
// the test thread reads it.
struct Gate {
    UniqueEvent open{CreateEvent(EventReset::Manual)};
    std::atomic<bool> ran{false};
};

unsigned WaitAtGate(void* parameter) {
    auto* gate = static_cast<Gate*>(parameter);
    WaitForEvent(gate->open.get(), kInfinite);
    gate->ran = true;
    return 0;
}

TEST(Threads, WaitTimesOutWhileRunningAndSucceedsOnceEnded) {
    Gate gate;
    UniqueThread thread(CreateThread(&WaitAtGate, &gate));
    ASSERT_TRUE(thread);
    EXPECT_EQ(WaitForThread(thread.get(), 1), WaitResult::TimedOut);
    SetEvent(gate.open.get());
    EXPECT_EQ(WaitForThread(thread.get(), kInfinite), WaitResult::Signalled);
    EXPECT_TRUE(gate.ran);
}

TEST(Threads, ClosingTheHandleOfARunningThreadLetsItFinish) {
    // work lives on this stack, so the wait on finished below must complete before the test
    // returns.
    auto gate = std::make_unique<Gate>();
    UniqueEvent finished(CreateEvent(EventReset::Manual));
    struct Work {
        Gate* gate;
        Event* finished;
    } work{gate.get(), finished.get()};
    Thread* thread = CreateThread(
        [](void* parameter) -> unsigned {
            auto* w = static_cast<Work*>(parameter);
            WaitAtGate(w->gate);
            SetEvent(w->finished);
            return 0;
        },
        &work);
    ASSERT_NE(thread, nullptr);
    // The handle is closed while the thread is still blocked at the gate; finished is the only way
    // left to see it end.
    CloseThread(thread);
    SetEvent(gate->open.get());
    EXPECT_EQ(WaitForEvent(finished.get(), kInfinite), WaitResult::Signalled);
    EXPECT_TRUE(gate->ran);
}

TEST(System, ReportsTheProcessorsAvailable) {
    EXPECT_GE(ProcessorCount(), 1);
    EXPECT_EQ(ProcessorCount(), static_cast<int>(std::thread::hardware_concurrency()));
}

#if defined(__linux__)
// The process id and the usable processor count are kept once asked; a forked child asks afresh,
// so it sees its own id and an affinity mask narrowed in it.
TEST(System, AForkedChildHasItsOwnIdentityAndProcessorCount) {
    const ProcessId parent = CurrentProcessId();
    EXPECT_EQ(parent, static_cast<ProcessId>(getpid()));
    const int usable = UsableProcessorCount();
    const pid_t child = fork();
    if (child == 0) {
        // Exit codes tell failures apart: 2 for an inherited or wrong id, 3 if pinning failed, 4
        // if the count did not drop to 1.
        if (CurrentProcessId() == parent || CurrentProcessId() != static_cast<ProcessId>(getpid()))
            _exit(2);
        cpu_set_t one;
        CPU_ZERO(&one);
        // Pinning to the processor the child is running on leaves a mask of exactly one.
        CPU_SET(sched_getcpu(), &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(3);
        _exit(UsableProcessorCount() == 1 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The parent's kept values must be untouched by what the child asked and changed.
    EXPECT_EQ(CurrentProcessId(), parent);
    EXPECT_EQ(UsableProcessorCount(), usable);
}
#endif

}  // namespace
}  // namespace velmor::platform
