#include "ContinuingCore.h"

#include <algorithm>
#include <cstring>

#include "LevelParameters.h"
#include "ParseAndWrite.h"
#include "Parsers.h"
#include "Sequences.h"

namespace velmor::core {
namespace {

// The window drops its oldest bytes in whole rings of the chain finder's links, so that the
// links stay in their slots (HashChainFinder::Rebase); it keeps at least one ring, the farthest a
// match reaches.
constexpr std::uint32_t kRing = HashChainFinder::kMaxLinks;
// At most two rings of kept bytes and a block.
constexpr std::size_t kWindowCapacity = 2 * kRing + CContinuingCore::kMaxBlockLength;
constexpr std::size_t kAlignment = 64;

std::size_t RoundUp(std::size_t size) { return (size + kAlignment - 1) / kAlignment * kAlignment; }

// The arena: the window, the finder's tables (sized for the whole window: the largest), and the
// codes and split points of one piece.
struct Layout {
    std::size_t symbols = SequenceBuffer::CapacityFor(CContinuingCore::kMaxBlockLength);
    std::size_t finder = RoundUp(kWindowCapacity);
    std::size_t codes = finder + RoundUp(std::max(HashChainFinder::MemoryFor(kWindowCapacity),
                                                  HashTableFinder::MemoryFor(kWindowCapacity)));
    std::size_t splits = codes + RoundUp(symbols * 4);
    std::size_t total = splits + RoundUp(SequenceBuffer::MaxSplitsFor(symbols) * 4);
};

}  // namespace

CContinuingCore::CContinuingCore(Allocator allocator) : allocator_(allocator) {}

CContinuingCore::~CContinuingCore() {
    if (arena_ != nullptr) allocator_.release(allocator_.opaque, arena_);
}

std::size_t CContinuingCore::MemoryFor() { return Layout().total + kAlignment; }

bool CContinuingCore::Reserve() {
    if (arena_ != nullptr) return true;
    void* arena = allocator_.allocate(allocator_.opaque, MemoryFor());
    if (arena == nullptr) return false;
    arena_ = arena;
    const Layout layout;
    auto* base = reinterpret_cast<std::uint8_t*>(RoundUp(reinterpret_cast<std::uintptr_t>(arena)));
    window_ = base;
    codes_ = reinterpret_cast<std::uint32_t*>(base + layout.codes);
    splits_ = reinterpret_cast<std::uint32_t*>(base + layout.splits);
    return true;
}

std::size_t CContinuingCore::Start(const std::uint8_t* history, std::size_t historyLength,
                                   const std::uint8_t* block, std::size_t blockLength, int level,
                                   int strategy, int windowBits, BlockEnding ending,
                                   std::uint8_t* output) {
    level_ = level;
    strategy_ = strategy;
    windowBits_ = windowBits;
    running_ = true;
    const std::size_t usable = std::min<std::size_t>(historyLength, std::size_t{1} << windowBits);
    if (usable != 0) std::memcpy(window_, history + historyLength - usable, usable);
    end_ = static_cast<std::uint32_t>(usable);
    indexed_ = 0;
    effort_ = SearchEffort();
    const unsigned maxDistance = std::min(32768u, 1u << windowBits);
    Finders{&tableFinder_, &chainFinder_}.Begin(ParametersOf(level).parser,
                                                window_ + Layout().finder, window_, kWindowCapacity,
                                                maxDistance);
    return Compress(block, blockLength, ending, output);
}

std::size_t CContinuingCore::Continue(const std::uint8_t* block, std::size_t blockLength,
                                      BlockEnding ending, std::uint8_t* output) {
    return Compress(block, blockLength, ending, output);
}

void CContinuingCore::MakeRoom(std::size_t length) {
    if (end_ + length <= kWindowCapacity) return;
    // Keep at least one ring before the block; drop the whole rings before that.
    const std::uint32_t shift = (end_ - kRing) / kRing * kRing;
    std::memmove(window_, window_ + shift, end_ - shift);
    end_ -= shift;
    indexed_ = indexed_ > shift ? indexed_ - shift : 0;
    Finders{&tableFinder_, &chainFinder_}.Rebase(ParametersOf(level_).parser, shift);
}

std::size_t CContinuingCore::Compress(const std::uint8_t* block, std::size_t blockLength,
                                      BlockEnding ending, std::uint8_t* output) {
    MakeRoom(blockLength);
    if (blockLength != 0) std::memcpy(window_ + end_, block, blockLength);
    const ParseRange range{window_, indexed_, end_, end_ + static_cast<std::uint32_t>(blockLength)};
    ParseState state(range);
    // The search effort is judged over the run, not each short block afresh.
    state.effort = effort_;
    const std::size_t written =
        ParseAndWrite(range, ParametersOf(level_), MinMatchLength(strategy_),
                      {&tableFinder_, &chainFinder_}, state, {codes_, splits_}, ending, output);
    indexed_ = state.IndexedUpTo(range);
    end_ = range.end;
    effort_ = state.effort;
    return written;
}

}  // namespace velmor::core
