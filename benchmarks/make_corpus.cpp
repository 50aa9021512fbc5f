// velmor_make_corpus KIND SIZE FILE [SEED]: writes deterministic test data
// (KIND: text, binary, incompressible, zeros, mixed; SIZE in bytes, or with a K, M or G suffix).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Corpus.h"

int main(int argc, char** argv) {
    using namespace velmor::bench;
    CorpusKind kind;
    if (argc < 4 || !ParseCorpusKind(argv[1], &kind)) {
        std::fprintf(
            stderr,
            "usage: velmor_make_corpus text|binary|incompressible|zeros|mixed SIZE FILE [SEED]\n");
        return 2;
    }
    char* end = nullptr;
    unsigned long long size = std::strtoull(argv[2], &end, 10);
    const std::string unit = end;
    size <<= unit == "K" ? 10 : unit == "M" ? 20 : unit == "G" ? 30 : 0;
    const auto seed = static_cast<std::uint32_t>(argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 1);
    std::vector<unsigned char> data;
    MakeCorpus(kind, static_cast<std::size_t>(size), seed, &data);
    std::FILE* file = std::fopen(argv[3], "wb");
    if (file == nullptr || std::fwrite(data.data(), 1, data.size(), file) != data.size() ||
        std::fclose(file) != 0) {
        std::perror(argv[3]);
        return 1;
    }
    return 0;
}
