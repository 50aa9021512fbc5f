// Progress of long work on a terminal: bytes done, speed and time left, redrawn in place.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vmzip {

class Progress {
  public:
    // Shows nothing unless standard error is a terminal and the work runs for a while.
    Progress(std::string name, std::uint64_t total);
    void Update(std::uint64_t done);
    void Finish();

  private:
    using Clock = std::chrono::steady_clock;
    std::string name_;
    std::uint64_t total_;
    bool enabled_;
    bool shown_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastDrawn_ = start_;
};

std::string FormatBytes(std::uint64_t bytes);

}  // namespace vmzip
