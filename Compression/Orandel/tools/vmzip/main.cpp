// vmzip: the library's command-line program. Compresses files into zlib streams on several
// threads through the exported zlib interface, or decompresses them through its inflate.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vmzip/Codec.h"
#include "vmzip/Files.h"
#include "vmzip/Options.h"
#include "vmzip/Progress.h"

namespace vmzip {
namespace {

constexpr char kSuffix[] = ".zz";

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void Report(const std::string& name, const char* message) {
    std::fprintf(stderr, "vmzip: %s: %s\n", name.c_str(), message);
}

void Summarise(const Options& options, const std::string& name, const CodecResult& result,
               double seconds) {
    if (options.quiet) return;
    const std::uint64_t plain = options.decompress ? result.bytesOut : result.bytesIn;
    const std::uint64_t packed = options.decompress ? result.bytesIn : result.bytesOut;
    const double ratio =
        plain != 0 ? 100.0 * static_cast<double>(packed) / static_cast<double>(plain) : 0.0;
    const double speed = seconds > 0 ? static_cast<double>(plain) / seconds : 0.0;
    std::fprintf(stderr, "vmzip: %s: %s -> %s (%.1f%%), %.2f s, %s/s\n", name.c_str(),
                 FormatBytes(result.bytesIn).c_str(), FormatBytes(result.bytesOut).c_str(), ratio,
                 seconds, FormatBytes(static_cast<std::uint64_t>(speed)).c_str());
}

CodecResult Run(const Options& options, int in, int out, Progress& progress) {
    const ProgressCallback update = [&progress](std::uint64_t done) { progress.Update(done); };
    CodecResult result = options.decompress
                             ? Decompress(in, out, update)
                             : Compress(in, out, options.level, options.threads, update);
    progress.Finish();
    return result;
}

// Compressed data is of no use on a terminal and may garble it: refused there unless forced,
// whether it is filtered (no file, or -) or a file's, with -c.
bool WritesCompressedToTerminal(const Options& options) {
    if (options.decompress || options.force || !isatty(STDOUT_FILENO)) return false;
    return options.toStdout ||
           std::find(options.files.begin(), options.files.end(), "-") != options.files.end();
}

// Standard input to standard output.
bool Filter(const Options& options) {
    Progress progress("stdin", 0);
    const auto start = std::chrono::steady_clock::now();
    const CodecResult result = Run(options, STDIN_FILENO, STDOUT_FILENO, progress);
    if (!result.ok) {
        Report("stdin", result.error.c_str());
        return false;
    }
    Summarise(options, "stdin", result,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return true;
}

bool ProcessFile(const Options& options, const std::string& path) {
    std::string target;
    if (options.decompress) {
        if (!EndsWith(path, kSuffix)) {
            Report(path, "unknown suffix -- ignored (expected .zz)");
            return false;
        }
        target = path.substr(0, path.size() - (sizeof kSuffix - 1));
    } else {
        if (EndsWith(path, kSuffix)) {
            Report(path, "already has .zz suffix -- unchanged");
            return false;
        }
        target = path + kSuffix;
    }
    // Where the input's name is removed afterwards, a symbolic link (whose target would stay) and
    // a file with other names (which would keep the data) are left alone unless forced; with -k
    // the name stays, so other names do no harm.
    const bool removesInput = !options.toStdout && !options.keep;
    std::string error;
    const int in = OpenInput(path, options.force || options.toStdout, &error);
    if (in < 0) {
        Report(path, error.c_str());
        return false;
    }
    struct stat info {};
    fstat(in, &info);
    if (removesInput && !options.force && info.st_nlink > 1) {
        close(in);
        const unsigned long others = static_cast<unsigned long>(info.st_nlink) - 1;
        std::fprintf(stderr, "vmzip: %s has %lu other link%s -- unchanged (-f %s it anyway)\n",
                     path.c_str(), others, others == 1 ? "" : "s",
                     options.decompress ? "restores" : "compresses");
        return false;
    }
    Progress progress(path, static_cast<std::uint64_t>(info.st_size));
    const auto start = std::chrono::steady_clock::now();
    OutputFile output;
    const bool toStdout = options.toStdout;
    if (!toStdout && !output.Create(target, &error)) {
        close(in);
        Report(path, error.c_str());
        return false;
    }
    const CodecResult result =
        Run(options, in, toStdout ? STDOUT_FILENO : output.Descriptor(), progress);
    // A file written to while it is read (a log, say) may have lost or gained data the output does
    // not hold: the output is kept, and so is the input, whatever the options.
    struct stat after {};
    const bool sizeChanged =
        result.ok && (fstat(in, &after) != 0 || after.st_size != info.st_size ||
                      result.bytesIn != static_cast<std::uint64_t>(info.st_size));
    close(in);
    if (!result.ok) {
        Report(path, result.error.c_str());
        return false;  // the output file is discarded
    }
    if (!toStdout && !output.Commit(info, &error)) {
        Report(path, error.c_str());
        return false;
    }
    if (sizeChanged) {
        Report(path, options.decompress ? "file size changed while unzipping -- input kept"
                                        : "file size changed while zipping -- input kept");
        return false;
    }
    if (removesInput) unlink(path.c_str());
    Summarise(options, path, result,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return true;
}

// Files are compressed in zlib mode: blocks go to whichever worker is free, so mixed data keeps
// every core busy. The library reads VELMOR_MODE once, as it is loaded (before main), so a vmzip
// started without it runs itself again with VELMOR_MODE=zlib; one set by the user still wins.
// Where that fails, vmzip goes on in the mode the library chose.
void RunInZlibMode(char** argv) {
    if (std::getenv("VELMOR_MODE") != nullptr) return;
    if (setenv("VELMOR_MODE", "zlib", 1) != 0) return;
    execv("/proc/self/exe", argv);
}

}  // namespace
}  // namespace vmzip

int main(int argc, char** argv) {
    vmzip::RunInZlibMode(argv);
    vmzip::RemoveOutputOnSignals();  // before any thread starts
    vmzip::Options options;
    std::string error;
    if (!vmzip::ParseOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "vmzip: %s\n%s", error.c_str(), vmzip::kUsage);
        return 2;
    }
    if (options.files.empty()) options.files.emplace_back("-");
    if (vmzip::WritesCompressedToTerminal(options)) {
        vmzip::Report("stdout",
                      "compressed data not written to a terminal (use a file or a pipe, or -f)");
        return 1;
    }
    bool ok = true;
    for (const std::string& file : options.files) {
        ok = (file == "-" ? vmzip::Filter(options) : vmzip::ProcessFile(options, file)) && ok;
        vmzip::EndOnPendingFileSizeSignal();  // after the failed output is removed
    }
    return ok ? 0 : 1;
}
