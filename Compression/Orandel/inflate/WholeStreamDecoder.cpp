#include "WholeStreamDecoder.h"

#include <cstring>

namespace velmor::inflater {
namespace {

// ---- Decoding tables ----
//
// An entry: bits 0-7 the bits it takes; bits 8-15 its kind; bits 16-31 its value. A first-level
// table is indexed by the next rootBits bits of input; a code longer than that leads through a
// link entry to a second-level table indexed by the bits after them.
constexpr std::uint32_t kLiteral = 0x00;   // value: the byte
constexpr std::uint32_t kInvalid = 0x10;   // a symbol no stream may use (286, 287; 30, 31)
constexpr std::uint32_t kEndBlock = 0x20;  // end of block
constexpr std::uint32_t kBase = 0x40;      // a length or distance: value the base, low 4 bits
                                           // of the kind the extra bits
constexpr std::uint32_t kLink = 0x80;      // value: the second-level table, low 4 bits of the
                                           // kind its index bits

constexpr std::uint32_t Entry(std::uint32_t kind, std::uint32_t value) {
    return kind << 8 | value << 16;
}
constexpr unsigned TakesBits(std::uint32_t entry) { return entry & 0xff; }
constexpr std::uint32_t KindOf(std::uint32_t entry) { return (entry >> 8) & 0xff; }
constexpr std::uint32_t ValueOf(std::uint32_t entry) { return entry >> 16; }

constexpr unsigned kMaxCodeLength = 15;
constexpr unsigned kLiteralSymbols = 288;
constexpr unsigned kDistanceSymbols = 32;
constexpr unsigned kCodeLengthSymbols = 19;

// Each table's first-level bits and the room for both levels. A complete code of at most 15 bits
// needs at most 852 entries with 9 first-level bits for 286 symbols, and far fewer for 30
// symbols with 7; the builder checks the room anyway.
constexpr unsigned kLiteralRootBits = 9;
constexpr unsigned kDistanceRootBits = 7;
constexpr unsigned kCodeLengthRootBits = 7;
constexpr unsigned kLiteralTableSize = 1024;
constexpr unsigned kDistanceTableSize = 512;
constexpr unsigned kCodeLengthTableSize = 1u << kCodeLengthRootBits;

struct SymbolTemplates {
    std::uint32_t literal[kLiteralSymbols];
    std::uint32_t distance[kDistanceSymbols];
    std::uint32_t codeLength[kCodeLengthSymbols];
};

const SymbolTemplates& Templates() {
    static const SymbolTemplates templates = [] {
        SymbolTemplates made{};
        for (std::uint32_t symbol = 0; symbol < 256; ++symbol) {
            made.literal[symbol] = Entry(kLiteral, symbol);
        }
        made.literal[256] = Entry(kEndBlock, 0);
        // Lengths 3 to 258: symbols 257 to 285, their extra bits growing every four symbols.
        std::uint32_t length = 3;
        for (std::uint32_t symbol = 257; symbol < 285; ++symbol) {
            const std::uint32_t extra = symbol < 265 ? 0 : (symbol - 261) / 4;
            made.literal[symbol] = Entry(kBase | extra, length);
            length += 1u << extra;
        }
        made.literal[285] = Entry(kBase, 258);
        made.literal[286] = made.literal[287] = Entry(kInvalid, 0);
        // Distances 1 to 32768: symbols 0 to 29, their extra bits growing every two symbols.
        std::uint32_t distance = 1;
        for (std::uint32_t symbol = 0; symbol < 30; ++symbol) {
            const std::uint32_t extra = symbol < 4 ? 0 : symbol / 2 - 1;
            made.distance[symbol] = Entry(kBase | extra, distance);
            distance += 1u << extra;
        }
        made.distance[30] = made.distance[31] = Entry(kInvalid, 0);
        for (std::uint32_t symbol = 0; symbol < kCodeLengthSymbols; ++symbol) {
            made.codeLength[symbol] = Entry(kLiteral, symbol);
        }
        return made;
    }();
    return templates;
}

// Fills `table` for the canonical code of `lengths`. False unless the code is complete: zlib
// refuses every over-subscribed code and every incomplete one but a single code of one bit,
// which is left to zlib's own inflate.
bool BuildTable(const std::uint8_t* lengths, unsigned symbols, const std::uint32_t* templates,
                unsigned rootBits, std::uint32_t* table, unsigned capacity) {
    unsigned count[kMaxCodeLength + 1] = {};
    for (unsigned symbol = 0; symbol < symbols; ++symbol) ++count[lengths[symbol]];
    count[0] = 0;
    int left = 1;
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
        left = (left << 1) - static_cast<int>(count[length]);
        if (left < 0) return false;
    }
    if (left != 0) return false;

