#pragma once
// A shell that records the events sent to the page and the window titles set, for tests of
// code that uses the shell.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/shell.h"

namespace kestrova::test {

struct Event {
    std::string name;
    std::string payload;
    bool operator==(const Event&) const = default;
};

struct RecordingShell : ShellOps {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Event> events;
    std::vector<std::pair<std::string, std::string>> titles;  // (window label, title)

    void emit(std::string_view event, std::string_view payload) override {
        std::lock_guard lock(mutex);
        events.push_back({std::string(event), std::string(payload)});
        arrived.notify_all();
    }
    void set_window_title(std::string_view label, std::string_view title) override {
        std::lock_guard lock(mutex);
        titles.emplace_back(std::string(label), std::string(title));
    }
    std::string window_title(std::string_view) override { return {}; }
    void request_exit(int) override {}

    // Waits until at least `n` events were recorded (events sent from other threads).
    bool wait_for(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, timeout, [&] { return events.size() >= n; });
    }

    std::vector<Event> take() {
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }
};

}  // namespace kestrova::test
