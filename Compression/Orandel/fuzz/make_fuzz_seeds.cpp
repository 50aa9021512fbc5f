// Writes the seed corpora of the fuzz targets: make_fuzz_seeds <folder> fills <folder>/<target>/.
//
// Deflate seeds are scripts in fuzz_deflate_calls' input layout: typical host call patterns that
// the fuzzer mutates from. Inflate seeds are four choice bytes followed by streams that the
// independent zlib writes: each wrapper, a preset dictionary, full-flush points, several members,
// and damaged or cut-off streams.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzLayout.h"
#include "ReferenceZlib.h"
#include "support/TestSupport.h"

namespace velmor::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace deflate_calls;  // fuzz_deflate_calls' input layout

class Script {
  public:
    // initialiser 2 is deflateInit2_Core; level is written as zlib's level.
    Script& Open(std::uint8_t workers, int level, std::uint8_t windowBits, int strategy = 0,
                 std::uint8_t initialiser = 2) {
        bytes_.insert(bytes_.end(), {initialiser, workers, static_cast<std::uint8_t>(level + 1),
                                     windowBits, 8, static_cast<std::uint8_t>(strategy), 0});
        return *this;
    }
    Script& Generate(GeneratedKind kind, std::uint16_t length, bool times32 = false,
                     std::uint8_t seed = 1) {
        bytes_.insert(bytes_.end(), {kGenerate, kind, static_cast<std::uint8_t>(length >> 8),
                                     static_cast<std::uint8_t>(length),
                                     static_cast<std::uint8_t>(times32 ? 0 : 1), seed});
        return *this;
    }
    Script& Feed(const std::string& text) {
        bytes_.insert(bytes_.end(), {kFeed, static_cast<std::uint8_t>(text.size() >> 8),
                                     static_cast<std::uint8_t>(text.size())});
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        return *this;
    }
    Script& Call(Chunk chunk, std::uint8_t chunkByte, Space space, std::uint16_t spaceShort,
                 Flush flush) {
        bytes_.insert(bytes_.end(),
                      {kCall, chunk, chunkByte, space, static_cast<std::uint8_t>(spaceShort >> 8),
                       static_cast<std::uint8_t>(spaceShort), flush});
        return *this;
    }
    Script& Params(int level, int strategy) {
        bytes_.insert(bytes_.end(), {kParams, static_cast<std::uint8_t>(level + 1),
                                     static_cast<std::uint8_t>(strategy)});
        return *this;
    }
    Script& Reset() { return Op(kReset); }
    Script& OneShot() { return Op(kOneShot); }
    Script& Dictionary(std::uint16_t generatedLength) {
        bytes_.insert(bytes_.end(),
                      {kDictionary, 0, static_cast<std::uint8_t>(generatedLength >> 8),
                       static_cast<std::uint8_t>(generatedLength)});
        return *this;
    }
    Script& Op(Operation operation) {
        bytes_.push_back(operation);
        return *this;
    }
    const Bytes& Get() const { return bytes_; }

  private:
    Bytes bytes_;
};

