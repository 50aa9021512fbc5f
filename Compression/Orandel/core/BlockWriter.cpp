/*
 * Turns a piece's literals and matches into deflate blocks, one stretch at a time between the
 * piece's split points. For each stretch it counts symbol frequencies and builds Huffman lengths.
 * It then plans the dynamic header's run-length coding and prices stored, fixed and dynamic forms
 * from the current bit position, writing the cheapest. One BlockPlan is reused across stretches,
 * and its `bytes` advances the data pointer that stored blocks copy from. End closes the stream
 * with an empty final block, a sync marker or padding to a byte, then writes out the partial byte.
 */
#include "BlockWriter.h"

#include <algorithm>
#include <cstring>

#include "BitWriter.h"
#include "Huffman.h"

namespace velmor::core {
namespace {

// 256 literals, end-of-block and the 29 length symbols 257..285; the fixed code's 288 entries add
// two that never occur.
constexpr unsigned kLitLenSymbols = 286;
constexpr unsigned kDistanceSymbols = 30;
constexpr unsigned kCodeLengthSymbols = 19;
constexpr unsigned kEndOfBlock = 256;
// A stored block's LEN field has 16 bits.
constexpr std::size_t kMaxStoredLength = 65535;

// The order in which a dynamic header lists the code-length code's lengths.
constexpr std::uint8_t kCodeLengthOrder[kCodeLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                               11, 4,  12, 3, 13, 2, 14, 1, 15};

// Length 3..258 as symbol 257..285 with its extra bits.
struct LengthCode {
    std::uint16_t symbol = 0;
    std::uint8_t extraBits = 0;
    std::uint8_t extraValue = 0;
};
// Example: codes 0..7 cover lengths 3..10 with no extra bits, and code 8 (symbol 265) covers 11
// and 12 with 1 extra bit. Codes 24..27 have 5 extra bits, so code 27 covers 227..257. The loop
// stops before 258, which gets symbol 285 with no extra bits at the end.
struct LengthTable {
    LengthCode entries[259];
    constexpr LengthTable() : entries() {
        unsigned length = 3;
        for (unsigned code = 0; code < 28; ++code) {
            const unsigned extra = code < 8 ? 0 : (code - 4) / 4;
            for (unsigned k = 0; k < (1u << extra) && length < 258; ++k, ++length)
                entries[length] = {static_cast<std::uint16_t>(257 + code),
                                   static_cast<std::uint8_t>(extra), static_cast<std::uint8_t>(k)};
        }
        entries[258] = {285, 0, 0};
    }
};
constexpr LengthTable kLengths;

// Two classes per power of two, split by the bit below the top one. Example: distance 7 (6 here)
// gives top 2 and 4 + ((6 >> 1) & 1) = 5. Distance 32768 gives 2*14 + 1 = 29.
inline unsigned DistanceSymbol(unsigned distanceMinus1) {
    // Distances 1..4 map straight to symbols 0..3; this return also keeps __builtin_clz away from
    // 0, where it is undefined.
    if (distanceMinus1 < 4) return distanceMinus1;
    const unsigned top = 31u - static_cast<unsigned>(__builtin_clz(distanceMinus1));
    return 2 * top + ((distanceMinus1 >> (top - 1)) & 1);
}
inline unsigned DistanceExtraBits(unsigned symbol) { return symbol < 4 ? 0 : symbol / 2 - 1; }

// The fixed code's lengths (RFC 1951, 3.2.6).
struct FixedLengths {
    std::uint8_t litLen[288];
    std::uint8_t distance[kDistanceSymbols];
    constexpr FixedLengths() : litLen(), distance() {
        // 0..143 get 8 bits, 144..255 get 9, 256..279 get 7 and 280..287 get 8.
        for (unsigned s = 0; s < 288; ++s) litLen[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        for (unsigned s = 0; s < kDistanceSymbols; ++s) distance[s] = 5;
    }
};
constexpr FixedLengths kFixed;

// One Huffman code: lengths and bit-reversed codes.
struct Code {
    // Sized for the fixed literal/length code's 288 symbols, the largest alphabet used.
    std::uint8_t lengths[288];
    std::uint16_t codes[288];
};

// Everything the writer computes for one stretch of sequences.
struct BlockPlan {
    std::uint32_t litLenFrequencies[kLitLenSymbols];
    std::uint32_t distanceFrequencies[kDistanceSymbols];
    std::uint64_t extraBits = 0;  // length and distance extra bits
    std::size_t bytes = 0;        // input bytes covered
    Code litLen;
    Code distance;
    // Dynamic header.
    unsigned litLenCount = 0;
    unsigned distanceCount = 0;
    unsigned codeLengthCount = 0;
    // Each run symbol stands for at least one length, so there are never more runs than lengths.
    std::uint8_t runs[kLitLenSymbols + kDistanceSymbols];  // code-length symbols
    std::uint8_t runExtras[kLitLenSymbols + kDistanceSymbols];
    unsigned runCount = 0;
    Code codeLength;
    std::uint64_t headerBits = 0;
};

// A literal's code is its byte value and serves as its index. A match adds its length symbol, its
// distance symbol and both symbols' extra bits. `bytes` sums the input covered.
void CountFrequencies(const std::uint32_t* codes, std::size_t count, BlockPlan& plan) {
    std::memset(plan.litLenFrequencies, 0, sizeof plan.litLenFrequencies);
    std::memset(plan.distanceFrequencies, 0, sizeof plan.distanceFrequencies);
    std::uint64_t extra = 0;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t code = codes[i];
        if (!IsMatch(code)) {
            ++plan.litLenFrequencies[code];
            ++bytes;
            continue;
        }
        const unsigned length = MatchLengthOf(code);
        const LengthCode& l = kLengths.entries[length];
        ++plan.litLenFrequencies[l.symbol];
        const unsigned distanceSymbol = DistanceSymbol(code & 0x7FFF);
        ++plan.distanceFrequencies[distanceSymbol];
        extra += l.extraBits + DistanceExtraBits(distanceSymbol);
        bytes += length;
    }
    // End-of-block occurs once per block; a count of 1 makes sure it gets a code.
    plan.litLenFrequencies[kEndOfBlock] = 1;
    plan.extraBits = extra;
    plan.bytes = bytes;
}

// Run-length codes of the two code's lengths (symbols 16, 17, 18 with their extra values).
void PlanHeader(BlockPlan& plan) {
    // Trailing unused lengths are dropped, keeping at least the 257 and 1 entries the header's
    // fields can express.
    unsigned litLenCount = kLitLenSymbols;
    while (litLenCount > 257 && plan.litLen.lengths[litLenCount - 1] == 0) --litLenCount;
    unsigned distanceCount = kDistanceSymbols;
    while (distanceCount > 1 && plan.distance.lengths[distanceCount - 1] == 0) --distanceCount;
    plan.litLenCount = litLenCount;
    plan.distanceCount = distanceCount;

    // The two length lists are coded as one sequence, so a run may cross from literal/length
    // lengths into distance lengths.
    std::uint8_t all[kLitLenSymbols + kDistanceSymbols];
    std::memcpy(all, plan.litLen.lengths, litLenCount);
    std::memcpy(all + litLenCount, plan.distance.lengths, distanceCount);
    const unsigned total = litLenCount + distanceCount;
    std::uint32_t frequencies[kCodeLengthSymbols] = {};
    unsigned runCount = 0;
    auto emit = [&](unsigned symbol, unsigned extra) {
        plan.runs[runCount] = static_cast<std::uint8_t>(symbol);
        plan.runExtras[runCount++] = static_cast<std::uint8_t>(extra);
        ++frequencies[symbol];
    };
    for (unsigned i = 0; i < total;) {
        const std::uint8_t value = all[i];
        unsigned run = 1;
        while (i + run < total && all[i + run] == value) ++run;
        i += run;
        // Symbol 18 repeats zero 11..138 times and symbol 17 repeats it 3..10 times. Example: 150
        // zeros give 18 with 127 (138), then 18 with 1 (12). A run of 140 gives 18 with 127 and
        // leaves 2, which the loop below sends as literal zeros.
        if (value == 0) {
            while (run >= 11) {
                const unsigned n = std::min(run, 138u);
                emit(18, n - 11);
                run -= n;
            }
            if (run >= 3) {
                emit(17, run - 3);
                run = 0;
            }
        } else {
            // Symbol 16 repeats the previous length 3..6 times, so the first length goes out as
            // itself. Example: eight 5s give 5, then 16 with 3 (6 more), then one 5.
            emit(value, 0);
            --run;
            while (run >= 3) {
                const unsigned n = std::min(run, 6u);
                emit(16, n - 3);
                run -= n;
            }
        }
        for (; run != 0; --run) emit(value, 0);
    }
    plan.runCount = runCount;
    // Limited to 7 bits because each code-length length is sent in a 3-bit field.
    BuildCodeLengths(frequencies, kCodeLengthSymbols, 7, plan.codeLength.lengths);
    BuildCodes(plan.codeLength.lengths, kCodeLengthSymbols, plan.codeLength.codes);
    unsigned codeLengthCount = kCodeLengthSymbols;
    // Trimmed in the header's permuted order, keeping at least the 4 lengths HCLEN can express.
    while (codeLengthCount > 4 &&
           plan.codeLength.lengths[kCodeLengthOrder[codeLengthCount - 1]] == 0)
        --codeLengthCount;
    plan.codeLengthCount = codeLengthCount;
    // HLIT, HDIST and HCLEN fields, 3 bits per listed length, then each run symbol's code and its
    // 2, 3 or 7 extra bits.
    std::uint64_t bits = 5 + 5 + 4 + 3 * codeLengthCount;
    for (unsigned s = 0; s < kCodeLengthSymbols; ++s)
        bits += std::uint64_t{frequencies[s]} * plan.codeLength.lengths[s];
    bits += 2 * frequencies[16] + 3 * frequencies[17] + 7 * frequencies[18];
    plan.headerBits = bits;
}

// Takes the lengths apart from the plan, so the same frequencies price both the dynamic and the
// fixed code; the 3-bit block header is not included.
std::uint64_t CodedBits(const BlockPlan& plan, const std::uint8_t* litLenLengths,
                        const std::uint8_t* distanceLengths) {
    std::uint64_t bits = plan.extraBits;
    for (unsigned s = 0; s < kLitLenSymbols; ++s)
        bits += std::uint64_t{plan.litLenFrequencies[s]} * litLenLengths[s];
    for (unsigned s = 0; s < kDistanceSymbols; ++s)
        bits += std::uint64_t{plan.distanceFrequencies[s]} * distanceLengths[s];
    return bits;
}

// Bits of `length` bytes as stored blocks from bit position `at`: a 3-bit header, padding to
// the byte, LEN and NLEN, the data; one such block per 65535 bytes.
std::uint64_t StoredBits(std::size_t at, std::size_t length) {
    std::uint64_t bits = 0;
    std::uint64_t position = at;
    do {
        const std::size_t piece = std::min(length, kMaxStoredLength);
        // Example: at bit 5 the header plus padding ends exactly on the byte, giving 3 + 0 + 32 =
        // 35 bits. At bit 0 it takes 3 + 5 + 32 = 40. Even zero bytes cost one block.
        const std::uint64_t header = 3 + ((8 - (position + 3) % 8) % 8) + 32;
        bits += header + 8 * std::uint64_t{piece};
        position += header + 8 * std::uint64_t{piece};
        length -= piece;
    } while (length != 0);
    return bits;
}

void WriteStored(BitWriter& writer, const std::uint8_t* bytes, std::size_t length, bool final) {
    do {
        const std::size_t piece = std::min(length, kMaxStoredLength);
        length -= piece;
        // Stored blocks are type 00, so the three bits carry only BFINAL, which is set on the last
        // piece alone.
        writer.Add(final && length == 0 ? 1 : 0, 3);
        writer.AlignToByte();
        // LEN in the low 16 bits, its complement NLEN above. The flush after it leaves nothing
        // pending, which CopyBytes relies on.
        writer.Add(piece | (std::uint64_t{~piece & 0xFFFF} << 16), 32);
        writer.Flush();
        writer.CopyBytes(bytes, piece);
        bytes += piece;
    } while (length != 0);
}

// Flushing after each field or run keeps the accumulator within 64 bits: a run is at most a 7-bit
// code and 7 extra bits.
void WriteDynamicHeader(BitWriter& writer, const BlockPlan& plan) {
    writer.Add(plan.litLenCount - 257, 5);
    writer.Add(plan.distanceCount - 1, 5);
    writer.Add(plan.codeLengthCount - 4, 4);
    writer.Flush();
    for (unsigned i = 0; i < plan.codeLengthCount; ++i) {
        writer.Add(plan.codeLength.lengths[kCodeLengthOrder[i]], 3);
        writer.Flush();
    }
    static constexpr std::uint8_t kRunExtraBits[3] = {2, 3, 7};
    for (unsigned i = 0; i < plan.runCount; ++i) {
        const unsigned symbol = plan.runs[i];
        writer.Add(plan.codeLength.codes[symbol], plan.codeLength.lengths[symbol]);
        if (symbol >= 16) writer.Add(plan.runExtras[i], kRunExtraBits[symbol - 16]);
        writer.Flush();
    }
}

// The literals and matches with the given codes, then the end-of-block code.
void WriteSequences(BitWriter& output, const std::uint32_t* codes, std::size_t count,
                    const Code& litLen, const Code& distance) {
    // A local copy: the writer's byte stores may alias any object they can reach, so the
    // caller's writer would be written back to memory and read again at every symbol; the copy
    // stays in registers.
    BitWriter writer = output;
    // Every length's code and extra bits in one word.
    std::uint32_t lengthBits[259];
    std::uint8_t lengthCounts[259];
    for (unsigned length = 3; length <= 258; ++length) {
        const LengthCode& l = kLengths.entries[length];
        const unsigned codeLength = litLen.lengths[l.symbol];
        // The extra value sits just above the code, since the stream is least significant bit
        // first; a length takes at most 15 + 5 = 20 bits.
        lengthBits[length] = litLen.codes[l.symbol] | std::uint32_t{l.extraValue} << codeLength;
        lengthCounts[length] = static_cast<std::uint8_t>(codeLength + l.extraBits);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t code = codes[i];
        if (!IsMatch(code)) {
            // Up to three literals (15 bits each at most) share one flush.
            writer.Add(litLen.codes[code], litLen.lengths[code]);
            // Three 15-bit literals plus at most 7 pending bits make 52, within the accumulator.
            for (unsigned more = 0; more < 2 && i + 1 < count && !IsMatch(codes[i + 1]); ++more) {
                const std::uint32_t next = codes[++i];
                writer.Add(litLen.codes[next], litLen.lengths[next]);
            }
        } else {
            const unsigned length = MatchLengthOf(code);
            writer.Add(lengthBits[length], lengthCounts[length]);
            const unsigned distanceMinus1 = code & 0x7FFF;
            const unsigned symbol = DistanceSymbol(distanceMinus1);
            const unsigned extraBits = DistanceExtraBits(symbol);
            const unsigned extraValue = distanceMinus1 & ((1u << extraBits) - 1);
            // A distance takes at most 15 + 13 = 28 bits; with the length's 20 and 7 pending that
            // is 55, so one flush per match suffices.
            writer.Add(
                distance.codes[symbol] | std::uint64_t{extraValue} << distance.lengths[symbol],
                distance.lengths[symbol] + extraBits);
        }
        writer.Flush();
    }
    writer.Add(litLen.codes[kEndOfBlock], litLen.lengths[kEndOfBlock]);
    writer.Flush();
    // Copies the advanced state back into the caller's writer.
    output = writer;
}

// Code{} zeroes the codes past `count`; the fixed codes are built once, through the function-local
// statics in WriteStretch.
Code MakeFixedCode(const std::uint8_t* lengths, unsigned count) {
    Code code{};
    std::memcpy(code.lengths, lengths, count);
    BuildCodes(code.lengths, count, code.codes);
    return code;
}

void WriteStretch(BitWriter& writer, const std::uint32_t* codes, std::size_t count,
                  const std::uint8_t* bytes, bool final, BlockPlan& plan) {
    CountFrequencies(codes, count, plan);
    BuildCodeLengths(plan.litLenFrequencies, kLitLenSymbols, 15, plan.litLen.lengths);
    BuildCodeLengths(plan.distanceFrequencies, kDistanceSymbols, 15, plan.distance.lengths);
    PlanHeader(plan);
    const std::uint64_t dynamicBits =
        3 + plan.headerBits + CodedBits(plan, plan.litLen.lengths, plan.distance.lengths);
    const std::uint64_t fixedBits = 3 + CodedBits(plan, kFixed.litLen, kFixed.distance);
    // Stored cost depends on the current bit position, because the padding to a byte does.
    const std::uint64_t storedBits = StoredBits(writer.BitsWritten(), plan.bytes);
    // On ties stored wins, then fixed over dynamic.
    if (storedBits <= dynamicBits && storedBits <= fixedBits) {
        WriteStored(writer, bytes, plan.bytes, final);
    } else if (fixedBits <= dynamicBits) {
        static const Code fixedLitLen = MakeFixedCode(kFixed.litLen, 288);
        static const Code fixedDistance = MakeFixedCode(kFixed.distance, kDistanceSymbols);
        // Bit 0 is BFINAL and bits 1..2 are BTYPE (01 fixed, 10 dynamic).
        writer.Add((final ? 1 : 0) | 1 << 1, 3);
        WriteSequences(writer, codes, count, fixedLitLen, fixedDistance);
    } else {
        // The dynamic codes are built only when the dynamic block is chosen.
        BuildCodes(plan.litLen.lengths, kLitLenSymbols, plan.litLen.codes);
        BuildCodes(plan.distance.lengths, kDistanceSymbols, plan.distance.codes);
        writer.Add((final ? 1 : 0) | 2 << 1, 3);
        WriteDynamicHeader(writer, plan);
        WriteSequences(writer, codes, count, plan.litLen, plan.distance);
    }
}

// The fewest bits from bit offset `used` (1..7 within a byte) to a byte boundary: n empty fixed
// blocks (10 bits each) where they land on it, otherwise after them an empty stored block.
unsigned AlignedEndingFixedBlocks(unsigned used, bool* stored) {
    // Example: with 6 bits used, no block costs (6 + 10) / 8 * 8 + 32 = 48, while one fixed block
    // ends at 16, aligned. With 2 used, three blocks reach 32. With odd offsets no count aligns
    // and zero blocks win; `<` keeps the fewest blocks on ties.
    unsigned bestEnd = ~0u;
    unsigned bestBlocks = 0;
    for (unsigned blocks = 0; blocks <= 3; ++blocks) {
        const unsigned at = used + 10 * blocks;
        const unsigned end = at % 8 == 0 ? at : (at + 3 + 7) / 8 * 8 + 32;
        if (end < bestEnd) {
            bestEnd = end;
            bestBlocks = blocks;
        }
    }
    const unsigned at = used + 10 * bestBlocks;
    *stored = at % 8 != 0;
    return bestBlocks;
}

}  // namespace

std::size_t WrittenBound(std::size_t length) {
    // Every stretch costs at most its stored form: under 6 bytes of header (3 bits, padding, LEN
    // and NLEN) per 65535 bytes and per stretch (at most MaxSplitsFor of them in each piece); then
    // the ending (at most three empty fixed blocks and an empty stored block: under 16 bytes) and
    // the 8 bytes of room of the word stores.
    const std::size_t stretches =
        length / BlockSplitter::kMinBlockLength + 2 * SequenceBuffer::MaxPiecesFor(length);
    return length + 6 * (length / kMaxStoredLength + stretches) + 16 + 8;
}

// Splits() holds the end index of each stretch in the piece's codes. `bytes` advances by each
// stretch's plan.bytes, so a stored block copies its own data.
void BlockWriter::Write(const SequenceBuffer& piece, const std::uint8_t* bytes, bool final) {
    BlockPlan plan;
    const std::uint32_t* codes = piece.Codes();
    std::size_t first = 0;
    for (std::size_t i = 0; i < piece.SplitCount(); ++i) {
        const std::size_t end = piece.Splits()[i];
        const bool last = final && i + 1 == piece.SplitCount();
        WriteStretch(writer_, codes + first, end - first, bytes, last, plan);
        // Remembered so that End(Final) adds no second final block.
        finalWritten_ = finalWritten_ || last;
        bytes += plan.bytes;
        first = end;
    }
}

std::size_t BlockWriter::End(BlockEnding ending) {
    BitWriter& writer = writer_;
    switch (ending) {
        case BlockEnding::Final:
            if (!finalWritten_) {
                // The 7 zero bits are end-of-block in the fixed code.
                writer.Add(1 | 1 << 1, 3);  // an empty final block with fixed codes
                writer.Add(0, 7);
            }
            break;
        case BlockEnding::Sync:
            // An empty non-final stored block: LEN 0 in the low half of the word, NLEN 0xFFFF
            // above it.
            writer.Add(0, 3);
            writer.AlignToByte();
            writer.Add(0xFFFF0000u, 32);
            break;
        case BlockEnding::Aligned: {
            // After Write's flushes Pending() is at most 7; 0 means the stream already ends on a
            // byte.
            const unsigned used = writer.Pending() % 8;
            if (used == 0) break;
            bool stored = false;
            const unsigned blocks = AlignedEndingFixedBlocks(used, &stored);
            for (unsigned b = 0; b < blocks; ++b) {
                // Value 2 sets BTYPE 01 with BFINAL clear: an empty fixed block of 10 bits.
                writer.Add(1 << 1, 3);
                writer.Add(0, 7);
                writer.Flush();
            }
            if (stored) {
                writer.Add(0, 3);
                writer.AlignToByte();
                writer.Add(0xFFFF0000u, 32);
            }
            break;
        }
    }
    // Writes out the partial last byte and answers the total length.
    return writer.Finish();
}

}  // namespace velmor::core
