// velmor_core_bench: the deflate core against zlib's own deflate on the blocks zlib mode
// compresses: 256 KiB blocks, each with the 32 KiB before it as history, each ending on a sync
// flush, on one thread. zlib gets the same blocks the same way (raw deflateInit2, then per block
// deflateReset, deflateSetDictionary and deflate with Z_SYNC_FLUSH). Prints per level both sizes
// and times (the best of --runs runs) and checks that the core's blocks inflate to the input.
//
//   velmor_core_bench [--all | --level N] [--runs N] [--size MiB] [FILE]
//
// Without --all or --level: levels 1, 6 and 9. Without FILE: the mixed corpus of velmor_make_corpus
// (seed 1).
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Corpus.h"
#include "DeflateCore.h"

namespace {

// Times are the thread's CPU time: the machines this runs on are shared, and CPU time does not
// count the time other processes hold the core.
struct Clock {
    using time_point = double;
    // Reads only this thread's CPU time and folds seconds and nanoseconds into one double.
    static double now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    }
};
using Bytes = std::vector<unsigned char>;

constexpr std::size_t kBlock = 256 * 1024;
constexpr std::size_t kHistory = 32 * 1024;

struct Result {
    // Starts huge so that the first run's time always becomes the minimum taken in main.
    double seconds = 1e30;
    std::size_t bytes = 0;
};

double Seconds(Clock::time_point start) { return Clock::now() - start; }

// None for the first block; after that always 32 KiB, since blocks lie 256 KiB apart (offset
// 262144 gives 32768).
std::size_t HistoryOf(std::size_t offset) { return std::min(offset, kHistory); }

// Compresses each block on one reused raw stream (window bits -15), writing every block over the
// same buffer; only the byte count is kept.
Result RunZlib(const Bytes& data, int level, Bytes& out) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    out.resize(deflateBound(&stream, kBlock) + 16);
    Result result;
    const auto start = Clock::now();
    for (std::size_t offset = 0; offset < data.size(); offset += kBlock) {
        const std::size_t length = std::min(kBlock, data.size() - offset);
        const std::size_t history = HistoryOf(offset);
        // The reset and the dictionary give each block the same start the core gets: only the 32
        // KiB before it as history.
        deflateReset(&stream);
        if (history != 0)
            deflateSetDictionary(&stream, data.data() + offset - history,
                                 static_cast<uInt>(history));
        stream.next_in = const_cast<Bytef*>(data.data() + offset);
        stream.avail_in = static_cast<uInt>(length);
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        // Any error or unconsumed input aborts rather than skewing the byte count.
        if (deflate(&stream, Z_SYNC_FLUSH) != Z_OK || stream.avail_in != 0) std::abort();
        result.bytes += out.size() - stream.avail_out;
    }
    result.seconds = Seconds(start);
    deflateEnd(&stream);
    return result;
}

// When `stream` is given, it collects every block's output back to back for the inflate check;
// main passes it only on the first run, so that run's timing includes the copy.
Result RunCore(const Bytes& data, int level, Bytes* stream) {
    velmor::core::CDeflateCore core;
    if (!core.Reserve(kBlock)) std::abort();
    Bytes out(velmor::core::CDeflateCore::Bound(kBlock));
    Result result;
    if (stream != nullptr) stream->clear();
    const auto start = Clock::now();
    for (std::size_t offset = 0; offset < data.size(); offset += kBlock) {
        const std::size_t length = std::min(kBlock, data.size() - offset);
        const std::size_t history = HistoryOf(offset);
        // The core gets a pointer `history` bytes before the block, then the history length and
        // the block length, so the context sits directly in front of the data. Window bits are 15
        // and the ending is a sync block.
        const std::size_t written =
            core.Compress(data.data() + offset - history, history, length, level, 0, 15,
                          velmor::core::BlockEnding::Sync, out.data());
        result.bytes += written;
        if (stream != nullptr) stream->insert(stream->end(), out.data(), out.data() + written);
    }
    result.seconds = Seconds(start);
    return result;
}

