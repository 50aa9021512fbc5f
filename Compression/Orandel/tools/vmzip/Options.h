// The command line of vmzip.
#pragma once

#include <string>
#include <vector>

namespace vmzip {

struct Options {
    bool decompress = false;
    bool toStdout = false;
    bool keep = false;
    bool force = false;  // compressed data even to a terminal
    bool quiet = false;
    int level = 6;
    int threads = -1;                // one per processor
    std::vector<std::string> files;  // none, or "-": standard input to standard output
};

// Parses argv; on a usage error returns false with `error` set.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);

extern const char* const kUsage;

}  // namespace vmzip