std::vector<Bytes> DeflateSeeds() {
    std::vector<Bytes> seeds;
    // One finishing call with ample space, as compress-like hosts make.
    seeds.push_back(Script()
                        .Open(kFourWorkers, 6, kZlib15)
                        .Generate(kText, 50000)
                        .Call(kAllInput, 0, kBound, 0, kFinish)
                        .Get());
    // Streaming in small pieces into small buffers, with flushes along the way.
    seeds.push_back(Script()
                        .Open(kThreeWorkers, 1, kRaw15)
                        .Generate(kBinary, 20000)
                        .Call(kChunkByte, 200, kSmall, 300, kNoFlush)
                        .Call(kChunkByte, 7, kTiny, 3, kSync)
                        .Call(kHalfAndByte, 0, kShort, 900, kPartial)
                        .Call(kAllInput, 0, kTiny, 5, kFinish)
                        .Call(kAllInput, 0, kSmall, 700, kFinish)
                        .Get());
    // gzip with a change of level and strategy between calls.
    seeds.push_back(Script()
                        .Open(kTwoWorkers, 9, kGzip31)
                        .Generate(kText, 30000, false, 3)
                        .Call(kHalfAndByte, 0, kBound, 0, kFull)
                        .Params(0, 0)
                        .Call(kHalfAndByte, 0, kHalf, 0, kBlock)
                        .Params(4, 3)
                        .Call(kAllInput, 0, kShort, 2000, kFinish)
                        .Get());
    // A preset dictionary, then one call with deflateBound's space.
    seeds.push_back(Script()
                        .Open(kFourWorkers, 6, kZlib12)
                        .Dictionary(3000)
                        .Generate(kText, 9000)
                        .OneShot()
                        .Get());
    seeds.push_back(Script()
                        .Open(kTwoWorkers, 5, kRaw9)
                        .Dictionary(600)
                        .Feed("the stream and the worker")
                        .OneShot()
                        .Get());
    // Fewer input bytes than workers, stored blocks, empty calls.
    seeds.push_back(Script()
                        .Open(kEightWorkers, 0, kZlib9)
                        .Feed("abc")
                        .Call(kNoInput, 0, kSmall, 100, kNoFlush)
                        .Call(kAllInput, 0, kSmall, 100, kSync)
                        .Call(kNoInput, 0, kNoSpace, 0, kFinish)
                        .Call(kAllInput, 0, kSmall, 100, kFinish)
                        .Get());
    // A reset in the middle of a stream, and a second stream on the same record.
    seeds.push_back(Script()
                        .Open(kTwoWorkers, 6, kGzip25, 1)
                        .Generate(kRandom, 4000)
                        .Call(kChunkByte, 100, kSmall, 50, kNoFlush)
                        .Reset()
                        .Generate(kZeros, 8000)
                        .Call(kAllInput, 0, kBound, 0, kFinish)
                        .Reset()
                        .Feed("again")
                        .Call(kAllInput, 0, kBound, 0, kFinish)
                        .Get());
    // Much input into little output: the short-call path over several batches.
    seeds.push_back(Script()
                        .Open(kOneWorker, 1, kZlib15, 2)
                        .Generate(kZeros, 40000, true)
                        .Call(kAllInput, 0, kShort, 20000, kNoFlush)
                        .Call(kAllInput, 0, kShort, 60000, kFinish)
                        .Get());
    // deflateInit_ and deflateInit2_, then ending a stream midway and opening another.
    Script reopened;
    reopened.Open(kOneWorker, -1, kZlib15, 0, 0)
        .Generate(kText, 3000)
        .Call(kChunkByte, 90, kSmall, 40, kNoFlush)
        .Op(kAbandon);
    reopened.Open(kOneWorker, 6, kRaw15, 0, 1).Generate(kBinary, 3000).Op(kFinishAndReopen);
    reopened.Open(kFourWorkers, 9, kZlib15)
        .Generate(kText, 100)
        .Call(kAllInput, 0, kTiny, 9, kFinish);
    seeds.push_back(reopened.Get());
    return seeds;
}

Bytes WithChoices(std::uint8_t windowChoice, std::uint8_t seed, const Bytes& stream) {
    Bytes bytes = {windowChoice, seed, 4, 7};
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    return bytes;
}

std::vector<Bytes> InflateSeeds() {
    using namespace inflate_checksums;  // the windowBits indexes
    const Bytes text = test::TextLike(5000, 11);
    const Bytes binary = test::BinaryLike(3000, 12);
    const Bytes dictionaryText = [] {
        const char words[] = "the stream deflate window thread worker joint slice output compress";
        return Bytes(words, words + sizeof words - 1);
    }();
    std::vector<Bytes> seeds;
    seeds.push_back(WithChoices(kZlib, 1, RefDeflate(text, 6, 15, 0, 0, {})));
    seeds.push_back(WithChoices(kFromHeader, 2, RefDeflate(binary, 9, 10, 0, 0, {})));
    seeds.push_back(WithChoices(kRaw, 3, RefDeflate(text, 1, -15, 0, 700, {})));
    seeds.push_back(WithChoices(kGzip, 4, RefDeflate(binary, 4, 31, 1, 0, {})));
    seeds.push_back(WithChoices(kAutomatic, 5, RefDeflate(text, 0, 31, 0, 0, {})));
    seeds.push_back(WithChoices(kZlib, 6, RefDeflate(text, 6, 15, 0, 0, dictionaryText)));
    // Two gzip members one after the other.
    Bytes members = RefDeflate(text, 6, 31, 0, 0, {});
    const Bytes second = RefDeflate(binary, 2, 31, 3, 0, {});
    members.insert(members.end(), second.begin(), second.end());
    seeds.push_back(WithChoices(kGzip, 7, members));
    // Full-flush points, then damage in the middle: inflateSync finds the next one.
    Bytes damaged = RefDeflate(text, 6, 15, 0, 1000, {});
    damaged[damaged.size() / 2] ^= 0x55;
    seeds.push_back(WithChoices(kZlib, 8, damaged));
    // Cut off before its end.
    Bytes cut = RefDeflate(text, 6, 15, 4, 0, {});
    cut.resize(cut.size() / 3);
    seeds.push_back(WithChoices(kZlib, 9, cut));
    seeds.push_back(WithChoices(kZlib, 10, {}));
    return seeds;
}

