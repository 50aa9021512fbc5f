// velmor_bench: measures the library against zlib's own single-threaded deflate, and vmzip against
// pigz, on the same data in one run. Prints Markdown tables and writes CSV files for the plots.
//
// Every measurement runs in a child process, so that its peak memory belongs to that run alone:
// for work inside the benchmark, the growth of the child's resident set beyond the data it
// inherited; for a program, its whole peak resident set. Times are the best of several runs.
//
//   velmor_bench [--quick] [--cli-only] [--runs N] [--size MiB] [--out DIR] [--vmzip PATH]
//   [FILE...]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Corpus.h"
#include "ReferenceZlib.h"
#include "velmor/velmor.h"

namespace velmor::bench {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

// Holds the run options. The defaults are 3 runs, 100 MiB of mixed data and 32 MiB for each other
// kind. `--quick` lowers these to 1 run, 16 MiB and 4 MiB. Any named files become extra corpora
// after the generated ones.
struct Settings {
    int runs = 3;
    std::size_t mixedSize = 100u << 20;
    std::size_t kindSize = 32u << 20;
    std::string outDir = ".";
    std::string vmzip;
    std::vector<std::string> files;
    bool quick = false;
    bool cliOnly = false;  // only vmzip against pigz
};

// A seconds value of -1 marks a failed run: the child's result never arrived, or the program could
// not be started or exited badly.
struct Measurement {
    double seconds = 0;       // best of the runs
    std::uint64_t bytes = 0;  // output size
    double peakMiB = 0;       // the child's maximum resident set
};

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A figure of /proc/self/status in KiB (VmRSS, VmHWM).
double StatusKiB(const char* field) {
    // The field is passed with its colon, e.g. "VmRSS:". The number is parsed one character past
    // it, and atof skips the remaining blanks, so "VmRSS:\t  12345 kB" gives 12345. A missing
    // field or unreadable file gives 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field) + 1);
    }
    return 0;
}

// Runs `work` (which returns an output size) `runs` times in a child process.
Measurement Measure(int runs, const std::function<std::uint64_t()>& work) {
    // The child sends the whole Measurement back through the pipe as raw bytes; parent and child
    // are the same program, so the layout matches. The fork gives the child the corpora already
    // built, so `work` can read them without copying.
    int channel[2];
    if (pipe(channel) != 0) std::abort();
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const double startKiB = StatusKiB("VmRSS:");
        Measurement m;
        // Starts huge so the first run's time always replaces it.
        m.seconds = 1e30;
        for (int r = 0; r < runs; ++r) {
            const auto start = Clock::now();
            // The size comes from the last run; repeated runs over the same data are expected to
            // give the same size.
            m.bytes = work();
            m.seconds = std::min(m.seconds, Seconds(start));
        }
        // VmHWM already counts the pages resident at the start, so they are subtracted. For
        // example, a start of 120000 KiB and a peak of 250000 KiB give about 127 MiB.
        m.peakMiB = (StatusKiB("VmHWM:") - startKiB) / 1024.0;
        // _exit skips atexit handlers and stdio flushing, so buffers copied from the parent are
        // not written a second time.
        if (write(channel[1], &m, sizeof m) != static_cast<ssize_t>(sizeof m)) _exit(1);
        _exit(0);
    }
    close(channel[1]);
    Measurement m;
    // A short read means the child died before reporting, for example through an abort in `work`.
    if (read(channel[0], &m, sizeof m) != static_cast<ssize_t>(sizeof m)) m.seconds = -1;
    close(channel[0]);
    // Reaps the child so repeated measurements leave no zombies.
    waitpid(child, nullptr, 0);
    return m;
}