    // The symbols in code order: by length, then by value.
    unsigned offset[kMaxCodeLength + 2];
    offset[1] = 0;
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
        offset[length + 1] = offset[length] + count[length];
    }
    std::uint16_t sorted[kLiteralSymbols];
    for (unsigned symbol = 0; symbol < symbols; ++symbol) {
        if (lengths[symbol] != 0)
            sorted[offset[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);
    }
    const unsigned coded = offset[kMaxCodeLength + 1];
    unsigned longest = kMaxCodeLength;
    while (count[longest] == 0) --longest;

    // The code is kept bit-reversed, as the input delivers it, and counted up in that order.
    std::uint32_t code = 0;
    const auto advance = [&code](unsigned length) {
        std::uint32_t step = 1u << (length - 1);
        while ((code & step) != 0) step >>= 1;
        code = step != 0 ? (code & (step - 1)) + step : 0;
    };

    // The first level, length by length: the codes of one length are written once each into a
    // table as wide as that length, which is then doubled (copied onto its own end) up to the
    // next length, so that each entry ends up at every index its code starts.
    unsigned index = 0;
    unsigned tableBits = 0;  // the first level's entries so far, replicated
    for (unsigned length = 1; length <= rootBits && length <= longest; ++length) {
        if (count[length] == 0) continue;
        if (tableBits == 0) tableBits = length;
        for (; tableBits < length; ++tableBits) {
            std::memcpy(table + (1u << tableBits), table, sizeof *table << tableBits);
        }
        for (unsigned pending = count[length]; pending != 0; --pending) {
            table[code] = templates[sorted[index++]] | length;
            advance(length);
        }
    }
    if (tableBits == 0) tableBits = rootBits;
    for (; tableBits < rootBits; ++tableBits) {
        std::memcpy(table + (1u << tableBits), table, sizeof *table << tableBits);
    }

    // Longer codes: second-level tables behind link entries.
    const std::uint32_t rootMask = (1u << rootBits) - 1;
    unsigned used = 1u << rootBits;
    std::uint32_t prefix = ~0u;  // the first-level index of the current second-level table
    std::uint32_t subBase = 0;
    unsigned subBits = 0;
    for (; index < coded; ++index) {
        const unsigned symbol = sorted[index];
        const unsigned length = lengths[symbol];
        if ((code & rootMask) != prefix) {
            // A new second-level table, as wide as the codes that share this prefix need: it
            // grows while the codes left at each further length cannot fill it.
            prefix = code & rootMask;
            subBits = length - rootBits;
            int room = 1 << subBits;
            while (subBits + rootBits < longest) {
                room -= static_cast<int>(count[subBits + rootBits]);
                if (room <= 0) break;
                ++subBits;
                room <<= 1;
            }
            if (used + (1u << subBits) > capacity) return false;
            subBase = used;
            used += 1u << subBits;
            for (std::uint32_t at = 0; at < 1u << subBits; ++at) {
                table[subBase + at] = Entry(kInvalid, 0);
            }
            table[prefix] = Entry(kLink | subBits, subBase) | rootBits;
        }
        const std::uint32_t entry = templates[symbol] | (length - rootBits);
        for (std::uint32_t at = code >> rootBits; at < 1u << subBits;
             at += 1u << (length - rootBits)) {
            table[subBase + at] = entry;
        }
        --count[length];
        advance(length);
    }
    return true;
}

struct FixedTables {
    std::uint32_t literal[kLiteralTableSize];
    std::uint32_t distance[kDistanceTableSize];
};

const FixedTables& Fixed() {
    static const FixedTables tables = [] {
        FixedTables made{};
        std::uint8_t lengths[kLiteralSymbols];
        std::memset(lengths, 8, 144);
        std::memset(lengths + 144, 9, 112);
        std::memset(lengths + 256, 7, 24);
        std::memset(lengths + 280, 8, 8);
        BuildTable(lengths, kLiteralSymbols, Templates().literal, kLiteralRootBits, made.literal,
                   kLiteralTableSize);
        std::memset(lengths, 5, kDistanceSymbols);
        BuildTable(lengths, kDistanceSymbols, Templates().distance, kDistanceRootBits,
                   made.distance, kDistanceTableSize);
        return made;
    }();
    return tables;
}

// ---- Input ----

#if defined(__GNUC__)
#define VELMOR_DECODE_INLINE inline __attribute__((always_inline))
#else
#define VELMOR_DECODE_INLINE inline
#endif

// The input's bits, lowest first. A plain value, copied into the decoding loop so that it stays
// in registers there (the output's byte stores could otherwise alias it).
struct BitInput {
    const std::uint8_t* next;
    const std::uint8_t* end;
    std::uint64_t bits = 0;
    unsigned count = 0;  // bits held; those above are the next byte's, or zero
};

VELMOR_DECODE_INLINE std::uint64_t Load64(const std::uint8_t* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

// Holds at least 56 bits, or all the input has: a word at a time where eight bytes remain, a
// byte at a time before the end, never past it. The bits a word puts above the count are those
// of the next byte, which the next refill puts in the same place again.
VELMOR_DECODE_INLINE void Refill(BitInput& in) {
    if (in.end - in.next >= 8) {
        in.bits |= Load64(in.next) << in.count;
        in.next += (63 - in.count) >> 3;
        in.count |= 56;
    } else {
        while (in.count <= 56 && in.next != in.end) {
            in.bits |= std::uint64_t{*in.next++} << in.count;
            in.count += 8;
        }
    }
}

VELMOR_DECODE_INLINE void Drop(BitInput& in, unsigned n) {
    in.bits >>= n;
    in.count -= n;
}

// The next n bits, or false when the input ends first.
VELMOR_DECODE_INLINE bool Take(BitInput& in, unsigned n, std::uint32_t* value) {
    if (in.count < n) Refill(in);
    if (in.count < n) return false;
    *value = static_cast<std::uint32_t>(in.bits) & ((1u << n) - 1);
    Drop(in, n);
    return true;
}

// Drops the bits up to the next byte and gives back the whole bytes held: the input then
// continues at the returned byte.
VELMOR_DECODE_INLINE const std::uint8_t* AlignAndRelease(BitInput& in) {
    in.next -= in.count >> 3;
    in.bits = 0;
    in.count = 0;
    return in.next;
}

// The entry of the next symbol in `table`, its bits taken. REQUIRES: the entry's bits (with a
// link, the first level's and the second's) are held.
VELMOR_DECODE_INLINE std::uint32_t DecodeHeld(BitInput& in, const std::uint32_t* table,
                                              unsigned rootBits) {
    std::uint32_t entry = table[in.bits & ((1u << rootBits) - 1)];
    if ((KindOf(entry) & kLink) != 0) {
        Drop(in, rootBits);
        entry = table[ValueOf(entry) + (in.bits & ((1u << (KindOf(entry) & 15)) - 1))];
    }
    Drop(in, TakesBits(entry));
    return entry;
}

// The same where the input may end first: kInvalid's entry then.
VELMOR_DECODE_INLINE std::uint32_t Decode(BitInput& in, const std::uint32_t* table,
                                          unsigned rootBits) {
    if (in.count < kMaxCodeLength) Refill(in);
    std::uint32_t entry = table[in.bits & ((1u << rootBits) - 1)];
    if ((KindOf(entry) & kLink) != 0) {
        if (in.count < rootBits) return Entry(kInvalid, 0);
        Drop(in, rootBits);
        entry = table[ValueOf(entry) + (in.bits & ((1u << (KindOf(entry) & 15)) - 1))];
    }
    if (TakesBits(entry) > in.count) return Entry(kInvalid, 0);
    Drop(in, TakesBits(entry));
    return entry;
}

// Copies `length` bytes from `distance` back to `to`, exactly: no byte beyond them is written.
// Returns the end of the copy. With a distance of 8 or more, pieces of 8 (or 4) bytes copy from
// bytes already final, and the last piece ends at the copy's end, over bytes the one before it
// wrote with the same values.
VELMOR_DECODE_INLINE std::uint8_t* Copy(std::uint8_t* to, std::size_t distance,
                                        std::size_t length) {
    const std::uint8_t* from = to - distance;
    std::uint8_t* const end = to + length;
    if (distance >= 8) {
        if (length >= 8) {
            for (; length > 8; length -= 8, from += 8, to += 8) std::memcpy(to, from, 8);
            std::memcpy(end - 8, end - 8 - distance, 8);
        } else if (length >= 4) {
            std::memcpy(to, from, 4);
            std::memcpy(end - 4, end - 4 - distance, 4);
        } else {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
        return end;
    }
    if (distance == 1) {
        std::memset(to, *from, length);
        return end;
    }
    while (length-- != 0) *to++ = *from++;
    return end;
}

// ---- Blocks ----

class CBlockDecoder {
  public:
    CBlockDecoder(const std::uint8_t* input, std::size_t length, std::uint8_t* output,
                  std::size_t room)
        : start_(output), out_(output), end_(output + room) {
        in_.next = input;
        in_.end = input + length;
    }

    std::size_t Written() const { return static_cast<std::size_t>(out_ - start_); }
    // Whether a decline came from the room: a stored block larger than what is left, or output
    // that got closer to the room's end than a match is long.
    bool RanOutOfRoom() const { return storedOverRoom_ || end_ - out_ < kLongestMatch; }

    bool BlockHeader(std::uint32_t* header) { return Take(in_, 3, header); }

    // The input from the byte after the last block.
    const std::uint8_t* AfterBlocks() { return AlignAndRelease(in_); }

    bool Stored() {
        const std::uint8_t* at = AlignAndRelease(in_);
        if (in_.end - at < 4) return false;
        const unsigned length = at[0] | at[1] << 8;
        const unsigned complement = at[2] | at[3] << 8;
        if (length != (~complement & 0xffff)) return false;
        at += 4;
        if (static_cast<std::size_t>(end_ - out_) < length) storedOverRoom_ = true;
        if (static_cast<std::size_t>(in_.end - at) < length || storedOverRoom_) return false;
        if (length != 0) std::memcpy(out_, at, length);
        out_ += length;
        in_.next = at + length;
        return true;
    }

    bool Dynamic() {
        std::uint32_t literals, distances, codeLengths;
        if (!Take(in_, 5, &literals) || !Take(in_, 5, &distances) || !Take(in_, 4, &codeLengths)) {
            return false;
        }
        literals += 257;
        distances += 1;
        codeLengths += 4;
        if (literals > 286 || distances > 30) return false;

        static const std::uint8_t kOrder[kCodeLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                11, 4,  12, 3, 13, 2, 14, 1, 15};
        std::uint8_t lengths[kCodeLengthSymbols] = {};
        for (unsigned i = 0; i < codeLengths; ++i) {
            std::uint32_t length;
            if (!Take(in_, 3, &length)) return false;
            lengths[kOrder[i]] = static_cast<std::uint8_t>(length);
        }
        std::uint32_t* const codeTable = literalTable_;  // used for the code lengths first
        if (!BuildTable(lengths, kCodeLengthSymbols, Templates().codeLength, kCodeLengthRootBits,
                        codeTable, kCodeLengthTableSize)) {
            return false;
        }

        const unsigned total = literals + distances;
        std::uint8_t read[kLiteralSymbols + kDistanceSymbols];
        for (unsigned i = 0; i < total;) {
            const std::uint32_t entry = Decode(in_, codeTable, kCodeLengthRootBits);
            if (KindOf(entry) != kLiteral) return false;
            const std::uint32_t symbol = ValueOf(entry);
            if (symbol < 16) {
                read[i++] = static_cast<std::uint8_t>(symbol);
                continue;
            }
            std::uint32_t repeat;
            std::uint8_t value = 0;
            if (symbol == 16) {
                if (i == 0 || !Take(in_, 2, &repeat)) return false;
                value = read[i - 1];
                repeat += 3;
            } else if (symbol == 17) {
                if (!Take(in_, 3, &repeat)) return false;
                repeat += 3;
            } else {
                if (!Take(in_, 7, &repeat)) return false;
                repeat += 11;
            }
            if (repeat > total - i) return false;
            std::memset(read + i, value, repeat);
            i += repeat;
        }
        if (read[256] == 0) return false;
        return BuildTable(read, literals, Templates().literal, kLiteralRootBits, literalTable_,
                          kLiteralTableSize) &&
               BuildTable(read + literals, distances, Templates().distance, kDistanceRootBits,
                          distanceTable_, kDistanceTableSize) &&
               Codes(literalTable_, distanceTable_);
    }

    // The symbols of a block up to its end: true at its end-of-block symbol.
    bool Codes(const std::uint32_t* literalTable, const std::uint32_t* distanceTable) {
        BitInput in = in_;
        std::uint8_t* out = out_;
        const int fast = FastCodes(in, out, literalTable, distanceTable);
        const bool ended =
            fast >= 0 ? fast == 1 : CheckedCodes(in, out, literalTable, distanceTable);
        in_ = in;
        out_ = out;
        return ended;
    }

  private:
    // Symbols while eight bytes of input remain: each refill then holds 56 bits or more, enough
    // for a length, its distance and their extra bits (48), or for three literals. 1 at the
    // block's end, 0 where the block fails, -1 where the input runs short.
    VELMOR_DECODE_INLINE int FastCodes(BitInput& in, std::uint8_t*& out,
                                       const std::uint32_t* literalTable,
                                       const std::uint32_t* distanceTable) const {
        while (in.end - in.next >= 8) {
            in.bits |= Load64(in.next) << in.count;
            in.next += (63 - in.count) >> 3;
            in.count |= 56;
            std::uint32_t symbol = DecodeHeld(in, literalTable, kLiteralRootBits);
            if (KindOf(symbol) == kLiteral) {
                if (out == end_) return 0;
                *out++ = static_cast<std::uint8_t>(ValueOf(symbol));
                // Two more literals from the same bits (at least 56 - 15 - 9 are left for the
                // third), when their codes are in the first level.
                for (int more = 0; more < 2; ++more) {
                    symbol = literalTable[in.bits & ((1u << kLiteralRootBits) - 1)];
                    if (KindOf(symbol) != kLiteral) break;
                    Drop(in, TakesBits(symbol));
                    if (out == end_) return 0;
                    *out++ = static_cast<std::uint8_t>(ValueOf(symbol));
                }
                continue;
            }
            if ((KindOf(symbol) & kBase) == 0) return KindOf(symbol) == kEndBlock ? 1 : 0;
            unsigned extra = KindOf(symbol) & 15;
            const std::size_t length =
                ValueOf(symbol) + (static_cast<std::uint32_t>(in.bits) & ((1u << extra) - 1));
            Drop(in, extra);
            const std::uint32_t place = DecodeHeld(in, distanceTable, kDistanceRootBits);
            if ((KindOf(place) & kBase) == 0) return 0;
            extra = KindOf(place) & 15;
            const std::size_t distance =
                ValueOf(place) + (static_cast<std::uint32_t>(in.bits) & ((1u << extra) - 1));
            Drop(in, extra);
            if (distance > static_cast<std::size_t>(out - start_) ||
                length > static_cast<std::size_t>(end_ - out)) {
                return 0;
            }
            out = Copy(out, distance, length);
        }
        return -1;
    }

    // Symbols where the input may end inside one: every bit taken is checked to be there.
    bool CheckedCodes(BitInput& in, std::uint8_t*& out, const std::uint32_t* literalTable,
                      const std::uint32_t* distanceTable) const {
        for (;;) {
            const std::uint32_t symbol = Decode(in, literalTable, kLiteralRootBits);
            const std::uint32_t kind = KindOf(symbol);
            if (kind == kLiteral) {
                if (out == end_) return false;
                *out++ = static_cast<std::uint8_t>(ValueOf(symbol));
                continue;
            }
            if ((kind & kBase) == 0) return kind == kEndBlock;
            std::uint32_t extra;
            if (!Take(in, kind & 15, &extra)) return false;
            const std::size_t length = ValueOf(symbol) + extra;
            const std::uint32_t place = Decode(in, distanceTable, kDistanceRootBits);
            if ((KindOf(place) & kBase) == 0) return false;
            if (!Take(in, KindOf(place) & 15, &extra)) return false;
            const std::size_t distance = ValueOf(place) + extra;
            if (distance > static_cast<std::size_t>(out - start_) ||
                length > static_cast<std::size_t>(end_ - out)) {
                return false;
            }
            out = Copy(out, distance, length);
        }
    }

    static constexpr std::ptrdiff_t kLongestMatch = 258;

    BitInput in_;
    bool storedOverRoom_ = false;
    std::uint8_t* const start_;
    std::uint8_t* out_;
    std::uint8_t* const end_;
    std::uint32_t literalTable_[kLiteralTableSize];
    std::uint32_t distanceTable_[kDistanceTableSize];
};

}  // namespace

CWholeStreamOdds& CWholeStreamOdds::OfThisThread() {
    thread_local CWholeStreamOdds odds;
    return odds;
}

bool DecodeWholeStream(const std::uint8_t* input, std::size_t inputLength, std::uint8_t* output,
                       std::size_t outputRoom,
                       bool (*matchesCheck)(const std::uint8_t* output, std::size_t length,
                                            std::uint32_t stored),
                       WholeStream* decoded) {
    // The header: zlib's checks, in its order; a dictionary is zlib's to ask for.
    if (inputLength < 2) return false;
    const unsigned method = input[0];
    const unsigned flags = input[1];
    const unsigned headerWindowBits = (method >> 4) + 8;
    if ((method << 8 | flags) % 31 != 0 || (method & 15) != 8 || headerWindowBits > 15 ||
        (flags & 0x20) != 0) {
        return false;
    }

    CBlockDecoder blocks(input + 2, inputLength - 2, output, outputRoom);
    for (bool final = false; !final;) {
        std::uint32_t header;
        if (!blocks.BlockHeader(&header)) return false;
        final = (header & 1) != 0;
        bool sound = false;
        switch (header >> 1) {
            case 0:
                sound = blocks.Stored();
                break;
            case 1:
                sound = blocks.Codes(Fixed().literal, Fixed().distance);
                break;
            case 2:
                sound = blocks.Dynamic();
                break;
            default:
                break;
        }
        if (!sound) {
            decoded->outOfRoom = blocks.RanOutOfRoom();
            return false;
        }
    }
    const std::uint8_t* trailer = blocks.AfterBlocks();
    if (input + inputLength - trailer < 4) return false;
    const std::uint32_t stored = static_cast<std::uint32_t>(trailer[0]) << 24 | trailer[1] << 16 |
                                 trailer[2] << 8 | trailer[3];
    if (!matchesCheck(output, blocks.Written(), stored)) return false;
    decoded->inputUsed = static_cast<std::size_t>(trailer + 4 - input);
    decoded->outputBytes = blocks.Written();
    decoded->check = stored;
    return true;
}

}  // namespace velmor::inflater
