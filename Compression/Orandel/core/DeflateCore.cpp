#include "DeflateCore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "BlockWriter.h"
#include "HashChainFinder.h"
#include "HashTableFinder.h"
#include "IsalBlock.h"
#include "LevelParameters.h"
#include "Parsers.h"
#include "Sequences.h"

namespace velmor::core {
namespace {

constexpr std::size_t kMaxHistory = 32768;
constexpr std::size_t kAlignment = 64;
// Positions are 32-bit and stored with a 64 KiB offset by the finders; larger blocks are refused.
constexpr std::size_t kMaxBlockLength = std::size_t{1} << 30;
constexpr int kFiltered = 1;  // Z_FILTERED

std::size_t RoundUp(std::size_t size) { return (size + kAlignment - 1) / kAlignment * kAlignment; }

// The arena of our own code for a window of `windowLength` bytes of which `blockLength` are the
// block: the finder's tables, the codes and split points of one piece.
struct OwnLayout {
    std::size_t finder = 0;
    std::size_t codes = 0;
    std::size_t splits = 0;
    std::size_t total = 0;

    OwnLayout(std::size_t windowLength, std::size_t blockLength) {
        const std::size_t finderSize = std::max(HashChainFinder::MemoryFor(windowLength),
                                                HashTableFinder::MemoryFor(windowLength));
        const std::size_t capacity = SequenceBuffer::CapacityFor(blockLength);
        codes = RoundUp(finderSize);
        splits = codes + RoundUp(capacity * 4);
        total = splits + RoundUp(SequenceBuffer::MaxSplitsFor(capacity) * 4);
    }
};

// Whether ISA-L's output of `written` bytes for `blockLength` bytes is poor enough that our own
// parse may beat it. ISA-L's fast levels take no 3-byte matches, of which machine code and
// other binary data have many: on shared libraries its output is up to 6% larger than zlib's
// and ours 2% smaller. Text compresses below a third, where ISA-L beats both; nearly
// incompressible data ends up stored whoever parses it.
bool WorthOwnAttempt(std::size_t written, std::size_t blockLength) {
    return written * 3 > blockLength && written * 8 < blockLength * 7;
}

// Whether the block looks like machine code or other binary records, judged by zero bytes in
// every 16th byte: they are 1% to 90% of shared libraries' blocks (their tables and padding) and
// next to none of text, while random or compressed data has 1 in 256. ISA-L then goes unasked:
// our own parse beats it there (see WorthOwnAttempt), and trying both costs their sum.
bool LooksBinary(const std::uint8_t* block, std::size_t length) {
    constexpr std::size_t kStride = 16;
    std::size_t zeros = 0;
    for (std::size_t i = 0; i < length; i += kStride) zeros += block[i] == 0 ? 1 : 0;
    const std::size_t samples = (length + kStride - 1) / kStride;
    return zeros * 50 >= samples && samples >= 64;  // 2% or more, in blocks of 1 KiB and up
}

// The level of our own code that competes with ISA-L: the hash-table parse of level 1, which
// costs far less than the chains and is smaller than zlib's levels 1 and 2 on the binaries
// where ISA-L is not.
constexpr int kOwnAttemptLevel = 1;

}  // namespace

Allocator DefaultAllocator() {
    return {[](void*, std::size_t size) { return std::malloc(size); },
            [](void*, void* pointer) { std::free(pointer); }, nullptr};
}

CDeflateCore::CDeflateCore(Allocator allocator) : allocator_(allocator) {}

CDeflateCore::~CDeflateCore() {
    Release(arena_);
    Release(spare_);
}

std::size_t CDeflateCore::MemoryFor(std::size_t maxBlockLength) {
    // The arena serves either ISA-L or our own code, whichever the call's level uses; the
    // alignment slack lets the arena start on a 64-byte boundary whatever the allocator gives.
    return RoundUp(std::max(IsalMemory(),
                            OwnLayout(kMaxHistory + maxBlockLength, maxBlockLength).total)) +
           kAlignment;
}

bool CDeflateCore::Reserve(std::size_t maxBlockLength) {
    if (maxBlockLength > kMaxBlockLength) return false;
    if (arena_ != nullptr && maxBlockLength <= reservedLength_) return true;
    const std::size_t size = MemoryFor(maxBlockLength);
    void* arena = allocator_.allocate(allocator_.opaque, size);
    if (arena == nullptr) return false;
    Release(arena_);
    Release(spare_);
    spare_ = nullptr;
    spareSize_ = 0;
    arena_ = arena;
    arenaSize_ = size;
    reservedLength_ = maxBlockLength;
    return true;
}

void CDeflateCore::Release(void* memory) {
    if (memory != nullptr) allocator_.release(allocator_.opaque, memory);
}

std::uint8_t* CDeflateCore::SpareOutput() {
    if (spare_ == nullptr) {
        const std::size_t size = Bound(reservedLength_);
        spare_ = allocator_.allocate(allocator_.opaque, size);
        if (spare_ != nullptr) spareSize_ = size;
    }
    return static_cast<std::uint8_t*>(spare_);
}

std::size_t CDeflateCore::Bound(std::size_t blockLength) { return WrittenBound(blockLength); }

bool CDeflateCore::Serves(int level, int strategy, int windowBits) {
    return level >= 1 && level <= 9 && (strategy == 0 || strategy == kFiltered) &&
           windowBits >= 9 && windowBits <= 15;
}

bool CDeflateCore::UsesIsal(int level) { return IsalLevelFor(level) >= 0; }

std::size_t CDeflateCore::Compress(const std::uint8_t* window, std::size_t historyLength,
                                   std::size_t blockLength, int level, int strategy, int windowBits,
                                   BlockEnding ending, std::uint8_t* output) {
    // History beyond the window size can never be reached: leave it out.
    const std::size_t usable = std::min<std::size_t>(historyLength, std::size_t{1} << windowBits);
    window += historyLength - usable;
    historyLength = usable;
    // Z_FILTERED changes zlib's output only at its lazy levels (4 and up), so the fast levels
    // serve it as the default strategy.
    if (blockLength != 0 && IsalLevelFor(level) >= 0 &&
        !LooksBinary(window + historyLength, blockLength)) {
        auto* base =
            reinterpret_cast<std::uint8_t*>(RoundUp(reinterpret_cast<std::uintptr_t>(arena_)));
        const std::size_t written =
            CompressWithIsal(base, window, historyLength, blockLength, level, windowBits, ending,
                             output, Bound(blockLength));
        if (written != 0) {
            if (!WorthOwnAttempt(written, blockLength)) return written;
            // Both outputs depend on the block's bytes alone, so keeping the smaller does too;
            // without memory for the second, ISA-L's stands.
            std::uint8_t* spare = SpareOutput();
            if (spare == nullptr) return written;
            const std::size_t own = CompressOwn(window, historyLength, blockLength,
                                                kOwnAttemptLevel, 0, windowBits, ending, spare);
            if (own >= written) return written;
            std::memcpy(output, spare, own);
            return own;
        }
    }
    // Binary blocks at ISA-L's levels take the level-1 parse, which competes with it there.
    const int ownLevel = IsalLevelFor(level) >= 0 ? kOwnAttemptLevel : level;
    return CompressOwn(window, historyLength, blockLength, ownLevel, strategy, windowBits, ending,
                       output);
}

std::size_t CDeflateCore::CompressOwn(const std::uint8_t* window, std::size_t historyLength,
                                      std::size_t blockLength, int level, int strategy,
                                      int windowBits, BlockEnding ending, std::uint8_t* output) {
    const std::size_t windowLength = historyLength + blockLength;
    const OwnLayout layout(windowLength, blockLength);
    auto* base = reinterpret_cast<std::uint8_t*>(RoundUp(reinterpret_cast<std::uintptr_t>(arena_)));
    auto* codes = reinterpret_cast<std::uint32_t*>(base + layout.codes);
    auto* splits = reinterpret_cast<std::uint32_t*>(base + layout.splits);
    const unsigned maxDistance = std::min(32768u, 1u << windowBits);
    const ParseRange range{window, 0, static_cast<std::uint32_t>(historyLength),
                           static_cast<std::uint32_t>(windowLength)};
    const LevelParameters& parameters = ParametersOf(level);
    const unsigned minLength = strategy == kFiltered ? 6 : 3;
    HashTableFinder tableFinder;
    HashChainFinder chainFinder;
    if (parameters.parser == Parser::GreedyTable) {
        tableFinder.Begin(base + layout.finder, window, windowLength, maxDistance);
    } else {
        chainFinder.Begin(base + layout.finder, window, windowLength, maxDistance);
    }
    // The block is parsed in pieces of at most a buffer's worth of symbols, each written before
    // the next is parsed.
    BlockWriter writer(output);
    ParseState state(range);
    SequenceBuffer piece;
    do {
        const std::uint32_t pieceStart = state.position;
        piece.Begin(codes, splits);
        if (blockLength != 0) {
            switch (parameters.parser) {
                case Parser::GreedyTable:
                    ParseGreedyTable(range, tableFinder, state, piece);
                    break;
                case Parser::GreedyChain:
                    ParseGreedyChain(range, parameters, chainFinder, state, piece);
                    break;
                case Parser::LazyChain:
                    ParseLazyChain(range, parameters, minLength, chainFinder, state, piece);
                    break;
            }
        }
        piece.End();
        writer.Write(piece, window + pieceStart, ending == BlockEnding::Final && state.Done(range));
    } while (!state.Done(range));
    return writer.End(ending);
}

}  // namespace velmor::core
