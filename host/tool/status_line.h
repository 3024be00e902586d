#pragma once

// What a render is doing, on standard error. On a terminal, one line rewritten in place: the step
// ("reading IN", "rendering", "writing OUT"), the effect's progress when it reports any, and the
// seconds since the start, kept current while a step runs even when the effect reports nothing.
// Elsewhere, when asked for, a line for each percent the effect's progress moves; else nothing.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace Tool {

class StatusLine {
public:
    using Clock = std::chrono::steady_clock;

    StatusLine(Clock::time_point start, bool terminal, bool lines);
    ~StatusLine();
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    // A new step; the progress shown starts again.
    void step(const std::string& what);
    // The effect's report; safe from any thread.
    void progress(int32_t current, int32_t total);
    // Ends the steps and takes the line away, so that what follows starts on a clean line.
    void clear();

private:
    void draw();  // with the mutex held
    void refresh();

    const Clock::time_point start_;
    const bool terminal_;
    const bool lines_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::string step_;
    int32_t current_ = 0, total_ = 0;
    int lastPercent_ = -1;
    int32_t lastTotal_ = 0;
    int shown_ = 0;  // the longest line shown in place
    std::thread refresher_;
};

}  // namespace Tool
