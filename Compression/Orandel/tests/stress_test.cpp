// Many host threads at once, each with streams of its own, making random calls through the library
// loaded with dlopen: deflate streams opened, fed in pieces, flushed, reset, re-parameterised,
// finished and abandoned while other threads do the same, with one-shot calls, checksums and
// inflate streams in between. Every finished stream is inflated by the test's own zlib. Afterwards
// no thread of the library is left, memory has not grown, and the library unloads.
//
// Built for the thread sanitizer as well, where it looks for data races between the streams.
// VELMOR_STRESS_ROUNDS (default 4) and VELMOR_STRESS_THREADS (default 6) make longer runs.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "support/Process.h"
#include "support/TestSupport.h"
#include "velmor/velmor.h"

namespace velmor::test {
namespace {

constexpr int kRecordSize = static_cast<int>(sizeof(z_stream));
constexpr int kStepsPerThread = 160;
constexpr std::size_t kStreamsPerThread = 3;

// Streams are made in the mode VELMOR_MODE names. A zlib-mode stream answers as zlib's: ending an
// unfinished stream is Z_DATA_ERROR, and new parameters may want output space they lack.
bool ZlibMode() {
    const char* mode = std::getenv("VELMOR_MODE");
    return mode != nullptr && std::string(mode) == "zlib";
}

int Setting(const char* name, int fallback) {
    const char* text = std::getenv(name);
    const int value = text != nullptr ? std::atoi(text) : 0;
    return value > 0 ? value : fallback;
}

long ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// The library's exports, looked up by name as a host that loads it does.
struct Api {
    decltype(&::deflateInit2_Core) deflateInit2Core;
    decltype(&::deflate) deflateCall;
    decltype(&::deflateEnd) deflateEnd;
    decltype(&::deflateReset) deflateReset;
    decltype(&::deflateParams) deflateParams;
    decltype(&::deflateBound) deflateBound;
    decltype(&::inflateInit2_) initInflate;
    decltype(&::inflate) inflateCall;
    decltype(&::inflateEnd) inflateEnd;
    decltype(&::compress2) compress2;
    decltype(&::uncompress) uncompress;
    decltype(&::adler32) adler32;

    bool Load(const LoadedLibrary& library) {
        bool all = true;
        const auto find = [&](auto& function, const char* name) {
            function =
                reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.Symbol(name));
            all = all && function != nullptr;
        };
        find(deflateInit2Core, "deflateInit2_Core");
        find(deflateCall, "deflate");
        find(deflateEnd, "deflateEnd");
        find(deflateReset, "deflateReset");
        find(deflateParams, "deflateParams");
        find(deflateBound, "deflateBound");
        find(initInflate, "inflateInit2_");
        find(inflateCall, "inflate");
        find(inflateEnd, "inflateEnd");
        find(compress2, "compress2");
        find(uncompress, "uncompress");
        find(adler32, "adler32");
        return all;
    }
};

// The first failure seen on any thread, reported on the test's thread.
class Failures {
  public:
    void Add(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_++ == 0) first_ = what;
    }
    int Count() const { return count_; }
    std::string First() const { return first_; }

  private:
    std::mutex mutex_;
    std::atomic<int> count_{0};
    std::string first_;
};

// What all host threads did together.
struct Counts {
    std::atomic<long> calls{0};
    std::atomic<long> streams{0};  // deflate streams opened
};

// One deflate stream of a host thread, with everything it was given and wrote.
struct HostDeflate {
    z_stream strm{};
    int windowBits = 15;
    Bytes input;  // everything offered; the first `taken` bytes were taken
    std::size_t taken = 0;
    Bytes output;
};

int InflateWindowBits(int windowBits) { return windowBits == 8 ? 9 : windowBits; }

class HostThread {
  public:
    HostThread(const Api& api, Failures& failures, Counts& counts, std::uint32_t seed)
        : api_(api), failures_(failures), counts_(counts), random_(seed) {}

    void Run(int steps) {
        for (int step = 0; step < steps && failures_.Count() == 0; ++step) {
            const std::uint32_t action = Next() % 16;
            if (streams_.size() < kStreamsPerThread && (streams_.empty() || action < 2)) {
                Open();
            } else if (action < 9) {
                Feed(*streams_[Next() % streams_.size()]);
            } else if (action < 11) {
                FinishAndEnd(Next() % streams_.size());
            } else if (action == 11) {
                Abandon(Next() % streams_.size());
            } else if (action == 12) {
                ResetOrParams(*streams_[Next() % streams_.size()]);
            } else {
                OneShotAndChecksum();
            }
        }
        while (!streams_.empty()) FinishAndEnd(streams_.size() - 1);
    }