// Runs a whole program with its standard output in `outputPath`; wall time and peak memory. The
// peak comes from GNU time, which starts the program from its own small process: a program
// started from this one would be charged this process's resident set.
Measurement RunProgram(const std::vector<std::string>& command, const std::string& outputPath) {
    const std::string peakPath = outputPath + ".peak";
    // GNU time's `%M` is the maximum resident set in KiB, written to the `-o` file rather than to
    // the redirected stderr.
    std::vector<std::string> argv = {"/usr/bin/time", "-f", "%M", "-o", peakPath};
    argv.insert(argv.end(), command.begin(), command.end());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The program's output goes to a file so its size can be read back afterwards; stderr is
    // discarded.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = Clock::now();
    pid_t child = -1;
    // The spawned program inherits this process's environment.
    const int spawned = posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Measurement m;
    m.seconds = -1;
    if (spawned != 0) return m;
    int status = 0;
    waitpid(child, &status, 0);
    // Time counts only for a clean zero exit. The peak and the output size are still read on
    // failure.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) m.seconds = Seconds(start);
    std::ifstream peak(peakPath);
    double kib = 0;
    peak >> kib;
    m.peakMiB = kib / 1024.0;
    std::remove(peakPath.c_str());
    // Opening at the end makes tellg give the file's size.
    std::ifstream file(outputPath, std::ios::binary | std::ios::ate);
    m.bytes = static_cast<std::uint64_t>(file.tellg());
    return m;
}

DeflateFunctions Velmor() {
    // The four entries are the init, compress, end and bound hooks that InCalls calls through.
    // Init fixes a 15-bit window, memLevel 8 and the default strategy, and adds the worker count.
    return {[](z_streamp strm, int level, int workers) {
                return deflateInit2_Core(strm, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY,
                                         ZLIB_VERSION, static_cast<int>(sizeof(z_stream)), workers);
            },
            &deflate, &deflateEnd, &deflateBound};
}

// The data fed in calls of `callSize` bytes with `space` bytes of output space (0: the bound of a
// call), again while the space was filled, the last call finishing; returns the stream's size.
std::uint64_t InCalls(const DeflateFunctions& api, const Bytes& data, std::size_t callSize,
                      std::size_t space, int level, int workers) {
    // A zeroed stream leaves zalloc, zfree and opaque null, which selects the default allocators.
    z_stream strm{};
    if (api.init(&strm, level, workers) != Z_OK) std::abort();
    // With space 0 the buffer fits the bound of one call's input, so a call normally needs a
    // single deflate. The inner loop repeats only when the buffer fills.
    Bytes out(space != 0 ? space : api.bound(&strm, static_cast<uLong>(callSize)));
    std::size_t offset = 0;
    int flush = Z_NO_FLUSH;
    int result = Z_OK;
    do {
        // The last piece may be shorter: 100 bytes in calls of 64 give 64, then 36 with Z_FINISH.
        // Empty data finishes on the first call, since the offset already equals the size.
        const std::size_t length = std::min(callSize, data.size() - offset);
        strm.next_in = const_cast<Bytef*>(data.data() + offset);
        strm.avail_in = static_cast<uInt>(length);
        offset += length;
        flush = offset == data.size() ? Z_FINISH : Z_NO_FLUSH;
        // Deflate is called again while it filled all the space, as more output may be pending.
        // The buffer is overwritten each time because only total_out matters.
        do {
            strm.next_out = out.data();
            strm.avail_out = static_cast<uInt>(out.size());
            result = api.deflate(&strm, flush);
        } while (strm.avail_out == 0);
    } while (flush != Z_FINISH);
    // In a measuring child this abort makes the parent's read fail, so the figure shows -1.
    if (result != Z_STREAM_END) std::abort();
    const std::uint64_t size = strm.total_out;
    api.end(&strm);
    return size;
}

// One finishing call with an output buffer of deflateBound's size.
std::uint64_t OneShot(const Bytes& data, int level, int workers) {
    // A single call covering all the data, with space 0, means one Z_FINISH into a buffer of the
    // whole data's bound.
    return InCalls(Velmor(), data, data.size(), 0, level, workers);
}

std::uint64_t Compress2(const Bytes& data, int level) {
    // `length` goes in as the buffer's capacity and comes back as the compressed size.
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    Bytes out(length);
    if (compress2(out.data(), &length, data.data(), static_cast<uLong>(data.size()), level) != Z_OK)
        std::abort();
    return length;
}

// For example, 100 MiB in 2 s gives 50 MiB/s.
double MiBps(std::size_t bytes, double seconds) {
    return static_cast<double>(bytes) / (1 << 20) / seconds;
}

