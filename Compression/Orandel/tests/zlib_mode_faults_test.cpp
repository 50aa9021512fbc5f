// Faults found by hosts that ran many zlib-mode streams under load, forks and limits; each test is
// named after the fault it guards against. The program runs with VELMOR_MODE=zlib and
// VELMOR_THREADS=3.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/HostStream.h"
#include "support/Process.h"
#include "support/TestSupport.h"

namespace velmor::test {
namespace {

// Runs `body` in a forked child under a time guard; the child's exit status is body's result.
int InChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        alarm(600);  // a hang fails the test instead of stalling it; no load takes that long
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) return 100 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

Bytes FinishInPieces(HostStream& stream, const Bytes& input, std::size_t space) {
    stream.strm.next_in = const_cast<Bytef*>(input.data());
    stream.strm.avail_in = static_cast<uInt>(input.size());
    Bytes out;
    Bytes piece(space);
    int result;
    do {
        stream.strm.next_out = piece.data();
        stream.strm.avail_out = static_cast<uInt>(piece.size());
        result = deflate(&stream.strm, Z_FINISH);
        out.insert(out.end(), piece.data(), stream.strm.next_out);
    } while (result == Z_OK);
    EXPECT_EQ(result, Z_STREAM_END);
    return out;
}

TEST(ZlibModeFaults, ForkedChildCopiesAndChangesAStreamWhoseBlocksWereInFlight) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer cannot start threads in a forked child";
#elif defined(__SANITIZE_ADDRESS__)
    // Unlike the C library's, the sanitizer's allocator stays locked in a child forked while
    // another thread allocates: the plain build runs this test.
    GTEST_SKIP() << "the address sanitizer's allocator is not safe across such a fork";
#endif
    const Bytes input = TextLike(3 << 20, 4);
    for (const bool viaParams : {false, true}) {
        HostStream stream(6, 0);
        // Blocks go to the pool's threads; some are still there at the fork.
        ASSERT_EQ(stream.Call(input.data(), input.size() / 2, 64, Z_NO_FLUSH), Z_OK);
        const int status = InChild([&] {
            if (viaParams) {
                if (deflateParams(&stream.strm, 1, Z_DEFAULT_STRATEGY) != Z_OK) return 2;
            } else {
                z_stream copy{};
                if (deflateCopy(&copy, &stream.strm) != Z_OK) return 2;
                deflateEnd(&copy);
            }
            const Bytes rest(input.begin() + static_cast<std::ptrdiff_t>(stream.strm.total_in),
                             input.end());
            Bytes out = stream.output;
            const Bytes tail = FinishInPieces(stream, rest, 1 << 16);
            out.insert(out.end(), tail.begin(), tail.end());
            return InflatesTo(out, input) ? 0 : 3;
        });
        EXPECT_EQ(status, 0) << (viaParams ? "deflateParams" : "deflateCopy");
    }
}

TEST(ZlibModeFaults, ResetKeepsTheParametersSetInTheBlockStage) {
    const Bytes first = TextLike(1 << 20, 6);
    const Bytes second = TextLike(100000, 7);
    const struct {
        int from, to, strategy;
    } cases[] = {{6, 0, Z_DEFAULT_STRATEGY},
                 {1, 9, Z_DEFAULT_STRATEGY},
                 {9, 1, Z_DEFAULT_STRATEGY},
                 {6, 6, Z_HUFFMAN_ONLY}};
    for (const auto& c : cases) {
        HostStream stream(c.from, 0);
        ASSERT_EQ(stream.Call(first.data(), first.size(), 1 << 21, Z_SYNC_FLUSH), Z_OK);
        ASSERT_EQ(deflateParams(&stream.strm, c.to, c.strategy), Z_OK);
        ASSERT_EQ(stream.Call(nullptr, 0, 1 << 21, Z_FINISH), Z_STREAM_END);
        ASSERT_EQ(deflateReset(&stream.strm), Z_OK);
        stream.output.clear();
        ASSERT_EQ(stream.Call(second.data(), second.size(), 1 << 20, Z_FINISH), Z_STREAM_END);
        // A stream this small is zlib's own: the same bytes as zlib's at the new parameters.
        EXPECT_EQ(stream.output, ReferenceDeflate(second, c.to, 15, 8, c.strategy))
            << c.from << " -> " << c.to;
    }
}