  private:
    std::uint32_t Next() { return static_cast<std::uint32_t>(random_()); }

    void Fail(const std::string& what) { failures_.Add(what); }

    void Open() {
        static const int kWindowBits[] = {15, 15, 9, -15, -12, 31};
        auto stream = std::make_unique<HostDeflate>();
        stream->windowBits = kWindowBits[Next() % 6];
        const int level = static_cast<int>(Next() % 10);
        const int workers = 1 + static_cast<int>(Next() % 4);
        const int strategy = static_cast<int>(Next() % 5);
        const int result =
            api_.deflateInit2Core(&stream->strm, level, Z_DEFLATED, stream->windowBits, 8, strategy,
                                  ZLIB_VERSION, kRecordSize, workers);
        ++counts_.calls;
        if (result != Z_OK) return Fail("deflateInit2_Core answered " + std::to_string(result));
        streams_.push_back(std::move(stream));
        ++counts_.streams;
    }

    // One deflate call with a random piece of new input, output space and flush value.
    int Call(HostDeflate& s, std::size_t space, int flush) {
        Bytes out(space + 1);
        s.strm.next_in = s.input.data() + s.taken;
        s.strm.avail_in = static_cast<uInt>(s.input.size() - s.taken);
        s.strm.next_out = out.data();
        s.strm.avail_out = static_cast<uInt>(space);
        const int result = api_.deflateCall(&s.strm, flush);
        ++counts_.calls;
        s.taken = s.input.size() - s.strm.avail_in;
        s.output.insert(s.output.end(), out.data(), s.strm.next_out);
        return result;
    }

    void Feed(HostDeflate& s) {
        static const int kFlushes[] = {Z_NO_FLUSH, Z_NO_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH,
                                       Z_PARTIAL_FLUSH};
        const std::size_t length = Next() % 3 == 0 ? Next() % 64 : Next() % 12000;
        const Bytes more = Next() % 2 ? TextLike(length, Next()) : BinaryLike(length, Next());
        s.input.insert(s.input.end(), more.begin(), more.end());
        const std::size_t space = Next() % 4 == 0 ? Next() % 32 : Next() % 16000;
        const int result = Call(s, space, kFlushes[Next() % 5]);
        if (result != Z_OK && result != Z_BUF_ERROR)
            Fail("deflate answered " + std::to_string(result));
    }

    void FinishAndEnd(std::size_t index) {
        HostDeflate& s = *streams_[index];
        int result = Z_OK;
        for (int call = 0; call < 32 && result == Z_OK; ++call) {
            const std::size_t left = s.input.size() - s.taken;
            result = Call(s,
                          api_.deflateBound(&s.strm, static_cast<uLong>(left)) +
                              (std::size_t{1} << (10 + call % 12)),
                          Z_FINISH);
        }
        if (result != Z_STREAM_END)
            Fail("a finishing stream answered " + std::to_string(result));
        else if (!InflatesTo(s.output, s.input, InflateWindowBits(s.windowBits))) {
            Fail("a finished stream does not inflate to its input (windowBits " +
                 std::to_string(s.windowBits) + ")");
        }
        End(index);
    }

    void Abandon(std::size_t index) { End(index, ZlibMode() ? Z_DATA_ERROR : Z_OK); }

    void End(std::size_t index, int unfinished = Z_OK) {
        const int result = api_.deflateEnd(&streams_[index]->strm);
        ++counts_.calls;
        if (result != Z_OK && result != unfinished) {
            Fail("deflateEnd answered " + std::to_string(result));
        }
        streams_.erase(streams_.begin() + static_cast<std::ptrdiff_t>(index));
    }

    void ResetOrParams(HostDeflate& s) {
        int result;
        if (Next() % 2) {
            result = api_.deflateReset(&s.strm);
            s.input.clear();
            s.taken = 0;
            s.output.clear();
        } else {
            // zlib compresses what it holds with the old parameters into the output space (and
            // takes any input the record offers, which this host does not).
            Bytes out(Next() % 2 ? 1 << 16 : 1 + Next() % 64);
            s.strm.avail_in = 0;
            s.strm.next_out = out.data();
            s.strm.avail_out = static_cast<uInt>(out.size());
            result = api_.deflateParams(&s.strm, static_cast<int>(Next() % 10),
                                        static_cast<int>(Next() % 5));
            s.output.insert(s.output.end(), out.data(), s.strm.next_out);
            if (ZlibMode() && result == Z_BUF_ERROR) result = Z_OK;
        }
        ++counts_.calls;
        if (result != Z_OK)
            Fail("deflateReset or deflateParams answered " + std::to_string(result));
    }

