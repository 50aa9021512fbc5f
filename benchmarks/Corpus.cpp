/*
 * Builds test data from one seeded mt19937. Each Append helper pushes exactly `size` bytes onto
 * the end of the vector. MakeCorpus clears the output, then either calls one helper for the whole
 * size or, for Mixed, alternates 1 MiB runs. One engine is shared by all runs, so each run's bytes
 * depend on the runs before it.
 */
#include "Corpus.h"

#include <algorithm>
#include <random>

namespace velmor::bench {
namespace {

// Words with a skewed frequency, like natural text, in lines of varying length.
void AppendText(std::size_t size, std::mt19937& random, std::vector<unsigned char>* out) {
    static const char* const kWords[] = {
        "the",         "of",     "and",    "to",     "in",       "a",       "is",
        "that",        "for",    "it",     "as",     "was",      "with",    "be",
        "by",          "on",     "not",    "he",     "this",     "are",     "or",
        "his",         "from",   "at",     "which",  "but",      "have",    "an",
        "had",         "they",   "you",    "were",   "their",    "one",     "all",
        "we",          "can",    "her",    "has",    "there",    "been",    "if",
        "more",        "when",   "will",   "would",  "who",      "so",      "no",
        "compression", "thread", "stream", "window", "history",  "block",   "parallel",
        "worker",      "engine", "output", "buffer", "checksum", "library", "installer",
        "registry"};
    constexpr std::size_t kCount = sizeof kWords / sizeof kWords[0];
    const std::size_t end = out->size() + size;
    // With p = 0.08, index 0 has probability 0.08 and each later index 0.92 times the one before.
    // Picks past the 64 words are clamped to the last one, so "registry" collects the tail (about
    // 0.5 %).
    std::geometric_distribution<std::size_t> pick(0.08);
    std::size_t column = 0;
    while (out->size() < end) {
        const char* word = kWords[std::min(pick(random), kCount - 1)];
        for (const char* c = word; *c != 0 && out->size() < end; ++c)
            out->push_back(static_cast<unsigned char>(*c));
        column += 1;
        // A fresh divisor from 8 to 16 is drawn after each word, and the line ends when the
        // running word count is a multiple of it. For example, word 24 with divisor 12 ends a
        // line.
        if (out->size() < end) out->push_back(column % (8 + random() % 9) == 0 ? '\n' : ' ');
        // About one word in 23 is followed by a lone digit right after its separator.
        if (random() % 23 == 0 && out->size() < end)
            out->push_back(static_cast<unsigned char>('0' + random() % 10));
    }
}

// Records of counters, small fields and repeated padding, like a table in a binary file.
void AppendBinary(std::size_t size, std::mt19937& random, std::vector<unsigned char>* out) {
    std::uint32_t counter = static_cast<std::uint32_t>(random());
    for (std::size_t i = 0; i < size; ++i) {
        // Each 32-byte record holds the counter little-endian in bytes 0-3, values 0-15 in bytes
        // 4-11, random bytes in 12-19 and zeros in 20-31. A size that is not a multiple of 32
        // truncates the last record.
        const std::size_t field = i % 32;
        // The counter is incremented at the start of every record, so the first record holds the
        // drawn value plus one.
        if (field == 0) ++counter;
        unsigned char byte = 0;
        if (field < 4) {
            byte = static_cast<unsigned char>(counter >> (8 * field));
        } else if (field < 12) {
            byte = static_cast<unsigned char>(random() % 16);
        } else if (field < 20) {
            byte = static_cast<unsigned char>(random());
        }
        out->push_back(byte);
    }
}

void AppendIncompressible(std::size_t size, std::mt19937& random, std::vector<unsigned char>* out) {
    for (std::size_t i = 0; i < size; ++i) out->push_back(static_cast<unsigned char>(random()));
}

}  // namespace

// On no match, *kind is left untouched.
bool ParseCorpusKind(const std::string& name, CorpusKind* kind) {
    for (CorpusKind k : {CorpusKind::Text, CorpusKind::Binary, CorpusKind::Incompressible,
                         CorpusKind::Zeros, CorpusKind::Mixed}) {
        if (name == CorpusKindName(k)) {
            *kind = k;
            return true;
        }
    }
    return false;
}

const char* CorpusKindName(CorpusKind kind) {
    switch (kind) {
        case CorpusKind::Text:
            return "text";
        case CorpusKind::Binary:
            return "binary";
        case CorpusKind::Incompressible:
            return "incompressible";
        case CorpusKind::Zeros:
            return "zeros";
        case CorpusKind::Mixed:
            return "mixed";
    }
    return "?";
}

void MakeCorpus(CorpusKind kind, std::size_t size, std::uint32_t seed,
                std::vector<unsigned char>* out) {
    std::mt19937 random(seed);
    out->clear();
    out->reserve(size);
    constexpr std::size_t kRun = 1 << 20;
    // Non-Mixed kinds fill everything in one pass (length = size). Mixed caps each run at 1 MiB,
    // and the last run takes the remainder. Size 0 writes nothing.
    for (std::size_t run = 0; out->size() < size; ++run) {
        const std::size_t length =
            kind == CorpusKind::Mixed ? std::min(kRun, size - out->size()) : size;
        // Mixed: text half the time, the other kinds in turn otherwise.
        const CorpusKind part = kind != CorpusKind::Mixed ? kind
                                : run % 2 == 0            ? CorpusKind::Text
                                               : static_cast<CorpusKind>(1 + (run / 2) % 3);
        // Runs go Text, Binary, Text, Incompressible, Text, Zeros, Text, Binary and so on. For
        // example, odd run 3 gives 1 + (3/2) % 3 = 2, which is Incompressible.
        switch (part) {
            case CorpusKind::Text:
                AppendText(length, random, out);
                break;
            case CorpusKind::Binary:
                AppendBinary(length, random, out);
                break;
            case CorpusKind::Incompressible:
                AppendIncompressible(length, random, out);
                break;
            default:
                // Zeros, reached directly or as Mixed's third non-text kind.
                out->insert(out->end(), length, 0);
                break;
        }
    }
}

}  // namespace velmor::bench
