#include "Huffman.h"

#include <algorithm>

namespace velmor::core {
namespace {

constexpr unsigned kMaxSymbols = 320;
// Frequencies below this are sorted by counting alone; the rare larger ones (a few per block)
// are ordered by a comparison sort after them.
constexpr unsigned kCountingRange = 1024;

// Sorts the used symbols by frequency, then symbol, into `order`; answers how many there are.
// Only the buckets up to the largest frequency are cleared and summed: a small block's
// frequencies are small, and a thousand buckets per code would cost more than its symbols.
unsigned SortByFrequency(const std::uint32_t* frequencies, unsigned count, std::uint16_t* order) {
    static_assert(kMaxSymbols < 65536, "symbols fit 16 bits");
    std::uint32_t largest = 0;
    for (unsigned s = 0; s < count; ++s) largest = std::max(largest, frequencies[s]);
    const unsigned range = std::min<std::uint32_t>(largest, kCountingRange);
    std::uint16_t starts[kCountingRange + 1];
    std::fill(starts, starts + range + 1, std::uint16_t{0});
    unsigned used = 0;
    for (unsigned s = 0; s < count; ++s) {
        if (frequencies[s] == 0) continue;
        ++used;
        ++starts[std::min<std::uint32_t>(frequencies[s], kCountingRange)];
    }
    unsigned total = 0;
    for (unsigned f = 0; f <= range; ++f) {
        const unsigned n = starts[f];
        starts[f] = static_cast<std::uint16_t>(total);
        total += n;
    }
    for (unsigned s = 0; s < count; ++s) {
        if (frequencies[s] == 0) continue;
        order[starts[std::min<std::uint32_t>(frequencies[s], kCountingRange)]++] =
            static_cast<std::uint16_t>(s);
    }
    // The last bucket holds every frequency >= kCountingRange, in symbol order.
    if (range < kCountingRange) return used;
    const unsigned large = used - starts[kCountingRange - 1];
    std::uint16_t* first = order + used - large;
    std::stable_sort(first, order + used, [frequencies](std::uint16_t a, std::uint16_t b) {
        return frequencies[a] < frequencies[b];
    });
    return used;
}

// Optimal code lengths for n >= 2 frequencies sorted in increasing order, in place: A[i] becomes
// the length of leaf i. The first pass builds the tree from the two smallest of the next leaf
// and the next internal node (internal nodes reuse the slots of consumed leaves, each holding its
// parent's index afterwards); the second turns parent links into internal depths; the third
// hands out leaf depths, the deepest to the least frequent.
void InPlaceLengths(std::uint32_t* a, unsigned n) {
    unsigned leaf = 0;
    unsigned node = 0;
    for (unsigned next = 0; next + 1 < n; ++next) {
        for (int child = 0; child < 2; ++child) {
            std::uint32_t weight;
            if (leaf >= n || (node < next && a[node] < a[leaf])) {
                weight = a[node];
                a[node++] = next;
            } else {
                weight = a[leaf++];
            }
            a[next] = child == 0 ? weight : a[next] + weight;
        }
    }
    a[n - 2] = 0;
    for (int t = static_cast<int>(n) - 3; t >= 0; --t) a[t] = a[a[t]] + 1;
    int available = 1;
    int t = static_cast<int>(n) - 2;
    int x = static_cast<int>(n) - 1;
    for (std::uint32_t depth = 0; available > 0; ++depth) {
        int used = 0;
        while (t >= 0 && a[t] == depth) {
            ++used;
            --t;
        }
        while (available > used) {
            a[x--] = depth;
            --available;
        }
        available = 2 * used;
    }
}

}  // namespace

void BuildCodeLengths(const std::uint32_t* frequencies, unsigned count, unsigned maxLength,
                      std::uint8_t* lengths) {
    std::fill(lengths, lengths + count, std::uint8_t{0});
    std::uint16_t order[kMaxSymbols];
    const unsigned used = SortByFrequency(frequencies, count, order);
    if (used < 2) {
        // One or no symbol: a complete one-bit code over it and symbol 0 or 1.
        const unsigned only = used == 1 ? order[0] : 0;
        lengths[only] = 1;
        lengths[only == 0 ? 1 : 0] = 1;
        return;
    }
    std::uint32_t depths[kMaxSymbols];
    for (unsigned i = 0; i < used; ++i) depths[i] = frequencies[order[i]];
    InPlaceLengths(depths, used);

    // Count leaves per length, the overlong ones at maxLength, and the resulting excess of the
    // Kraft sum in units of 2^-maxLength.
    std::uint32_t perLength[kMaxSymbols + 1] = {};
    for (unsigned i = 0; i < used; ++i) ++perLength[std::min<std::uint32_t>(depths[i], maxLength)];
    std::uint64_t kraft = 0;
    for (unsigned length = 1; length <= maxLength; ++length)
        kraft += std::uint64_t{perLength[length]} << (maxLength - length);
    // Each step moves a leaf from the deepest length below the limit one level down and gives
    // the freed sibling place to a leaf from the limit: the sum drops by exactly one unit.
    for (std::uint64_t excess = kraft - (std::uint64_t{1} << maxLength); excess != 0; --excess) {
        unsigned length = maxLength - 1;
        while (perLength[length] == 0) --length;
        --perLength[length];
        perLength[length + 1] += 2;
        --perLength[maxLength];
    }
    // The shortest lengths to the most frequent symbols.
    unsigned i = used;
    for (unsigned length = 1; length <= maxLength; ++length)
        for (std::uint32_t k = perLength[length]; k != 0; --k)
            lengths[order[--i]] = static_cast<std::uint8_t>(length);
}

void BuildCodes(const std::uint8_t* lengths, unsigned count, std::uint16_t* codes) {
    unsigned perLength[16] = {};
    for (unsigned s = 0; s < count; ++s) ++perLength[lengths[s]];
    perLength[0] = 0;
    unsigned next[16];
    unsigned code = 0;
    for (unsigned length = 1; length < 16; ++length) {
        code = (code + perLength[length - 1]) << 1;
        next[length] = code;
    }
    for (unsigned s = 0; s < count; ++s) {
        const unsigned length = lengths[s];
        if (length == 0) {
            codes[s] = 0;
            continue;
        }
        unsigned value = next[length]++;
        unsigned reversed = 0;
        for (unsigned b = 0; b < length; ++b) {
            reversed = (reversed << 1) | (value & 1);
            value >>= 1;
        }
        codes[s] = static_cast<std::uint16_t>(reversed);
    }
}

}  // namespace velmor::core
