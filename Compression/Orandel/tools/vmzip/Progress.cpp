/*
 * Formats byte counts in binary units and keeps a one-line progress report on standard error,
 * redrawn over itself with a carriage return. Update throttles the drawing against the start time
 * taken at construction, and Finish erases a line that was drawn.
 */
#include "vmzip/Progress.h"

#include <unistd.h>

#include <cstdio>

namespace vmzip {

// The value is divided by 1024 until it is below 1024 or reaches TiB: 1023 gives "1023 B", 1536
// gives "1.5 KiB".
std::string FormatBytes(std::uint64_t bytes) {
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
    return text;
}

Progress::Progress(std::string name, std::uint64_t total)
    : name_(std::move(name)), total_(total), enabled_(isatty(STDERR_FILENO) != 0) {}

void Progress::Update(std::uint64_t done) {
    if (!enabled_) return;
    const auto now = Clock::now();
    // Only work that lasts more than a second is worth a progress line; redraw twice a second.
    if (now - start_ < std::chrono::seconds(1) || now - lastDrawn_ < std::chrono::milliseconds(500))
        return;
    lastDrawn_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // The elapsed time is at least one second here, so the division is never by zero.
    const double speed = static_cast<double>(done) / seconds;
    std::string left;
    // With a total of 0 (standard input), or more done than expected, no time left is shown.
    if (total_ > done && speed > 0) {
        char text[32];
        std::snprintf(text, sizeof text, ", %.0f s left",
                      static_cast<double>(total_ - done) / speed);
        left = text;
    }
    // The trailing spaces cover what a longer earlier line left behind.
    std::fprintf(stderr, "\r%s: %s, %s/s%s   ", name_.c_str(), FormatBytes(done).c_str(),
                 FormatBytes(static_cast<std::uint64_t>(speed)).c_str(), left.c_str());
    shown_ = true;
}

void Progress::Finish() {
    if (shown_) std::fputs("\r\x1b[K", stderr);
    shown_ = false;
}

}  // namespace vmzip
