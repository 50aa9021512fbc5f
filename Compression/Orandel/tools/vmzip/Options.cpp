/*
 * Turns argv into Options. An argument is kept as a file name, in order, when it follows "--", is
 * a lone "-", or does not start with a dash. Any other argument is read letter by letter, and each
 * letter sets its field, with -p taking a thread count. The first unknown letter or bad count
 * stops parsing with a message in `error`, and fields set before it keep their new values.
 */
#include "vmzip/Options.h"

#include <cstdlib>
#include <cstring>

namespace vmzip {

const char* const kUsage =
    "usage: vmzip [-d] [-c] [-f] [-k] [-q] [-1..-9] [-p threads] [file ...]\n"
    "  Compresses each file to file.zz (a zlib stream) on several threads, or with -d\n"
    "  restores file from file.zz. Without a file, or with -, it filters standard input\n"
    "  to standard output.\n"
    "  -d  decompress           -c  write to standard output, keep the input\n"
    "  -k  keep the input file  -q  print no summary\n"
    "  -f  write compressed data to standard output even if it is a terminal\n"
    "  -1 fastest .. -9 best (default 6)\n"
    "  -p  number of threads, 1 to 64 (default: one per processor)\n";

namespace {
// Accepts only a whole decimal number from 1 to 64 that fills the text; "8x", "" and "0" fail and
// leave `threads` unchanged.
bool ParseThreads(const char* text, int* threads) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != 0 || value < 1 || value > 64) return false;
    *threads = static_cast<int>(value);
    return true;
}
}  // namespace

bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // A lone "-" names standard input as a file; after "--" even "-d" is taken as a file name.
        if (onlyFiles || arg[0] != '-' || std::strcmp(arg, "-") == 0) {
            options->files.emplace_back(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            onlyFiles = true;
            continue;
        }
        // Flags may be grouped (-dk); -p takes the rest of its argument or the next one.
        for (std::size_t f = 1; arg[f] != 0; ++f) {
            const char flag = arg[f];
            if (flag == 'p') {
                // "-p4" uses "4", "-p 4" consumes the next argument, and a final "-p" yields "",
                // which fails. In "-dp4" the d is a flag and "4" is the count, but in "-p4k" the
                // value is "4k", which is rejected.
                const char* value = arg[f + 1] != 0 ? arg + f + 1 : (i + 1 < argc ? argv[++i] : "");
                if (!ParseThreads(value, &options->threads)) {
                    *error = std::string("invalid thread count '") + value + "' (1 to 64)";
                    return false;
                }
                // The rest of this argument was the thread count, so no flags are read from it.
                break;
            }
            if (flag >= '1' && flag <= '9') {
                // The last level wins: "-19" leaves level 9.
                options->level = flag - '0';
            } else if (flag == 'd') {
                options->decompress = true;
            } else if (flag == 'c') {
                options->toStdout = true;
            } else if (flag == 'f') {
                options->force = true;
            } else if (flag == 'k') {
                options->keep = true;
            } else if (flag == 'q') {
                options->quiet = true;
            } else {
                *error = std::string("unknown option -") + flag;
                return false;
            }
        }
    }
    return true;
}

}  // namespace vmzip
