#pragma once
// A shell that records the events sent to the page, for tests of code that emits them.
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
    std::vector<Event> events;

    void emit(std::string_view event, std::string_view payload) override {
        std::lock_guard lock(mutex);
        events.push_back({std::string(event), std::string(payload)});
    }
    void set_window_title(std::string_view, std::string_view) override {}
    std::string window_title(std::string_view) override { return {}; }
    void request_exit(int) override {}

    std::vector<Event> take() {
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }
};

}  // namespace kestrova::test
