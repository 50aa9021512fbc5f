// The core that goes on from one block of a stream to the next: runs of messages of every
// length, through the window's slides, inflate as one stream message by message; the bytes are
// a function of the run alone; and matches reach back into the messages before, as well as the
// core that reads each block's history again.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "ContinuingCore.h"
#include "support/TestSupport.h"

namespace velmor::core {
namespace {

using test::Bytes;

struct Message {
    std::size_t offset;
    std::size_t length;
    BlockEnding ending;
};

// Messages cut from `data` after `historyLength` bytes: mostly short, a few empty or the longest
// the core takes, each ending on a sync flush or on a byte boundary, the last one final.
std::vector<Message> Messages(const Bytes& data, std::size_t historyLength, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<Message> messages;
    std::size_t offset = historyLength;
    while (offset < data.size()) {
        std::size_t length = 0;
        switch (random() % 8) {
            case 0:
                length = 0;
                break;
            case 1:
                length = CContinuingCore::kMaxBlockLength;
                break;
            default:
                length = 1 + random() % 2000;
        }
        length = std::min(length, data.size() - offset);
        messages.push_back(
            {offset, length, random() % 3 == 0 ? BlockEnding::Aligned : BlockEnding::Sync});
        offset += length;
    }
    messages.push_back({offset, 0, BlockEnding::Final});
    return messages;
}

// Each message's output, written into exactly Bound() bytes followed by guard bytes.
std::vector<Bytes> CompressRun(CContinuingCore& core, const Bytes& data, std::size_t historyLength,
                               const std::vector<Message>& messages, int level, int strategy,
                               int windowBits) {
    constexpr std::size_t kGuard = 32;
    std::vector<Bytes> outputs;
    for (const Message& message : messages) {
        const std::size_t bound = CDeflateCore::Bound(message.length);
        Bytes out(bound + kGuard, 0xA5);
        const std::uint8_t* block = data.data() + message.offset;
        const std::size_t written =
            outputs.empty() ? core.Start(data.data(), historyLength, block, message.length, level,
                                         strategy, windowBits, message.ending, out.data())
                            : core.Continue(block, message.length, message.ending, out.data());
        EXPECT_LE(written, bound);
        EXPECT_EQ(out[bound], 0xA5) << "wrote beyond the bound";
        out.resize(written);
        outputs.push_back(out);
    }
    return outputs;
}

// Inflates the outputs one by one with the history as dictionary; after each message's output
// the stream must have given exactly the data up to that message's end, as a flush promises.
void ExpectInflatesMessageByMessage(const std::vector<Bytes>& outputs, const Bytes& data,
                                    std::size_t historyLength, const std::vector<Message>& messages,
                                    int windowBits) {
    z_stream inflater{};
    ASSERT_EQ(inflateInit2(&inflater, -windowBits), Z_OK);
    const std::size_t usable = std::min<std::size_t>(historyLength, std::size_t{1} << windowBits);
    if (usable != 0) {
        ASSERT_EQ(inflateSetDictionary(&inflater, data.data() + historyLength - usable,
                                       static_cast<uInt>(usable)),
                  Z_OK);
    }
    Bytes restored(data.size() - historyLength + 1);
    inflater.next_out = restored.data();
    inflater.avail_out = static_cast<uInt>(restored.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        Bytes input = outputs[i];
        inflater.next_in = input.data();
        inflater.avail_in = static_cast<uInt>(input.size());
        const int result = inflate(&inflater, Z_SYNC_FLUSH);
        const bool last = i + 1 == outputs.size();
        ASSERT_EQ(result, last            ? Z_STREAM_END
                          : input.empty() ? Z_BUF_ERROR
                                          : Z_OK)
            << "message " << i;
        ASSERT_EQ(inflater.avail_in, 0u) << "message " << i;
        const std::size_t end = messages[i].offset + messages[i].length - historyLength;
        ASSERT_EQ(inflater.total_out, end) << "message " << i;
    }
    inflateEnd(&inflater);
    ASSERT_EQ(
        0, std::memcmp(restored.data(), data.data() + historyLength, data.size() - historyLength));
}

TEST(ContinuingCore, RunsOfMessagesInflateMessageByMessage) {
    struct Case {
        const char* name;
        int level;
        int strategy;
        int windowBits;
        std::size_t historyLength;
    };
    const Case cases[] = {
        {"level 1", 1, 0, 15, 20000},          {"level 2", 2, 0, 15, 0},
        {"level 4", 4, 0, 15, 40000},          {"level 6", 6, 0, 15, 32768},
        {"level 6, filtered", 6, 1, 15, 0},    {"level 6, 1 KiB window", 6, 0, 10, 5000},
        {"level 9, 512 B window", 9, 0, 9, 0},
    };
    // Text and binary records, long enough for the window to slide several times.
    Bytes data = test::TextLike(200000, 3);
    const Bytes binary = test::BinaryLike(150000, 5);
    data.insert(data.end(), binary.begin(), binary.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Message> messages = Messages(data, c.historyLength, 11);
        CContinuingCore core;
        ASSERT_TRUE(core.Reserve());
        const std::vector<Bytes> outputs =
            CompressRun(core, data, c.historyLength, messages, c.level, c.strategy, c.windowBits);
        ExpectInflatesMessageByMessage(outputs, data, c.historyLength, messages, c.windowBits);
    }
}

TEST(ContinuingCore, SameRunSameBytesWhateverCameBefore) {
    const Bytes data = test::TextLike(150000, 7);
    const std::vector<Message> messages = Messages(data, 1000, 13);
    CContinuingCore fresh;
    ASSERT_TRUE(fresh.Reserve());
    const std::vector<Bytes> first = CompressRun(fresh, data, 1000, messages, 6, 0, 15);
    // A core that ran another run, with other parameters, first.
    const Bytes other = test::BinaryLike(100000, 9);
    CContinuingCore reused;
    ASSERT_TRUE(reused.Reserve());
    CompressRun(reused, other, 0, Messages(other, 0, 17), 1, 0, 12);
    EXPECT_EQ(CompressRun(reused, data, 1000, messages, 6, 0, 15), first);
}

TEST(ContinuingCore, MatchesReachBackAsFarAsWithTheHistoryReadAgain) {
    // Short records that repeat what came before them, as a chat or log stream does: going on
    // from the last block must find what the block core finds with 32 KiB of history read again,
    // through every slide of the window.
    Bytes data;
    std::mt19937 random(19);
    const char* const words[] = {"status", "user", "message", "channel", "id", "time", "ok"};
    while (data.size() < 400000) {
        std::string record = "{\"seq\":" + std::to_string(random() % 100000);
        for (int field = 0; field < 6; ++field) {
            record += ",\"" + std::string(words[random() % 7]) + "\":\"" +
                      std::string(words[random() % 7]) + std::to_string(random() % 50) + "\"";
        }
        record += "}\n";
        data.insert(data.end(), record.begin(), record.end());
    }
    const std::vector<Message> messages = Messages(data, 0, 23);
    CContinuingCore continuing;
    ASSERT_TRUE(continuing.Reserve());
    std::size_t goingOn = 0;
    for (const Bytes& out : CompressRun(continuing, data, 0, messages, 6, 0, 15)) {
        goingOn += out.size();
    }
    CDeflateCore afresh;
    std::size_t readAgain = 0;
    for (const Message& message : messages) {
        ASSERT_TRUE(afresh.Reserve(message.length));
        Bytes out(CDeflateCore::Bound(message.length));
        const std::size_t history = std::min<std::size_t>(message.offset, 32768);
        readAgain += afresh.Compress(data.data() + message.offset - history, history,
                                     message.length, 6, 0, 15, message.ending, out.data());
    }
    EXPECT_LE(goingOn, readAgain + readAgain / 100);
}

}  // namespace
}  // namespace velmor::core
