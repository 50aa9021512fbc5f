// Random call sequences against the library, every stream inflated by zlib and compared with its
// input. Runs fixed seeds under CTest; run it by hand with --seed=N --rounds=N for more.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>

#include "support/HostStream.h"
#include "support/TestSupport.h"

namespace velmor::test {
namespace {

unsigned long gSeed = 1;

// Streams are made in the mode VELMOR_MODE names; only a zlib-mode stream may answer
// deflateParams with Z_BUF_ERROR.
bool ZlibMode() {
    const char* mode = std::getenv("VELMOR_MODE");
    return mode != nullptr && std::strcmp(mode, "zlib") == 0;
}
int gRounds = 60;

struct Settings {
    int workers, level, windowBits, memLevel, strategy;
};

std::string Describe(const Settings& s, unsigned long seed, int round) {
    std::ostringstream text;
    text << "seed " << seed << " round " << round << ": " << s.workers << " workers, level "
         << s.level << ", windowBits " << s.windowBits << ", memLevel " << s.memLevel
         << ", strategy " << s.strategy;
    return text.str();
}

int InflateWindowBits(int windowBits) { return windowBits == 8 ? 9 : windowBits; }

// One stream: random chunks of input, random output space, random flushes, with parameter
// changes and resets mixed in. Checks zlib's progress contract on every call.
void RunRound(std::mt19937& engine, int round) {
    const auto random = [&engine] { return static_cast<std::uint32_t>(engine()); };
    const int windowBitsChoices[] = {15, 8, 12, -15, -9, 31, 25};
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    const int flushes[] = {Z_NO_FLUSH, Z_PARTIAL_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_BLOCK};
    Settings s{1 + static_cast<int>(random() % 9), static_cast<int>(random() % 11) - 1,
               windowBitsChoices[random() % 7], 1 + static_cast<int>(random() % 9),
               strategies[random() % 5]};
    const std::string where = Describe(s, gSeed, round);
    HostStream stream(s.level, s.workers, s.windowBits, s.memLevel, s.strategy);
    ASSERT_EQ(stream.initResult, Z_OK) << where;

    const std::size_t length = random() % 4 == 0 ? random() % 64 : random() % 400000;
    const Bytes input = random() % 3 == 0 ? Incompressible(length, random())
                        : random() % 2    ? TextLike(length, random())
                                          : BinaryLike(length, random());
    Bytes dictionary;
    if (s.windowBits > 0 && s.windowBits < 16 && random() % 4 == 0) {
        dictionary = TextLike(1 + random() % 5000, random());
        ASSERT_EQ(deflateSetDictionary(&stream.strm, dictionary.data(),
                                       static_cast<uInt>(dictionary.size())),
                  Z_OK)
            << where;
    }
    std::size_t offset = 0;
    bool resetDone = false;
    for (int calls = 0;; ++calls) {
        ASSERT_LT(calls, 2000000) << where;
        const bool finishing = offset == input.size() || random() % 8 == 0;
        const std::size_t chunk =
            finishing ? input.size() - offset
                      : std::min<std::size_t>(input.size() - offset,
                                              random() % 3 ? random() % 70000 : random() % 5);
        const std::size_t space = random() % 4 == 0   ? random() % 8
                                  : random() % 3 == 0 ? random() % 300
                                                      : random() % 300000;
        const int flush = finishing ? Z_FINISH : flushes[random() % 5];
        const uLong inBefore = stream.strm.total_in, outBefore = stream.strm.total_out;
        const int result = stream.Call(input.data() + offset, chunk, space, flush);
        const std::size_t taken = stream.strm.total_in - inBefore;
        const std::size_t written = stream.strm.total_out - outBefore;
        offset += taken;
        ASSERT_EQ(written, space - stream.strm.avail_out) << where;
        if (result == Z_BUF_ERROR) {
            ASSERT_EQ(taken + written, 0u) << where << ": Z_BUF_ERROR after progress";
        } else if (result == Z_OK) {
            if (stream.strm.avail_out != 0) {
                ASSERT_EQ(stream.strm.avail_in, 0u)
                    << where << ": Z_OK with room left but input left";
                ASSERT_NE(flush, Z_FINISH)
                    << where << ": a finishing call with room left did not end";
            }
        } else {
            ASSERT_EQ(result, Z_STREAM_END) << where;
            ASSERT_EQ(flush, Z_FINISH) << where;
            ASSERT_EQ(offset, input.size()) << where;
            break;
        }
        // Now and then change parameters between calls, or start over once.
        if (random() % 16 == 0) {
            // As zlib, a zlib-mode stream may lack the output space to compress what it holds
            // with the old parameters (Z_BUF_ERROR), or refuse new ones once a finishing call
            // has begun (Z_STREAM_ERROR); it then keeps the old ones.
            const int level = static_cast<int>(random() % 10);
            const int strategy = strategies[random() % 5];
            const std::size_t paramsSpace = random() % 2 ? random() % 64 : 1 << 16;
            const int changed = stream.Params(level, strategy, paramsSpace);
            const bool zlibRefusal = changed == Z_BUF_ERROR || changed == Z_STREAM_ERROR;
            if (!(ZlibMode() && zlibRefusal)) {
                ASSERT_EQ(changed, Z_OK) << where;
            }
        }
        if (!resetDone && dictionary.empty() && random() % 40 == 0) {
            ASSERT_EQ(deflateReset(&stream.strm), Z_OK) << where;
            stream.output.clear();
            offset = 0;
            resetDone = true;
        }
    }
    ASSERT_TRUE(InflatesTo(stream.output, input, InflateWindowBits(s.windowBits), dictionary))
        << where;
}

TEST(RandomCallSequences, InflateToTheirInput) {
    std::printf("mode: %s\n", ZlibMode() ? "zlib" : "per-call");
    std::mt19937 engine(static_cast<std::mt19937::result_type>(gSeed));
    for (int round = 0; round < gRounds; ++round) {
        RunRound(engine, round);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace velmor::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seed=", 7) == 0)
            velmor::test::gSeed = std::strtoul(argv[i] + 7, nullptr, 10);
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            velmor::test::gRounds = std::atoi(argv[i] + 9);
    }
    return RUN_ALL_TESTS();
}
