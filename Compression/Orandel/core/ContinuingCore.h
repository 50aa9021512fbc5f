// CContinuingCore: compresses the consecutive blocks of one stream on one thread, each going on
// from the last. Its window and match finder stay from block to block, so a block's history is
// not read again and every position is indexed once: a stream that flushes after every small
// message pays for its messages, not for 32 KiB of history each, and its matches reach back into
// the messages before. The output is a pure function of the blocks since the run started (and of
// the history and parameters it started with), whatever the thread.
//
// The window holds the run's last 32 to 64 KiB and the block; when a block does not fit, the
// window drops whole 32 KiB rings of its oldest bytes and the finder forgets their positions.
// Blocks are compressed by the core's own parsers at every level (ISA-L keeps no finder between
// calls).
#pragma once

#include <cstddef>
#include <cstdint>

#include "DeflateCore.h"
#include "HashChainFinder.h"
#include "HashTableFinder.h"
#include "Parsers.h"

namespace velmor::core {

class CContinuingCore {
  public:
    // The longest block it takes.
    static constexpr std::size_t kMaxBlockLength = 16 * 1024;

    explicit CContinuingCore(Allocator allocator = DefaultAllocator());
    ~CContinuingCore();
    CContinuingCore(const CContinuingCore&) = delete;
    CContinuingCore& operator=(const CContinuingCore&) = delete;

    // Takes its memory (MemoryFor) if it has none; false when refused.
    bool Reserve();
    static std::size_t MemoryFor();

    // Starts a run with a block after historyLength bytes of history (only the last 1 <<
    // windowBits of it can be reached); answers the bytes written, raw deflate data that starts
    // on a byte boundary and ends as `ending` says. REQUIRES: Reserve() succeeded;
    // CDeflateCore::Serves(level, strategy, windowBits); blockLength <= kMaxBlockLength; output has
    // CDeflateCore::Bound(blockLength) bytes.
    std::size_t Start(const std::uint8_t* history, std::size_t historyLength,
                      const std::uint8_t* block, std::size_t blockLength, int level, int strategy,
                      int windowBits, BlockEnding ending, std::uint8_t* output);
    // Compresses `block`, which follows the run's last block directly in the stream, with the
    // run's parameters. REQUIRES: a run was started; as Start otherwise.
    std::size_t Continue(const std::uint8_t* block, std::size_t blockLength, BlockEnding ending,
                         std::uint8_t* output);

    // Whether the run was started with these parameters.
    bool RunsWith(int level, int strategy, int windowBits) const {
        return running_ && level == level_ && strategy == strategy_ && windowBits == windowBits_;
    }

  private:
    std::size_t Compress(const std::uint8_t* block, std::size_t blockLength, BlockEnding ending,
                         std::uint8_t* output);
    // Makes room for `length` more bytes after the window's end.
    void MakeRoom(std::size_t length);

    Allocator allocator_;
    void* arena_ = nullptr;
    std::uint8_t* window_ = nullptr;
    std::uint32_t* codes_ = nullptr;
    std::uint32_t* splits_ = nullptr;
    HashTableFinder tableFinder_;
    HashChainFinder chainFinder_;

    bool running_ = false;
    int level_ = 0;
    int strategy_ = 0;
    int windowBits_ = 0;
    std::uint32_t end_ = 0;      // the window's bytes
    std::uint32_t indexed_ = 0;  // the first position not yet given to the finder
    SearchEffort effort_;        // the lazy parser's, carried from block to block
};

}  // namespace velmor::core
