#include "DeflateCore.h"

#include <algorithm>
#include <cstdlib>

#include "BlockWriter.h"
#include "HashChainFinder.h"
#include "HashTableFinder.h"
#include "IsalBlock.h"
#include "LevelParameters.h"
#include "ParseAndWrite.h"
#include "Parsers.h"
#include "Sequences.h"

namespace velmor::core {
namespace {

constexpr std::size_t kMaxHistory = 32768;
constexpr std::size_t kAlignment = 64;
// Positions are 32-bit and stored with a 64 KiB offset by the finders; larger blocks are refused.
constexpr std::size_t kMaxBlockLength = std::size_t{1} << 30;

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

}  // namespace

Allocator DefaultAllocator() {
    return {[](void*, std::size_t size) { return std::malloc(size); },
            [](void*, void* pointer) { std::free(pointer); }, nullptr};
}

CDeflateCore::CDeflateCore(Allocator allocator) : allocator_(allocator) {}

CDeflateCore::~CDeflateCore() { Release(arena_); }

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
    arena_ = arena;
    arenaSize_ = size;
    reservedLength_ = maxBlockLength;
    return true;
}

std::uint8_t* CDeflateCore::ArenaStart() const {
    return reinterpret_cast<std::uint8_t*>(RoundUp(reinterpret_cast<std::uintptr_t>(arena_)));
}

void CDeflateCore::Release(void* memory) {
    if (memory != nullptr) allocator_.release(allocator_.opaque, memory);
}

std::size_t CDeflateCore::Bound(std::size_t blockLength) { return WrittenBound(blockLength); }

bool CDeflateCore::Serves(int level, int strategy, int windowBits) {
    return level >= 1 && level <= 9 && (strategy == 0 || strategy == kFilteredStrategy) &&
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
    if (blockLength != 0 && IsalLevelFor(level) >= 0) {
        const std::size_t written =
            CompressWithIsal(ArenaStart(), window, historyLength, blockLength, level, windowBits,
                             ending, output, Bound(blockLength));
        if (written != 0) return written;
    }
    // Our own code serves every level ISA-L does not, and a block ISA-L could not compress.
    return CompressOwn(window, historyLength, blockLength, level, strategy, windowBits, ending,
                       output);
}

std::size_t CDeflateCore::CompressOwn(const std::uint8_t* window, std::size_t historyLength,
                                      std::size_t blockLength, int level, int strategy,
                                      int windowBits, BlockEnding ending, std::uint8_t* output) {
    const std::size_t windowLength = historyLength + blockLength;
    const OwnLayout layout(windowLength, blockLength);
    std::uint8_t* base = ArenaStart();
    auto* codes = reinterpret_cast<std::uint32_t*>(base + layout.codes);
    auto* splits = reinterpret_cast<std::uint32_t*>(base + layout.splits);
    const unsigned maxDistance = std::min(32768u, 1u << windowBits);
    const ParseRange range{window, 0, static_cast<std::uint32_t>(historyLength),
                           static_cast<std::uint32_t>(windowLength)};
    const LevelParameters& parameters = ParametersOf(level);
    const unsigned minLength = MinMatchLength(strategy);
    HashTableFinder tableFinder;
    HashChainFinder chainFinder;
    const Finders finders{&tableFinder, &chainFinder};
    finders.Begin(parameters.parser, base + layout.finder, window, windowLength, maxDistance);
    ParseState state(range);
    return ParseAndWrite(range, parameters, minLength, finders, state, {codes, splits}, ending,
                         output);
}

}  // namespace velmor::core