    // zlib's own functions through the library, on this thread's data.
    void OneShotAndChecksum() {
        const Bytes data = TextLike(Next() % 20000, Next());
        uLongf packedLength = static_cast<uLongf>(data.size() + data.size() / 1000 + 64);
        Bytes packed(packedLength);
        if (api_.compress2(packed.data(), &packedLength, data.data(),
                           static_cast<uLong>(data.size()),
                           static_cast<int>(Next() % 10)) != Z_OK) {
            return Fail("compress2 failed");
        }
        packed.resize(packedLength);
        uLongf length = static_cast<uLongf>(data.size());
        Bytes back(data.size() + 1);
        const int result = api_.uncompress(back.data(), &length, packed.data(), packedLength);
        back.resize(length);
        if (result != Z_OK || back != data) Fail("uncompress did not give compress2's input back");
        if (api_.adler32(1, data.data(), static_cast<uInt>(data.size())) != Adler32(data))
            Fail("adler32");

        // And the same stream through the library's inflate, in pieces.
        z_stream inflater{};
        if (api_.initInflate(&inflater, 15, ZLIB_VERSION, kRecordSize) != Z_OK)
            return Fail("inflateInit2_");
        Bytes inflated(data.size() + 1);
        inflater.next_in = packed.data();
        inflater.next_out = inflated.data();
        int status = Z_OK;
        while (status == Z_OK) {
            inflater.avail_in = std::min<uInt>(
                static_cast<uInt>(packed.data() + packed.size() - inflater.next_in), 1000);
            inflater.avail_out = std::min<uInt>(
                static_cast<uInt>(inflated.data() + inflated.size() - inflater.next_out), 3000);
            status = api_.inflateCall(&inflater, Z_NO_FLUSH);
            counts_.calls += 1;
        }
        inflated.resize(inflater.total_out);
        if (status != Z_STREAM_END || inflated != data)
            Fail("inflate did not give compress2's input back");
        api_.inflateEnd(&inflater);
        counts_.calls += 5;
    }

    const Api& api_;
    Failures& failures_;
    Counts& counts_;
    std::mt19937 random_;
    std::vector<std::unique_ptr<HostDeflate>> streams_;
};

TEST(Stress, ManyHostThreadsWithStreamsOfTheirOwnThenUnloading) {
    const int rounds = Setting("VELMOR_STRESS_ROUNDS", 4);
    const int hostThreads = Setting("VELMOR_STRESS_THREADS", 6);
    const int threadsBefore = ThreadsBeforeTest();
    LoadedLibrary library(VELMOR_LIBRARY_PATH);
    ASSERT_TRUE(library.Loaded()) << library.Error();
    Api api{};
    ASSERT_TRUE(api.Load(library));

    Failures failures;
    Counts counts;
    long residentAfterWarmUp = 0;
    // Round 0 warms up the allocators; memory is compared from its end to the last round's end.
    for (int round = 0; round <= rounds; ++round) {
        std::vector<std::thread> hosts;
        for (int h = 0; h < hostThreads; ++h) {
            hosts.emplace_back([&, h, round] {
                HostThread host(api, failures, counts,
                                static_cast<std::uint32_t>(round * 1000 + h + 1));
                host.Run(kStepsPerThread);
            });
        }
        for (auto& host : hosts) host.join();
        ASSERT_EQ(failures.Count(), 0) << "round " << round << ": " << failures.First();
        ASSERT_EQ(ThreadsSettledAt(threadsBefore), threadsBefore)
            << "round " << round << ": threads left";
        if (round == 0) residentAfterWarmUp = ResidentBytes();
    }
    const long residentAtEnd = ResidentBytes();
    RecordProperty("calls", std::to_string(counts.calls.load()));
    std::printf(
        "%ld calls, %ld deflate streams on %d host threads in %d rounds; resident %ld MiB after "
        "warm-up, %ld MiB at the end\n",
        counts.calls.load(), counts.streams.load(), hostThreads, rounds + 1,
        residentAfterWarmUp >> 20, residentAtEnd >> 20);
    // Every stream is ended each round, so what one round takes the next reuses; a leak of the
    // streams' workers (hundreds of KiB each, thousands of streams) would pass this bound easily.
    // The address sanitizer holds freed memory back on purpose (and finds leaks itself), so there
    // the resident size says nothing.
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LE(residentAtEnd, residentAfterWarmUp + residentAfterWarmUp / 2 + (64l << 20));
#endif

    EXPECT_TRUE(library.Unload());
    EXPECT_EQ(ThreadsSettledAt(threadsBefore), threadsBefore);
}

}  // namespace
}  // namespace velmor::test