void OneShotSection(const Settings& s, const std::vector<std::pair<std::string, Bytes>>& corpora) {
    // Cores cap the efficiency divisor, so workers beyond the processor count are not held against
    // it.
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    std::ofstream csv(s.outDir + "/oneshot.csv");
    csv << "data,level,workers,seconds,speedup,efficiency,size_ratio,peak_mib\n";
    std::printf(
        "\n## One-shot compression (deflateBound buffer, one deflate(Z_FINISH)) against zlib's "
        "compress2\n\n");
    std::printf(
        "| data | level | workers | time (s) | speed-up | efficiency | size vs zlib | extra peak "
        "MiB |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const auto& [name, data] : corpora) {
        // Under `--quick` only level 6 runs. The zlib baseline is measured once per level and
        // shared by every worker row.
        for (int level : {1, 6, 9}) {
            if (s.quick && level != 6) continue;
            const Measurement zlib =
                Measure(s.runs, [&, level = level] { return Compress2(data, level); });
            std::printf("| %s | %d | zlib | %.3f | 1.00 | | 1.0000 | %.0f |\n", name.c_str(), level,
                        zlib.seconds, zlib.peakMiB);
            // The baseline row is written with 0 workers and ratios of 1.
            csv << name << ',' << level << ",0," << zlib.seconds << ",1,1,1," << zlib.peakMiB
                << '\n';
            for (int workers : {1, 2, 3, 4, 8}) {
                // Only the mixed corpus gets the sweep over 1, 2, 3, 4 and 8 workers; the other
                // kinds get 2 workers only.
                if (name != "mixed" && workers != 2) continue;
                const Measurement m = Measure(
                    s.runs, [&, level = level, workers] { return OneShot(data, level, workers); });
                const double speedup = zlib.seconds / m.seconds;
                // For example, a speed-up of 3.0 with 4 workers on 8 cores gives 3.0/4, printed as
                // 75%.
                const double efficiency = speedup / std::min(workers, cores);
                const double sizeRatio =
                    static_cast<double>(m.bytes) / static_cast<double>(zlib.bytes);
                std::printf("| %s | %d | %d | %.3f | %.2f | %.0f%% | %.4f | %.0f |\n", name.c_str(),
                            level, workers, m.seconds, speedup, 100 * efficiency, sizeRatio,
                            m.peakMiB);
                csv << name << ',' << level << ',' << workers << ',' << m.seconds << ',' << speedup
                    << ',' << efficiency << ',' << sizeRatio << ',' << m.peakMiB << '\n';
            }
        }
    }
}

void StreamingSection(const Settings& s, const Bytes& data) {
    std::ofstream csv(s.outDir + "/streaming.csv");
    csv << "calls,velmor_mibps,zlib_mibps,throughput_ratio,size_ratio,velmor_peak_mib,zlib_peak_"
           "mib\n";
    std::printf(
        "\n## Streaming at level 6, the same calls through Velmor (2 workers) and zlib\n\n");
    std::printf(
        "| calls | Velmor MiB/s | zlib MiB/s | throughput vs zlib | size vs zlib | Velmor extra "
        "peak MiB | zlib extra peak MiB |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    const auto row = [&](const std::string& label, const Measurement& v, const Measurement& z) {
        // Throughput uses the whole data size, so the two rates are directly comparable; their
        // quotient above 1 means Velmor was faster.
        const double vr = MiBps(data.size(), v.seconds), zr = MiBps(data.size(), z.seconds);
        const double sizeRatio = static_cast<double>(v.bytes) / static_cast<double>(z.bytes);
        std::printf("| %s | %.1f | %.1f | %.2f | %.4f | %.0f | %.0f |\n", label.c_str(), vr, zr,
                    vr / zr, sizeRatio, v.peakMiB, z.peakMiB);
        csv << label << ',' << vr << ',' << zr << ',' << vr / zr << ',' << sizeRatio << ','
            << v.peakMiB << ',' << z.peakMiB << '\n';
    };
    // Call sizes are 4 KiB, 64 KiB, 1 MiB and 16 MiB, each with output space equal to one call's
    // bound.
    for (std::size_t call : {std::size_t{4} << 10, std::size_t{64} << 10, std::size_t{1} << 20,
                             std::size_t{16} << 20}) {
        const Measurement v =
            Measure(s.runs, [&] { return InCalls(Velmor(), data, call, 0, 6, 2); });
        const Measurement z =
            Measure(s.runs, [&] { return InCalls(ReferenceZlib(), data, call, 0, 6, 1); });
        // Sizes of 1 MiB and up are labelled in MiB, smaller ones in KiB: 65536 becomes "64 KiB".
        row(call >= (1 << 20) ? std::to_string(call >> 20) + " MiB"
                              : std::to_string(call >> 10) + " KiB",
            v, z);
    }
    // zlib's canonical loop: 16 KiB of input and 16 KiB of output space per call.
    const Measurement v =
        Measure(s.runs, [&] { return InCalls(Velmor(), data, 16384, 16384, 6, 2); });
    const Measurement z =
        Measure(s.runs, [&] { return InCalls(ReferenceZlib(), data, 16384, 16384, 6, 1); });
    row("16 KiB loop", v, z);
}