TEST(ZlibModeFaults, TheSameCallsGiveTheSameBytesEveryRun) {
    // Exactly 16 blocks in one finishing call: whether the last full block goes out as the
    // final block must not depend on timing.
    const Bytes input = BinaryLike(4 << 20, 8);
    Bytes first;
    for (int run = 0; run < 12; ++run) {
        HostStream stream(6, 0);
        const Bytes out = FinishInPieces(stream, input, 16 * 1024);
        if (run == 0) {
            first = out;
            ASSERT_TRUE(InflatesTo(out, input));
        } else {
            ASSERT_EQ(out, first) << "run " << run;
        }
    }
}

TEST(ZlibModeFaults, TheSameCallsGiveTheSameBytesWhateverTheWorkerCount) {
    const Bytes input = TextLike(1500000, 17);
    Bytes first;
    for (int workers : {1, 2, 3, 8}) {
        HostStream stream(6, workers);
        ASSERT_EQ(stream.Call(input.data(), 400000, 1 << 21, Z_NO_FLUSH), Z_OK);
        ASSERT_EQ(stream.Call(input.data() + 400000, 100000, 1 << 21, Z_SYNC_FLUSH), Z_OK);
        const Bytes rest(input.begin() + 500000, input.end());
        const Bytes tail = FinishInPieces(stream, rest, 1 << 15);
        Bytes out = stream.output;
        out.insert(out.end(), tail.begin(), tail.end());
        if (workers == 1) {
            first = out;
            ASSERT_TRUE(InflatesTo(out, input));
        } else {
            EXPECT_EQ(out, first) << workers << " workers";
        }
    }
}

TEST(ZlibModeFaults, NoFailureAfterInitWhenAddressSpaceRunsShort) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve address space beyond any such limit";
#endif
    const Bytes input = TextLike(4 << 20, 9);
    // The child writes its stream here, where the parent reads it.
    const std::size_t capacity = input.size() + (1 << 20);
    void* shared = mmap(nullptr, capacity + sizeof(std::size_t), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    auto* out = static_cast<Bytef*>(shared) + sizeof(std::size_t);
    // Room for a thread's stack or two, a few blocks, or nothing much.
    for (const rlim_t headroom : {2u << 20, 6u << 20, 12u << 20, 20u << 20}) {
        const int status = InChild([&] {
            HostStream stream(6, 0);  // initialised before the limit, as zlib allocates at init
            long pages = 0;
            std::ifstream("/proc/self/statm") >> pages;
            const rlim_t now =
                static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
            const rlimit limit{now + headroom, now + headroom};
            if (setrlimit(RLIMIT_AS, &limit) != 0) return 77;
            stream.strm.next_in = const_cast<Bytef*>(input.data());
            stream.strm.avail_in = static_cast<uInt>(input.size());
            stream.strm.next_out = out;
            stream.strm.avail_out = static_cast<uInt>(capacity);
            if (deflate(&stream.strm, Z_FINISH) != Z_STREAM_END) return 2;
            *static_cast<std::size_t*>(shared) = stream.strm.total_out;
            return deflateEnd(&stream.strm) == Z_OK ? 0 : 3;
        });
        if (status == 77) GTEST_SKIP() << "RLIMIT_AS cannot be set here";
        EXPECT_EQ(status, 0) << (headroom >> 20) << " MiB above the process's size";
        if (status == 0) {
            EXPECT_TRUE(InflatesTo(Bytes(out, out + *static_cast<std::size_t*>(shared)), input));
        }
    }
    munmap(shared, capacity + sizeof(std::size_t));
}

TEST(ZlibModeFaults, InitReadsNoEnvironmentWhileAHostThreadChangesIt) {
    std::atomic<bool> stop{false};
    std::thread changer([&stop] {
        for (int i = 0; !stop; ++i) {
            const std::string name = "VELMOR_TEST_CHURN_" + std::to_string(i % 50);
            setenv(name.c_str(), "value", 1);
            unsetenv(name.c_str());
            // The settings were read once: changing them now changes nothing.
            setenv("VELMOR_MODE", i % 2 ? "per-call" : "zlib", 1);
        }
    });
    const Bytes input = TextLike(3000, 10);
    for (int i = 0; i < 2000; ++i) {
        HostStream stream(6, 0);
        ASSERT_EQ(stream.OneShot(input), Z_STREAM_END);
        // Still zlib's own stream and bytes: the mode was not read again.
        if (i % 500 == 0) {
            EXPECT_EQ(stream.output, ReferenceDeflate(input, 6, 15, 8, 0));
        }
    }
    stop = true;
    changer.join();
}

