// The readings of VELMOR_MODE, VELMOR_THREADS and VELMOR_INFLATE.
#include <gtest/gtest.h>

#include "StreamSettings.h"

namespace velmor {
namespace {

// Mode names match exactly: case, emptiness or a trailing space refuse them.
TEST(StreamSettings, ReadsModesAndWorkerCounts) {
    const struct {
        const char* text;
        bool accepted;
        DeflateMode mode;
    } modes[] = {{"zlib", true, DeflateMode::Zlib},
                 {"per-call", true, DeflateMode::PerCall},
                 {"ZLIB", false, DeflateMode::PerCall},
                 {"", false, DeflateMode::PerCall},
                 {"zlib ", false, DeflateMode::PerCall}};
    for (const auto& c : modes) {
        DeflateMode mode = DeflateMode::PerCall;
        EXPECT_EQ(ParseMode(c.text, &mode), c.accepted) << c.text;
        if (c.accepted) {
            EXPECT_EQ(mode, c.mode) << c.text;
        }
    }
    const struct {
        const char* text;
        int count;  // 0: refused
    } counts[] = {{"1", 1},  {"64", 64}, {"08", 8}, {"0", 0},   {"65", 0},
                  {"-1", 0}, {"", 0},    {"3x", 0}, {"100", 0}, {" 2", 0}};
    for (const auto& c : counts) {
        int count = 0;
        EXPECT_EQ(ParseThreadCount(c.text, &count), c.count != 0) << c.text;
        if (c.count != 0) {
            EXPECT_EQ(count, c.count) << c.text;
        }
    }
    const struct {
        const char* text;
        bool accepted;
        bool fast;
    } inflates[] = {{"fast", true, true},
                    {"zlib", true, false},
                    {"Zlib", false, true},
                    {"", false, true},
                    {"isal", false, true}};
    for (const auto& c : inflates) {
        // fast starts true and is checked even on refusal, so a refused text must leave it
        // unchanged; only "zlib" sets it false.
        bool fast = true;
        EXPECT_EQ(ParseInflate(c.text, &fast), c.accepted) << c.text;
        EXPECT_EQ(fast, c.fast) << c.text;
    }
}

}  // namespace
}  // namespace velmor
