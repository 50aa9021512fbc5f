// CDeflateCore: compresses one block of a deflate stream, given the history before it, into raw
// deflate data that ends as the caller asks. The output is a pure function of (history, block,
// level, strategy, windowBits, ending): the same bytes on every thread and every machine with the
// same build. One object per thread; it is reused for many blocks and keeps nothing between them
// that changes the output.
//
// How a block is compressed (own code; where ISA-L was found at configure time, the two fastest
// levels go to isal_deflate, see IsalBlock.h):
//   1. a match finder (HashTableFinder.h at the fastest level, HashChainFinder.h above it) is
//      filled with the history;
//   2. a parser (Parsers.h) walks the block, greedily or lazily by level (LevelParameters.h), and
//      writes literals and matches into a sequence buffer (Sequences.h), which also observes the
//      symbols' statistics and marks where they change (BlockSplitter.h);
//   3. the block writer (BlockWriter.h) writes each stretch between those marks as a stored, fixed
//      or dynamic block, whichever is shortest in exact bits, with Huffman codes from Huffman.h and
//      the 64-bit BitWriter.h, and ends the data as asked. Steps 2 and 3 take turns when the
//      buffer fills, so it holds a piece of the block at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmor::core {

enum class BlockEnding {
    // Not final; the data ends on a byte boundary with the fewest bytes the format allows (empty
    // fixed blocks where they reach the boundary, else an empty stored block).
    Aligned,
    // Not final; ends with an empty stored block (00 00 FF FF after alignment), as zlib's
    // Z_SYNC_FLUSH does.
    Sync,
    // The last block of the stream has BFINAL set; then padded to a byte boundary.
    Final,
};

// Memory of a CDeflateCore. Defaults to malloc/free; the engine passes the host's zalloc/zfree.
// Both functions may be called from whichever thread uses the object.
struct Allocator {
    void* (*allocate)(void* opaque, std::size_t size);
    void (*release)(void* opaque, void* pointer);
    void* opaque;
};
Allocator DefaultAllocator();

class CDeflateCore {
  public:
    explicit CDeflateCore(Allocator allocator = DefaultAllocator());
    ~CDeflateCore();
    CDeflateCore(const CDeflateCore&) = delete;
    CDeflateCore& operator=(const CDeflateCore&) = delete;

    // Makes sure blocks of up to maxBlockLength bytes (after up to 32 KiB of history) can be
    // compressed; false when memory is refused (nothing changes then). Memory (MemoryFor): the
    // match finder's tables (about 210 KiB) and 4 bytes per symbol of a piece (at most 128 KiB),
    // about 350 KiB for blocks of 32 KiB and more; ISA-L's state fits in the same memory.
    bool Reserve(std::size_t maxBlockLength);
    // Bytes Reserve takes for blocks of up to maxBlockLength bytes.
    static std::size_t MemoryFor(std::size_t maxBlockLength);
    // Bytes held now.
    std::size_t MemoryHeld() const { return arenaSize_; }

    // Worst-case output of Compress for a block of blockLength bytes, for any ending, level,
    // strategy and history.
    static std::size_t Bound(std::size_t blockLength);

    // Whether Compress takes these parameters: level 1..9; Z_DEFAULT_STRATEGY (0) or Z_FILTERED
    // (1); windowBits 9..15 (matches then reach at most 1 << windowBits bytes back).
    static bool Serves(int level, int strategy, int windowBits);

    // REQUIRES: Reserve(>= blockLength) succeeded; Serves(level, strategy, windowBits); `window`
    // holds historyLength bytes of history (<= 32768 and <= 1 << windowBits) followed
    // immediately by blockLength bytes to compress; output has Bound(blockLength) bytes.
    // Returns the number of bytes written: raw deflate data starting on a byte boundary.
    std::size_t Compress(const std::uint8_t* window, std::size_t historyLength,
                         std::size_t blockLength, int level, int strategy, int windowBits,
                         BlockEnding ending, std::uint8_t* output);

    // Whether `level` is compressed by ISA-L in this build (default strategy, any windowBits).
    static bool UsesIsal(int level);

  private:
    std::size_t CompressOwn(const std::uint8_t* window, std::size_t historyLength,
                            std::size_t blockLength, int level, int strategy, int windowBits,
                            BlockEnding ending, std::uint8_t* output);

    void Release(void* memory);
    // The arena's first 64-byte boundary, where each call's working areas start.
    std::uint8_t* ArenaStart() const;

    Allocator allocator_;
    void* arena_ = nullptr;  // one allocation, carved up per call by what the call needs
    std::size_t arenaSize_ = 0;
    std::size_t reservedLength_ = 0;
};

}  // namespace velmor::core