TEST(ZlibModeFaults, BlockStageAnswersAsZlibInMessagesCountersAndDictionaries) {
    const Bytes input = TextLike(600000, 11);
    {
        // Z_BUF_ERROR and Z_STREAM_ERROR name themselves in msg, as zlib's deflate does.
        HostStream stream(6, 0);
        ASSERT_EQ(stream.Call(input.data(), input.size(), 1 << 21, Z_SYNC_FLUSH), Z_OK);
        ASSERT_EQ(stream.Call(nullptr, 0, 1000, Z_SYNC_FLUSH), Z_BUF_ERROR);
        ASSERT_NE(stream.strm.msg, nullptr);
        EXPECT_STREQ(stream.strm.msg, "buffer error");
        stream.strm.next_out = Z_NULL;
        EXPECT_EQ(deflate(&stream.strm, Z_NO_FLUSH), Z_STREAM_ERROR);
        EXPECT_STREQ(stream.strm.msg, "stream error");
    }
    {
        // A raw dictionary set between blocks counts in total_in, as zlib counts it.
        HostStream stream(6, 0, -15);
        ASSERT_EQ(stream.Call(input.data(), input.size(), 1 << 21, Z_SYNC_FLUSH), Z_OK);
        const Bytes dictionary = TextLike(1000, 12);
        const uLong before = stream.strm.total_in;
        ASSERT_EQ(deflateSetDictionary(&stream.strm, dictionary.data(), 1000), Z_OK);
        EXPECT_EQ(stream.strm.total_in, before + 1000);
    }
    {
        // A preset dictionary does not count toward the size at which blocks begin: 32 KiB of
        // dictionary and 240,000 bytes of data are still zlib's own stream and bytes.
        const Bytes dictionary = TextLike(32768, 13);
        const Bytes data(input.begin(), input.begin() + 240000);
        HostStream stream(6, 0);
        ASSERT_EQ(deflateSetDictionary(&stream.strm, dictionary.data(), 32768), Z_OK);
        ASSERT_EQ(stream.Call(data.data(), data.size(), 1 << 20, Z_FINISH), Z_STREAM_END);
        ReferenceStream zlib(6);
        ASSERT_EQ(zlib.SetDictionary(dictionary), Z_OK);
        ASSERT_EQ(zlib.Call(data.data(), data.size(), 1 << 20, Z_FINISH), Z_STREAM_END);
        EXPECT_EQ(stream.output, zlib.output);
        // A call without input never turns a stream into blocks, nor writes anything.
        HostStream idle(6, 0);
        ASSERT_EQ(deflateSetDictionary(&idle.strm, dictionary.data(), 32768), Z_OK);
        ASSERT_EQ(idle.Call(data.data(), data.size(), 1 << 20, Z_NO_FLUSH), Z_OK);
        const uLong written = idle.strm.total_out;
        EXPECT_EQ(idle.Call(nullptr, 0, 1 << 20, Z_NO_FLUSH), Z_BUF_ERROR);
        EXPECT_EQ(idle.strm.total_out, written);
    }
}

