#include "host/tool/status_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "host/tool/command.h"

namespace Tool {

namespace {

// Often enough to look alive, seldom enough to cost nothing.
constexpr std::chrono::milliseconds kRefresh{100};

// A line wider than the terminal would wrap, and \r would then rewrite only its last part.
int terminalColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col;
    return 80;
}

}  // namespace

StatusLine::StatusLine(Clock::time_point start, bool terminal, bool lines)
    : start_(start), terminal_(terminal), lines_(lines) {
    if (terminal_) refresher_ = std::thread([this] { refresh(); });
}

StatusLine::~StatusLine() { clear(); }

void StatusLine::step(const std::string& what) {
    const std::lock_guard<std::mutex> lock(mutex_);
    step_ = printable(what, false);
    current_ = total_ = 0;
    if (terminal_ && !stopping_) draw();
}

void StatusLine::progress(int32_t current, int32_t total) {
    const std::lock_guard<std::mutex> lock(mutex_);
    current_ = current;
    total_ = total;
    if (terminal_ || !lines_) return;
    const int percent = total > 0 ? int(100.0 * current / total) : 0;
    // A report per tile can be hundreds of lines; the percent is what a reader follows.
    if (percent == lastPercent_ && total == lastTotal_) return;
    lastPercent_ = percent;
    lastTotal_ = total;
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    std::fprintf(stderr, "progress %d/%d  %d%%  %.1f s\n", current, total, percent, seconds);
    std::fflush(stderr);
}

void StatusLine::clear() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
        if (shown_ > 0) {
            std::fprintf(stderr, "\r%*s\r", shown_, "");
            std::fflush(stderr);
            shown_ = 0;
        }
    }
    wake_.notify_all();
    if (refresher_.joinable()) refresher_.join();
}

void StatusLine::draw() {
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    char figures[96];
    if (total_ > 0) {
        std::snprintf(figures, sizeof figures, "  %d/%d  %d%%  %.1f s", current_, total_,
                      int(100.0 * current_ / total_), seconds);
    } else {
        std::snprintf(figures, sizeof figures, "  %.1f s", seconds);
    }
    std::string text = step_ + figures;
    const size_t width = size_t(std::max(20, terminalColumns()) - 1);
    // Cut from the middle: the step's name leads, and a file's name says most at its end.
    constexpr size_t kLead = 12;
    if (text.size() > width) text = text.substr(0, kLead) + "..." + text.substr(text.size() - (width - kLead - 3));
    const int length = int(text.size());
    // Spaces cover what is left of a longer line before it.
    std::fprintf(stderr, "\r%s%*s", text.c_str(), std::max(0, shown_ - length), "");
    std::fflush(stderr);
    shown_ = std::max(shown_, length);
}

void StatusLine::refresh() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, kRefresh);
        if (!stopping_ && !step_.empty()) draw();
    }
}

}  // namespace Tool