// Seeds of fuzz_deflate_core: its choice bytes (level, strategy, window, ending, history length
// in three bytes, grown or taken) and then the data or the growth script.
std::vector<Bytes> CoreSeeds() {
    std::vector<Bytes> seeds;
    const Bytes text = velmor::test::TextLike(3000, 5);
    for (std::uint8_t level = 0; level < 9; ++level) {
        // Taken: a text block after 1 KiB of history, each ending in turn.
        Bytes taken = {level, 1, 6, static_cast<std::uint8_t>(level % 3), 0, 2, 0, 1};
        taken.insert(taken.end(), text.begin(), text.end());
        seeds.push_back(taken);
        // Grown: 32 KiB of history and a block of about 200 KiB from repeated stretches.
        Bytes grown = {level, 1, 6, 1, 64, 0, 0, 0, 100, 0, 0};
        for (std::size_t i = 0; i < 600; ++i) grown.push_back(static_cast<std::uint8_t>(i * 7919));
        seeds.push_back(grown);
    }
    return seeds;
}

// Seeds of fuzz_inflate_calls: its seven choice bytes (wrapper, source, flush spacing, repeats,
// damage, extras, seed) and a piece of text that the repeats make into blocks of real size.
std::vector<Bytes> InflateCallSeeds() {
    std::vector<Bytes> seeds;
    const Bytes text = velmor::test::TextLike(2000, 7);
    struct Seed {
        std::uint8_t wrapper, source, flushes, repeat, damage, extras;
    };
    const Seed kSeeds[] = {
        {0, 6, 0, 63, 0, 2},           // zlib level 6, about 128 KiB
        {1, 1, 0, 63, 0, 2},           // gzip level 1
        {2, 9, 4, 40, 0, 2},           // automatic, full flushes every 5000 bytes
        {3, 6, 0, 63, 0, 0},           // raw with a preset dictionary
        {0, 6, 0, 30, 0, 0},           // zlib with a preset dictionary
        {4, 14, 0, 63, 0, 2},          // gzip from the library's deflate
        {0, 12, 0, 63, 0, 6},          // the library's deflate, a second member behind
        {0, 6, 3, 63, 5, 2},           // damaged once
        {1, 6, 0, 63, 7, 2},           // damaged three times
        {0, 6 + 16 * 3, 0, 20, 0, 2},  // Huffman codes only
        {3, 4 + 16 * 5, 0, 20, 0, 1},  // fixed codes, a few bytes behind
    };
    std::uint8_t seed = 1;
    for (const Seed& choice : kSeeds) {
        Bytes bytes = {choice.wrapper, choice.source, choice.flushes, choice.repeat,
                       choice.damage,  choice.extras, seed++};
        bytes.insert(bytes.end(), text.begin(), text.end());
        seeds.push_back(bytes);
    }
    return seeds;
}

bool WriteSeeds(const std::string& folder, const std::vector<Bytes>& seeds) {
    ::mkdir(folder.c_str(), 0755);
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        const std::string path = folder + "/seed-" + std::to_string(i);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return false;
        const bool written =
            std::fwrite(seeds[i].data(), 1, seeds[i].size(), file) == seeds[i].size();
        if (std::fclose(file) != 0 || !written) return false;
    }
    return true;
}

}  // namespace
}  // namespace velmor::fuzz

int main(int argc, char** argv) {
    using namespace velmor::fuzz;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    ::mkdir(folder.c_str(), 0755);
    if (!WriteSeeds(folder + "/deflate_calls", DeflateSeeds()) ||
        !WriteSeeds(folder + "/inflate_checksums", InflateSeeds()) ||
        !WriteSeeds(folder + "/inflate_calls", InflateCallSeeds()) ||
        !WriteSeeds(folder + "/deflate_core", CoreSeeds())) {
        std::perror("make_fuzz_seeds");
        return 1;
    }
    return 0;
}