TEST(ZlibModeFaults, AStreamThatFlushesEveryMessageIsTheSameEveryRunAndInflatesAtEachFlush) {
    // One sync flush after each message of 50 to 2,000 bytes, as a message compressor does: the
    // small blocks go on from the one before. Every message must be whole at its flush for the
    // receiver, two runs must give the same bytes, and the size stays near zlib's.
    struct Case {
        const char* name;
        int level;
        int windowBits;
        int strategy;
    };
    const Case cases[] = {
        {"level 6, zlib", 6, 15, Z_DEFAULT_STRATEGY},
        {"level 1, gzip", 1, 31, Z_DEFAULT_STRATEGY},
        {"level 9, raw", 9, -15, Z_DEFAULT_STRATEGY},
        {"level 6, 1 KiB window, filtered", 6, 10, Z_FILTERED},
    };
    const Bytes data = TextLike(3 << 20, 14);
    std::vector<std::size_t> ends;
    std::uint32_t seed = 99;
    for (std::size_t at = 0; at < data.size();) {
        seed = seed * 1103515245u + 12345u;
        at = std::min<std::size_t>(data.size(), at + 50 + (seed >> 8) % 1951);
        ends.push_back(at);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostStream first(c.level, 0, c.windowBits, 8, c.strategy);
        HostStream second(c.level, 0, c.windowBits, 8, c.strategy);
        ReferenceStream zlib(c.level, c.windowBits, 8, c.strategy);
        z_stream receiver{};
        ASSERT_EQ(inflateInit2(&receiver, c.windowBits), Z_OK);
        Bytes received(data.size() + 1);
        receiver.next_out = received.data();
        receiver.avail_out = static_cast<uInt>(received.size());
        std::size_t start = 0;
        for (const std::size_t end : ends) {
            const std::size_t sent = first.output.size();
            ASSERT_EQ(first.Call(data.data() + start, end - start, 4200, Z_SYNC_FLUSH), Z_OK);
            ASSERT_EQ(second.Call(data.data() + start, end - start, 4200, Z_SYNC_FLUSH), Z_OK);
            ASSERT_EQ(zlib.Call(data.data() + start, end - start, 4200, Z_SYNC_FLUSH), Z_OK);
            receiver.next_in = first.output.data() + sent;
            receiver.avail_in = static_cast<uInt>(first.output.size() - sent);
            ASSERT_EQ(inflate(&receiver, Z_SYNC_FLUSH), Z_OK);
            ASSERT_EQ(receiver.total_out, end) << "the message ending at " << end;
            start = end;
        }
        inflateEnd(&receiver);
        EXPECT_EQ(0, std::memcmp(received.data(), data.data(), data.size()));
        ASSERT_EQ(first.Call(nullptr, 0, 1 << 16, Z_FINISH), Z_STREAM_END);
        ASSERT_EQ(second.Call(nullptr, 0, 1 << 16, Z_FINISH), Z_STREAM_END);
        ASSERT_EQ(zlib.Call(nullptr, 0, 1 << 16, Z_FINISH), Z_STREAM_END);
        EXPECT_TRUE(first.output == second.output);
        EXPECT_LE(first.output.size(), zlib.output.size() + zlib.output.size() / 200);
    }
}

TEST(ZlibModeFaults, AFlushRepeatedWithNothingNewAfterSmallBlocksStaysValid) {
    // Small blocks go on from the same compressor; a flush asked again once the last one ran out of
    // output space adds nothing, and must not fail the stream (as gzflush and gzclose ask).
    const Bytes input = TextLike(700000, 16);
    HostStream stream(6, 0);
    ASSERT_EQ(stream.Call(input.data(), 600000, 1 << 21, Z_SYNC_FLUSH), Z_OK);
    std::size_t at = 600000;
    for (int flush : {Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_PARTIAL_FLUSH, Z_BLOCK, Z_SYNC_FLUSH}) {
        for (int message = 0; message < 5; ++message, at += 1000) {
            int result = stream.Call(input.data() + at, 1000, 7, flush);
            while (result == Z_OK && stream.strm.avail_out == 0) {
                result = stream.Call(nullptr, 0, 7, flush);
            }
            ASSERT_TRUE(result == Z_OK || result == Z_BUF_ERROR) << result;
        }
    }
    int result;
    do {
        result = stream.Call(nullptr, 0, 64, Z_FINISH);
    } while (result == Z_OK);
    ASSERT_EQ(result, Z_STREAM_END);
    EXPECT_TRUE(InflatesTo(stream.output, Bytes(input.begin(), input.begin() + at)));
}

TEST(ZlibModeFaults, PoolThreadsStayWithinTheUsableProcessorsAndEndWhenIdle) {
    const int before = ThreadsBeforeTest();
    const Bytes input = TextLike(2 << 20, 15);
    std::vector<std::thread> hosts;
    for (int h = 0; h < 6; ++h) {
        hosts.emplace_back([&input] {
            for (int i = 0; i < 3; ++i) {
                HostStream stream(6, 0);
                EXPECT_EQ(stream.OneShot(input), Z_STREAM_END);
            }
        });
    }
    for (auto& host : hosts) host.join();
    // Finished streams hold no thread; the pool's idle threads end on their own.
    EXPECT_EQ(ThreadsSettledAt(before), before);
}

}  // namespace
}  // namespace velmor::test
