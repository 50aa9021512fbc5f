// Fuzzes the deflate core alone: the input chooses the level, strategy, window size, ending, the
// history and the block (taken from the input, or grown from it into repetitive data that gives
// the match finders long matches at every distance), and the core's output must stay within its
// bound and inflate, with the history as dictionary, to exactly the block. Now and then the block
// goes instead to the core that goes on from block to block, cut into messages of the input's
// lengths and endings, whose outputs together must inflate the same way.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ContinuingCore.h"
#include "DeflateCore.h"
#include "FuzzInput.h"
#include "ReferenceZlib.h"

namespace {

using velmor::core::BlockEnding;
using velmor::core::CContinuingCore;
using velmor::core::CDeflateCore;
using velmor::fuzz::FuzzInput;

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

// `length` bytes made from `seed`: copies of earlier stretches at chosen distances and lengths
// mixed with the seed's own bytes.
std::vector<std::uint8_t> Grow(FuzzInput& input, std::size_t length) {
    std::vector<std::uint8_t> out;
    out.reserve(length);
    while (out.size() < length) {
        const unsigned choice = input.Choice(4);
        if (choice == 0 || out.empty()) {
            out.push_back(input.Byte());
            continue;
        }
        const std::size_t distance = 1 + input.Short() % out.size();
        std::size_t copy = 1 + (choice == 3 ? input.Short() % 1024 : input.Byte() % 300);
        for (; copy != 0 && out.size() < length; --copy) out.push_back(out[out.size() - distance]);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const int level = 1 + static_cast<int>(input.Choice(9));
    const int strategy = input.Choice(4) == 0 ? 1 : 0;  // Z_FILTERED now and then
    const int windowBits = 9 + static_cast<int>(input.Choice(7));
    static constexpr BlockEnding kEndings[] = {BlockEnding::Aligned, BlockEnding::Sync,
                                               BlockEnding::Final};
    const BlockEnding ending = input.Pick(kEndings);
    const std::size_t maxHistory = std::size_t{1} << windowBits;
    const std::size_t historyLength =
        (std::size_t{input.Short()} * 2 + input.Byte()) % (maxHistory + 1);
    const bool grown = input.Choice(2) == 0;
    const std::size_t blockLength =
        grown ? (std::size_t{input.Short()} * 8 + input.Byte()) % (300 * 1024) : input.Remaining();
    std::vector<std::uint8_t> window;
    if (grown) {
        window = Grow(input, historyLength + blockLength);
    } else {
        window.assign(historyLength, 0x61);
        const std::vector<std::uint8_t> rest = input.Take(blockLength);
        window.insert(window.end(), rest.begin(), rest.end());
    }
    const std::uint8_t* block = window.data() + historyLength;

    std::vector<std::uint8_t> out;
    if (input.Choice(3) == 0) {
        // Messages of up to the longest block the continuing core takes, each within its bound.
        CContinuingCore core;
        Check(core.Reserve(), "Reserve");
        std::size_t at = 0;
        bool started = false;
        bool last = false;
        while (!last) {
            // Once the input runs out, the longest messages, so that the block always ends.
            const std::size_t most = CContinuingCore::kMaxBlockLength;
            const std::size_t chosen = input.Remaining() != 0 ? input.Short() % (most + 1) : most;
            const std::size_t length = std::min(blockLength - at, chosen);
            last = at + length == blockLength;
            BlockEnding messageEnding = last ? ending : input.Pick(kEndings);
            if (messageEnding == BlockEnding::Final && !last) messageEnding = BlockEnding::Sync;
            std::vector<std::uint8_t> piece(CDeflateCore::Bound(length));
            const std::size_t written =
                started ? core.Continue(block + at, length, messageEnding, piece.data())
                        : core.Start(window.data(), historyLength, block, length, level, strategy,
                                     windowBits, messageEnding, piece.data());
            started = true;
            Check(written <= piece.size(), "within Bound");
            out.insert(out.end(), piece.begin(), piece.begin() + static_cast<long>(written));
            at += length;
        }
    } else {
        CDeflateCore core;
        Check(core.Reserve(blockLength), "Reserve");
        out.resize(CDeflateCore::Bound(blockLength));
        const std::size_t written = core.Compress(window.data(), historyLength, blockLength, level,
                                                  strategy, windowBits, ending, out.data());
        Check(written <= out.size(), "within Bound");
        out.resize(written);
    }
    // A non-final block is closed with an empty final block, which inflates only after data that
    // ended on a byte boundary.
    if (ending != BlockEnding::Final) out.insert(out.end(), {0x03, 0x00});

    velmor::fuzz::RefInflater inflater;
    Check(inflater.Init(-windowBits) == 0, "inflateInit2");
    if (historyLength != 0)
        Check(inflater.SetDictionary(window.data(), static_cast<unsigned>(historyLength)) == 0,
              "inflateSetDictionary");
    std::vector<std::uint8_t> restored(blockLength + 1);
    inflater.SetBuffers(out.data(), static_cast<unsigned>(out.size()), restored.data(),
                        static_cast<unsigned>(restored.size()));
    const int result = inflater.Inflate(4);  // Z_FINISH
    const velmor::fuzz::StreamFields fields = inflater.Fields();
    Check(result == 1, "inflate ends the stream");  // Z_STREAM_END
    Check(fields.availIn == 0, "every byte inflated");
    Check(fields.totalOut == blockLength, "the block's length");
    for (std::size_t i = 0; i < blockLength; ++i)
        Check(restored[i] == block[i], "the block's bytes");
    return 0;
}