void TinyCallSection(const Settings& s, const Bytes& data) {
    std::ofstream csv(s.outDir + "/tiny.csv");
    csv << "call_bytes,velmor_us,zlib_us\n";
    std::printf("\n## Cost of tiny calls at level 6 (2 workers), microseconds per call\n\n");
    std::printf("| call | Velmor µs/call | zlib µs/call |\n|---|---|---|\n");
    for (std::size_t call : {std::size_t{100}, std::size_t{4096}}) {
        // Caps the work at 20000 calls (5000 under `--quick`) or the whole corpus. With 4096-byte
        // calls on 32 MiB of text, 4096 × 20000 exceeds the corpus, so 33554432 bytes are used,
        // i.e. 8192 calls.
        const std::size_t total = std::min(data.size(), call * (s.quick ? 5000 : 20000));
        const Bytes part(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(total));
        // Integer division counts only whole calls, so a shorter last call does not add to the
        // divisor.
        const double calls = static_cast<double>(total / call);
        const Measurement v =
            Measure(s.runs, [&] { return InCalls(Velmor(), part, call, 0, 6, 2); });
        const Measurement z =
            Measure(s.runs, [&] { return InCalls(ReferenceZlib(), part, call, 0, 6, 1); });
        std::printf("| %zu B | %.1f | %.1f |\n", call, 1e6 * v.seconds / calls,
                    1e6 * z.seconds / calls);
        csv << call << ',' << 1e6 * v.seconds / calls << ',' << 1e6 * z.seconds / calls << '\n';
    }
}

void CommandLineSection(const Settings& s, const Bytes& data) {
    // Nothing is run unless a vmzip path was given.
    if (s.vmzip.empty()) return;
    const std::string input = s.outDir + "/mixed.bin";
    {
        std::ofstream file(input, std::ios::binary);
        file.write(reinterpret_cast<const char*>(data.data()),
                   static_cast<std::streamsize>(data.size()));
    }
    std::ofstream csv(s.outDir + "/cli.csv");
    csv << "level,vmzip_s,pigz_s,time_ratio,size_ratio,vmzip_peak_mib,pigz_peak_mib\n";
    std::printf(
        "\n## vmzip against pigz -z, 2 threads, whole processes, alternating runs (best of %d)\n\n",
        s.runs);
    std::printf(
        "| level | vmzip s | pigz s | time ratio | size ratio | vmzip peak MiB | pigz peak MiB "
        "|\n|---|---|---|---|---|---|---|\n");
    for (int level : {1, 6, 9}) {
        // Index 0 holds vmzip and index 1 pigz. Each run starts vmzip and then pigz, so both see
        // similar machine conditions.
        Measurement best[2];
        best[0].seconds = best[1].seconds = 1e30;
        const std::string flag = "-" + std::to_string(level);
        for (int r = 0; r < s.runs; ++r) {
            const Measurement runs[2] = {
                RunProgram({s.vmzip, flag, "-p", "2", "-q", "-c", input}, s.outDir + "/out.vmzip"),
                RunProgram({"pigz", flag, "-p", "2", "-z", "-c", input}, s.outDir + "/out.pigz")};
            for (int k = 0; k < 2; ++k) {
                if (runs[k].seconds < 0)
                    std::fprintf(stderr, "velmor_bench: %s failed\n", k == 0 ? "vmzip" : "pigz");
                // Time takes the minimum over runs and peak memory the maximum; size comes from
                // the last run.
                best[k].bytes = runs[k].bytes;
                best[k].peakMiB = std::max(best[k].peakMiB, runs[k].peakMiB);
                best[k].seconds = std::min(best[k].seconds, runs[k].seconds);
            }
        }
        // A ratio below 1 means vmzip was faster.
        const double timeRatio = best[0].seconds / best[1].seconds;
        const double sizeRatio =
            static_cast<double>(best[0].bytes) / static_cast<double>(best[1].bytes);
        std::printf("| %d | %.3f | %.3f | %.3f | %.4f | %.1f | %.1f |\n", level, best[0].seconds,
                    best[1].seconds, timeRatio, sizeRatio, best[0].peakMiB, best[1].peakMiB);
        csv << level << ',' << best[0].seconds << ',' << best[1].seconds << ',' << timeRatio << ','
            << sizeRatio << ',' << best[0].peakMiB << ',' << best[1].peakMiB << '\n';
    }
    std::remove((s.outDir + "/out.vmzip").c_str());
    std::remove((s.outDir + "/out.pigz").c_str());
    std::remove(input.c_str());
}

