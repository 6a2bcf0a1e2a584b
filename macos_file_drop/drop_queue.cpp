#include "macos_file_drop/drop_queue.h"

#include <deque>
#include <exception>
#include <iostream>
#include <utility>

#ifdef __APPLE__
#include <os/log.h>
#endif

namespace velkaro::macos_file_drop {
namespace {

struct Entry {
    PathsCallback callback;
    std::vector<std::string> paths;
};

#ifdef __APPLE__
bool g_active = true;
#else
bool g_active = false;
#endif

std::deque<Entry>& drop_queue() {
    static std::deque<Entry> queue;
    return queue;
}

void log_failed_delivery(const char* what) noexcept {
    try {
        std::string line = "Velkaro macOS drop queue: ";
        line += what;
        // One line, whatever the error text holds.
        for (char& c : line) {
            if (c == '\n' || c == '\r') c = ' ';
        }
#ifdef __APPLE__
        os_log(OS_LOG_DEFAULT, "%{public}s", line.c_str());
#else
        std::cerr << line << std::endl;
#endif
    } catch (...) {
        // Nowhere left to report a failed log.
    }
}

}  // namespace

bool is_active() { return g_active; }

void set_active(bool on) {
    if (on != g_active) drop_queue().clear();
    g_active = on;
}

void queue_paths(const PathsCallback& callback, const std::vector<std::string>& paths) {
    if (!g_active || paths.empty() || !callback) return;
    drop_queue().push_back({callback, paths});
}

std::size_t queued_count() { return drop_queue().size(); }

void drain_path_drop_queue() {
    if (!g_active) return;
    auto& queue = drop_queue();
    while (!queue.empty()) {
        Entry entry = std::move(queue.front());
        queue.pop_front();
        try {
            entry.callback(entry.paths);
        } catch (const std::exception& e) {
            log_failed_delivery(e.what());
        } catch (...) {
            log_failed_delivery("unknown error");
        }
    }
}

}  // namespace velkaro::macos_file_drop