// Inflates the concatenated blocks as one raw stream. The buffer is one byte larger than expected,
// so extra output shows up as a size mismatch instead of being cut off.
bool InflatesTo(const Bytes& stream, const Bytes& expected) {
    z_stream inflater{};
    if (inflateInit2(&inflater, -15) != Z_OK) return false;
    Bytes out(expected.size() + 1);
    inflater.next_in = const_cast<Bytef*>(stream.data());
    inflater.avail_in = static_cast<uInt>(stream.size());
    inflater.next_out = out.data();
    inflater.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&inflater, Z_SYNC_FLUSH);
    const std::size_t produced = out.size() - inflater.avail_out;
    inflateEnd(&inflater);
    // The blocks end in sync flushes with no final block, so inflate stops with Z_OK or
    // Z_BUF_ERROR rather than Z_STREAM_END. All input must be used and every byte must match.
    return (result == Z_OK || result == Z_BUF_ERROR) && inflater.avail_in == 0 &&
           produced == expected.size() &&
           std::memcmp(out.data(), expected.data(), expected.size()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool all = false;
    int only = 0;
    int runs = 3;
    // 100 MiB by default; --size is given in MiB and shifted left by 20.
    std::size_t size = std::size_t{100} << 20;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--all") {
            all = true;
        } else if (arg == "--level" && i + 1 < argc) {
            only = std::atoi(argv[++i]);
        } else if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--size" && i + 1 < argc) {
            size = static_cast<std::size_t>(std::atoi(argv[++i])) << 20;
        } else if (!arg.empty() && arg[0] != '-' && file.empty()) {
            file = arg;
        } else {
            std::fprintf(stderr,
                         "usage: velmor_core_bench [--all | --level N] [--runs N] [--size MiB] "
                         "[FILE]\n");
            return 2;
        }
    }
    Bytes data;
    if (file.empty()) {
        velmor::bench::MakeCorpus(velmor::bench::CorpusKind::Mixed, size, 1, &data);
    } else {
        std::ifstream in(file, std::ios::binary);
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A file that cannot be opened leaves the stream failed without eof; it is reported and
        // the exit code is 1.
        if (!in.good() && !in.eof()) {
            std::perror(file.c_str());
            return 1;
        }
    }
    std::printf(
        "%s: %zu bytes in %zu KiB blocks with %zu KiB of history, sync flush, one thread,"
        " best of %d\n\n",
        file.empty() ? "mixed corpus" : file.c_str(), data.size(), kBlock >> 10, kHistory >> 10,
        runs);
    std::printf("| level | zlib bytes | zlib s | core bytes | core s | size | time | code |\n");
    std::printf("|------:|-----------:|-------:|-----------:|-------:|-----:|-----:|------|\n");
    std::vector<int> levels =
        all ? std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9} : std::vector<int>{1, 6, 9};
    // A --level from 1 to 9 replaces the list. Other values, including atoi's 0 for non-numbers,
    // keep the default or --all list.
    if (only >= 1 && only <= 9) levels = {only};
    bool ok = true;
    Bytes scratch;
    Bytes stream;
    for (int level : levels) {
        Result zlib;
        Result core;
        for (int run = 0; run < runs; ++run) {
            const Result z = RunZlib(data, level, scratch);
            // Keeps the fastest time and the latest byte count.
            zlib = {std::min(zlib.seconds, z.seconds), z.bytes};
            const Result c = RunCore(data, level, run == 0 ? &stream : nullptr);
            core = {std::min(core.seconds, c.seconds), c.bytes};
        }
        const bool inflates = InflatesTo(stream, data);
        ok = ok && inflates;
        // The size column is the core's byte difference from zlib in percent (990 against 1000
        // bytes gives -1.00%). The time column is core over zlib, so below 1.00x the core is
        // faster.
        std::printf("| %d | %zu | %.3f | %zu | %.3f | %+.2f%% | %.2fx | %s%s |\n", level,
                    zlib.bytes, zlib.seconds, core.bytes, core.seconds,
                    100.0 * (static_cast<double>(core.bytes) / static_cast<double>(zlib.bytes) - 1),
                    core.seconds / zlib.seconds,
                    velmor::core::CDeflateCore::UsesIsal(level) ? "ISA-L" : "own",
                    inflates ? "" : " (DOES NOT INFLATE)");
        std::fflush(stdout);
    }
    // Exits with 1 if any level's core output did not inflate back to the input.
    return ok ? 0 : 1;
}