bool ParseArguments(int argc, char** argv, Settings* s) {
    // Options apply in order. `--quick` overwrites any earlier `--runs` or `--size`, and a later
    // one overrides it.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--quick") {
            s->quick = true;
            s->mixedSize = 16u << 20;
            s->kindSize = 4u << 20;
            s->runs = 1;
        } else if (arg == "--cli-only") {
            s->cliOnly = true;
        } else if (arg == "--runs" && hasValue) {
            // A run count below 1, or a non-number, becomes 1.
            s->runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--size" && hasValue) {
            s->mixedSize = static_cast<std::size_t>(std::atoi(argv[++i])) << 20;
        } else if (arg == "--out" && hasValue) {
            s->outDir = argv[++i];
        } else if (arg == "--vmzip" && hasValue) {
            s->vmzip = argv[++i];
        } else if (!arg.empty() && arg[0] != '-') {
            s->files.push_back(arg);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace
}  // namespace velmor::bench

int main(int argc, char** argv) {
    using namespace velmor::bench;
    Settings settings;
    if (!ParseArguments(argc, argv, &settings)) {
        std::fprintf(stderr,
                     "usage: velmor_bench [--quick] [--cli-only] [--runs N] [--size MiB] [--out "
                     "DIR] [--vmzip "
                     "PATH] [FILE...]\n");
        return 2;
    }
    // Order matters: mixed data (seed 1) is first, then text, binary, incompressible and zeros
    // (seed 2), then the files. StreamingSection and CommandLineSection take the front entry, and
    // TinyCallSection takes index 1, the text corpus.
    std::vector<std::pair<std::string, Bytes>> corpora;
    corpora.emplace_back("mixed", Bytes());
    MakeCorpus(CorpusKind::Mixed, settings.mixedSize, 1, &corpora.back().second);
    for (CorpusKind kind :
         {CorpusKind::Text, CorpusKind::Binary, CorpusKind::Incompressible, CorpusKind::Zeros}) {
        corpora.emplace_back(CorpusKindName(kind), Bytes());
        MakeCorpus(kind, settings.kindSize, 2, &corpora.back().second);
    }
    for (const std::string& path : settings.files) {
        std::ifstream file(path, std::ios::binary);
        corpora.emplace_back(
            path, Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
    }
    // The size shift prints whole MiB, dropping any remainder.
    std::printf("# Velmor benchmark: %u processors, %d run(s) per figure, mixed data %zu MiB\n",
                std::thread::hardware_concurrency(), settings.runs, settings.mixedSize >> 20);
    if (!settings.cliOnly) {
        OneShotSection(settings, corpora);
        StreamingSection(settings, corpora.front().second);
        TinyCallSection(settings, corpora[1].second);
    }
    CommandLineSection(settings, corpora.front().second);
    return 0;
}
