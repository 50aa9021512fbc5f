// The zlib mode's thread mechanism alone: the process's block pool and the threads it starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "BlockPool.h"
#include "support/Process.h"
#include "support/TestSupport.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace velmor {
namespace {

using test::Bytes;

// A task compressing `input` as one final block, with room for its output.
struct TaskWithBuffers {
    explicit TaskWithBuffers(const Bytes& data, const void* owner)
        : input(data), output(OutputBound(data.size())) {
        task.job.input = input.data();
        task.job.inputLength = input.size();
        task.job.output = output.data();
        task.job.outputCapacity = output.size();
        task.job.ending = BlockEnding::Final;
        task.owner = owner;
    }
    bool Restores() const {
        // The raw block, inflated with a raw window, from where the output ended up.
        const Bytef* produced = task.job.output;
        return test::InflatesTo(Bytes(produced, produced + task.outcome.produced), input, -15);
    }
    Bytes input;
    Bytes output;
    PoolTask task;
};

TEST(BlockPool, RunsEveryTaskOnAtMostTheThreadsAskedForAndEndsThemWhenIdle) {
    const int before = test::ThreadsBeforeTest();
    CBlockPool* pool = CBlockPool::ForThisProcess();
    ASSERT_NE(pool, nullptr);
    std::vector<std::unique_ptr<TaskWithBuffers>> tasks;
    for (std::uint32_t i = 0; i < 6; ++i) {
        tasks.push_back(std::make_unique<TaskWithBuffers>(test::TextLike(200000, i), this));
    }
    std::size_t queued = 0;
    for (auto& t : tasks) queued += pool->Submit(&t->task, 2) ? 1 : 0;
    EXPECT_GE(queued, 1u);  // the rest are refused beyond the pool's bound: the caller runs them
    EXPECT_LE(test::ThreadsInProcess(), before + 2);
    for (auto& t : tasks) {
        if (t->task.pool == nullptr) continue;
        pool->WaitFor(&t->task);
        ASSERT_FALSE(t->task.refused);
        EXPECT_EQ(t->task.outcome.result, Z_OK);
        EXPECT_TRUE(t->Restores());
    }
    EXPECT_EQ(test::ThreadsSettledAt(before), before);
}

// Compressors are lent for one block and kept for the next use, so that streams compressed one
// after another reuse one set; once the pool's last thread ends for want of work, none is kept.
TEST(BlockPool, LendsCompressorsKeepsThemForTheNextUseAndLetsThemGoWhenIdle) {
    const int before = test::ThreadsBeforeTest();
    CBlockPool* pool = CBlockPool::ForThisProcess();
    ASSERT_NE(pool, nullptr);
    std::unique_ptr<CBlockCompressors> lent = pool->LendCompressors();
    ASSERT_NE(lent, nullptr);
    const CBlockCompressors* first = lent.get();
    pool->ReturnCompressors(std::move(lent));
    EXPECT_EQ(pool->KeptCompressors(), 1u);
    lent = pool->LendCompressors();
    EXPECT_EQ(lent.get(), first);
    EXPECT_EQ(pool->KeptCompressors(), 0u);
    pool->ReturnCompressors(std::move(lent));

    TaskWithBuffers task(test::TextLike(100000, 4), this);
    ASSERT_TRUE(pool->Submit(&task.task, 2));
    pool->WaitFor(&task.task);
    EXPECT_TRUE(task.Restores());
    EXPECT_EQ(test::ThreadsSettledAt(before), before);
    EXPECT_EQ(pool->KeptCompressors(), 0u);
}

// A block gathered in a whole buffer leaves it with the pool once compressed, for the next block a
// stream gathers; a block whose output moves to a buffer of its own size leaves its whole output
// buffer likewise. Buffers not marked whole go with their block. A stream's own thread keeps them
// in the same way. Once the pool's last thread ends for want of work, none is kept.
TEST(BlockPool, KeepsWholeBuffersForTheNextBlockAndLetsThemGoWhenIdle) {
    const int before = test::ThreadsBeforeTest();
    CBlockPool* pool = CBlockPool::ForThisProcess();
    ASSERT_NE(pool, nullptr);
    struct Buffers {
        const Bytef* input;
        const Bytef* output;
    };
    // Text: its output fills less than half of the buffer, which is then trimmed.
    const auto submit = [&](TaskWithBuffers& t, bool whole) {
        t.task.input.reset(new Bytef[t.input.size()]);
        std::copy(t.input.begin(), t.input.end(), t.task.input.get());
        t.task.job.input = t.task.input.get();
        t.task.output.reset(new Bytef[t.task.job.outputCapacity]);
        t.task.job.output = t.task.output.get();
        t.task.keepInput = whole;
        t.task.keepOutput = whole;
        const Buffers buffers{t.task.input.get(), t.task.output.get()};
        EXPECT_TRUE(pool->Submit(&t.task, 1));
        pool->WaitFor(&t.task);
        EXPECT_FALSE(t.task.refused);
        EXPECT_TRUE(t.Restores());
        EXPECT_NE(t.task.output.get(), buffers.output);  // trimmed
        return buffers;
    };
    TaskWithBuffers notWhole(test::TextLike(50000, 1), this);
    submit(notWhole, false);
    EXPECT_EQ(pool->TakeKeptInput(), nullptr);
    EXPECT_EQ(pool->TakeKeptOutput(), nullptr);

    TaskWithBuffers whole(test::TextLike(50000, 2), this);
    const Buffers left = submit(whole, true);
    std::unique_ptr<Bytef[]> takenInput = pool->TakeKeptInput();
    std::unique_ptr<Bytef[]> takenOutput = pool->TakeKeptOutput();
    EXPECT_EQ(takenInput.get(), left.input);
    EXPECT_EQ(takenOutput.get(), left.output);
    EXPECT_EQ(pool->TakeKeptInput(), nullptr);
    EXPECT_EQ(pool->TakeKeptOutput(), nullptr);

    // What a stream's own thread compressed: the same rules.
    PoolTask here;
    here.input = std::move(takenInput);
    here.keepInput = true;
    pool->KeepInput(here);
    EXPECT_EQ(here.input, nullptr);
    EXPECT_EQ(pool->TakeKeptInput().get(), left.input);
    PoolTask notWholeHere;
    notWholeHere.output.reset(new Bytef[1000]());
    notWholeHere.job.outputCapacity = 1000;
    EXPECT_EQ(TrimCompressed(notWholeHere, 10), nullptr);  // trimmed, its buffer not kept
    EXPECT_NE(notWholeHere.output, nullptr);
    pool->KeepOutput(takenOutput);
    EXPECT_EQ(takenOutput, nullptr);
    EXPECT_EQ(pool->TakeKeptOutput().get(), left.output);

    TaskWithBuffers idle(test::TextLike(50000, 3), this);
    submit(idle, true);
    EXPECT_EQ(test::ThreadsSettledAt(before), before);
    EXPECT_EQ(pool->TakeKeptInput(), nullptr);
    EXPECT_EQ(pool->TakeKeptOutput(), nullptr);
}

// More streams' threads than processors compressing at once take turns for sets: the sets lent
// never outnumber the processors, and every thread gets one in the end.
TEST(BlockPool, LendsStreamsThreadsOneSetPerProcessorAtOnce) {
    CBlockPool* pool = CBlockPool::ForThisProcess();
    ASSERT_NE(pool, nullptr);
    const int most = CBlockPool::MaxLentToStreams();
    ASSERT_GE(most, 1);
    std::atomic<int> holding{0};
    std::atomic<int> mostHeld{0};
    std::atomic<int> served{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < most + 4; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 5; ++round) {
                const CLentCompressors lent(pool);
                if (lent.get() == nullptr) continue;
                const int now = ++holding;
                int seen = mostHeld.load();
                while (now > seen && !mostHeld.compare_exchange_weak(seen, now)) {
                }
                // Held a while, as for a block, so that the threads overlap.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                --holding;
                ++served;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(served.load(), (most + 4) * 5);
    EXPECT_LE(mostHeld.load(), most);
    EXPECT_LE(pool->KeptCompressors(), static_cast<std::size_t>(kMaxWorkers) + 1);
}

TEST(BlockPool, TheOwnerTakesBackItsOwnTasksOnlyAndOldestFirst) {
    CBlockPool* pool = CBlockPool::ForThisProcess();
    const int mine = 0;
    const int theirs = 0;
    std::vector<std::unique_ptr<TaskWithBuffers>> tasks;
    for (std::uint32_t i = 0; i < 6; ++i) {
        tasks.push_back(std::make_unique<TaskWithBuffers>(test::BinaryLike(250000, i),
                                                          i % 2 ? &theirs : &mine));
        pool->Submit(&tasks.back()->task, 1);
    }
    // Whatever no thread has taken yet comes back in queue order, and only the owner's.
    std::vector<PoolTask*> withdrawn;
    while (PoolTask* task = pool->WithdrawOldestOf(&mine)) withdrawn.push_back(task);
    auto indexOf = [&tasks](const PoolTask* task) {
        return std::find_if(tasks.begin(), tasks.end(),
                            [task](const auto& t) { return &t->task == task; }) -
               tasks.begin();
    };
    for (std::size_t k = 0; k < withdrawn.size(); ++k) {
        EXPECT_EQ(withdrawn[k]->owner, &mine);
        if (k != 0) {
            EXPECT_LT(indexOf(withdrawn[k - 1]), indexOf(withdrawn[k]));
        }
    }
    for (auto& t : tasks) {
        const bool back =
            std::find(withdrawn.begin(), withdrawn.end(), &t->task) != withdrawn.end();
        if (!back && t->task.pool != nullptr) pool->WaitFor(&t->task);
    }
}

#if !defined(_WIN32)
TEST(BlockPool, AForkedChildGetsAPoolOfItsOwnAndDisownsTheParentsTasks) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer cannot start threads in a forked child";
#endif
    CBlockPool* pool = CBlockPool::ForThisProcess();
    // A first task gives the thread its compressor, so that no thread allocates at the fork (an
    // allocator locked by a thread of the parent stays locked in the child under some runtimes).
    TaskWithBuffers warmUp(test::TextLike(1000, 3), this);
    ASSERT_TRUE(pool->Submit(&warmUp.task, 1));
    pool->WaitFor(&warmUp.task);
    TaskWithBuffers parentTask(test::TextLike(250000, 1), this);
    ASSERT_TRUE(pool->Submit(&parentTask.task, 1));
    const pid_t child = fork();
    if (child == 0) {
        alarm(600);
        // The parent's task is nobody's here; a new pool serves the child.
        if (CBlockPool::QueuedHere(&parentTask.task)) _exit(2);
        CBlockPool* own = CBlockPool::ForThisProcess();
        if (own == nullptr || own == pool) _exit(3);
        TaskWithBuffers task(test::TextLike(100000, 2), &own);
        if (!own->Submit(&task.task, 2)) _exit(4);
        own->WaitFor(&task.task);
        _exit(!task.task.refused && task.Restores() ? 0 : 5);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    pool->WaitFor(&parentTask.task);
    EXPECT_TRUE(parentTask.Restores());
}
#endif

}  // namespace
}  // namespace velmor
