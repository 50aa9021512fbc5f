/*
 * Reads the VELMOR_ environment variables into stream settings and keeps a field's default when
 * its variable is unset or refused. Each Read function fetches one variable through the platform
 * layer and parses it with the matching Parse function, which writes its result only on success. A
 * refused text is reported through a static flag of that Read function's own. ReadStreamSettings
 * gathers the mode, worker count and core, while VELMOR_INFLATE is read alone by
 * ReadFastInflateSetting.
 */
#include "StreamSettings.h"

#include <atomic>
#include <cstdlib>

#include "Platform.h"

namespace velmor {
namespace {

// A refused value is reported once: a host that opens thousands of streams would otherwise
// repeat the same line thousands of times on its standard error.
void ReportOnce(std::atomic<bool>& reported, const std::string& line) {
    // exchange returns false to exactly one caller, even when threads race on the same flag.
    if (!reported.exchange(true)) platform::ReportToStandardError(line);
}

}  // namespace

bool ParseMode(const std::string& text, DeflateMode* mode) {
    if (text == "zlib") {
        *mode = DeflateMode::Zlib;
    } else if (text == "per-call") {
        *mode = DeflateMode::PerCall;
    } else {
        return false;
    }
    return true;
}

bool ParseThreadCount(const std::string& text, int* count) {
    // Two digits at most keep the value from overflowing and make 99 the largest value the loop
    // can produce.
    if (text.empty() || text.size() > 2) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    // A leading zero passes, so "07" gives 7, while "0" and "65" are refused here.
    if (value < 1 || value > 64) return false;
    *count = value;
    return true;
}

int ReadThreadSetting() {
    static std::atomic<bool> threadsReported{false};
    // Starts from the struct's default of -1, so an unset or refused variable means one worker per
    // processor.
    int count = StreamSettings().threadCount;
    std::string text;
    if (platform::ReadEnvironment("VELMOR_THREADS", &text) && !ParseThreadCount(text, &count)) {
        ReportOnce(threadsReported,
                   "velmor: VELMOR_THREADS=\"" + text +
                       "\" is not a worker count from 1 to 64; using one per processor");
    }
    return count;
}

bool ParseCore(const std::string& text, DeflateCore* core) {
    if (text == "fast") {
        *core = DeflateCore::Fast;
    } else if (text == "zlib") {
        *core = DeflateCore::Zlib;
    } else {
        return false;
    }
    return true;
}

DeflateCore ReadCoreSetting() {
    static std::atomic<bool> coreReported{false};
    DeflateCore core = StreamSettings().core;
    std::string text;
    if (platform::ReadEnvironment("VELMOR_CORE", &text) && !ParseCore(text, &core)) {
        ReportOnce(coreReported, "velmor: VELMOR_CORE=\"" + text +
                                     "\" is neither \"fast\" nor \"zlib\"; using the default");
    }
    return core;
}

bool ParseInflate(const std::string& text, bool* fast) {
    if (text != "fast" && text != "zlib") return false;
    *fast = text == "fast";
    return true;
}

bool ReadFastInflateSetting() {
    static std::atomic<bool> inflateReported{false};
    // Unlike the struct's false default, an unset VELMOR_INFLATE reads as fast here.
    bool fast = true;
    std::string text;
    if (platform::ReadEnvironment("VELMOR_INFLATE", &text) && !ParseInflate(text, &fast)) {
        ReportOnce(inflateReported, "velmor: VELMOR_INFLATE=\"" + text +
                                        "\" is neither \"fast\" nor \"zlib\"; using the default");
    }
    return fast;
}

StreamSettings ReadStreamSettings() {
    static std::atomic<bool> modeReported{false};
    StreamSettings settings;
    // The default mode follows how the library was loaded, and a valid VELMOR_MODE text overrides
    // it.
    settings.mode = platform::LibraryWasPreloaded() ? DeflateMode::Zlib : DeflateMode::PerCall;
    std::string text;
    if (platform::ReadEnvironment("VELMOR_MODE", &text) && !ParseMode(text, &settings.mode)) {
        ReportOnce(modeReported, "velmor: VELMOR_MODE=\"" + text +
                                     "\" is neither \"zlib\" nor \"per-call\"; using the default");
    }
    settings.threadCount = ReadThreadSetting();
    settings.core = ReadCoreSetting();
    return settings;
}

}  // namespace velmor
