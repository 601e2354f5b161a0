// The kill tests' crash points: a counter per point name, a counter of database I/O, a trace.
#include "platform/crash_points.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace kestrova::platform {

namespace {

// This is set only by allow_crash_points. While it is false, both hooks return after this one
// relaxed load.
std::atomic<bool> active{false};

// Every field is guarded by m. point_passing is the passing to end at, and passed counts the
// passings of each name seen.
struct CrashState {
    std::mutex m;
    std::string point;  // the point to end at, empty for none
    long point_passing = 1;
    long io_at = 0;  // 0: never
    long io_count = 0;
    int trace = -1;
    std::map<std::string, long, std::less<>> passed;
};

CrashState& state() {
    static CrashState s;
    return s;
}

// Anything but a whole decimal of at least 1 reads as 0, which disables the setting: "3x" and "-2"
// both give 0.
long read_count(std::string_view text) {
    long n = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || p != text.data() + text.size() || n < 1) return 0;
    return n;
}

// Unbuffered, so the line is on disk even when SIGKILL follows at once.
void trace_line(CrashState& s, const std::string& line) {
    // Without a trace file nothing is written.
    if (s.trace < 0) return;
    [[maybe_unused]] auto n = ::write(s.trace, line.data(), line.size());
}

[[noreturn]] void die(CrashState& s, const std::string& why) {
    trace_line(s, "kill " + why + "\n");
    ::kill(::getpid(), SIGKILL);
    // This loop keeps control from ever returning, which [[noreturn]] requires, until SIGKILL ends
    // the process.
    for (;;) ::pause();
}

}  // namespace

void allow_crash_points() {
    CrashState& s = state();
    std::lock_guard lock(s.m);
    bool any = false;
    if (const char* at = std::getenv("KESTROVA_CRASH_AT"); at && *at) {
        std::string_view v = at;
        // rfind lets a point name contain '#': "a#b#2" ends at the 2nd passing of "a#b". A bad
        // count such as "a#x" gives 0, and because counts start at 1, that point never fires.
        if (auto hash = v.rfind('#'); hash != std::string_view::npos) {
            s.point_passing = read_count(v.substr(hash + 1));
            v = v.substr(0, hash);
        }
        s.point = std::string(v);
        any = s.point_passing > 0;
    }
    if (const char* io = std::getenv("KESTROVA_CRASH_IO"); io && *io) {
        s.io_at = read_count(io);
        any = any || s.io_at > 0;
    }
    if (const char* trace = std::getenv("KESTROVA_CRASH_TRACE"); trace && *trace) {
        // A failed open leaves trace at -1, so it neither traces nor counts toward any.
        s.trace = ::open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        any = any || s.trace >= 0;
    }
    active.store(any, std::memory_order_relaxed);
}

bool crash_points_active() {
    return active.load(std::memory_order_relaxed);
}

void crash_point(std::string_view name) {
    if (!active.load(std::memory_order_relaxed)) return;
    CrashState& s = state();
    std::lock_guard lock(s.m);
    auto it = s.passed.find(name);
    // The comparator std::less<> lets find take the string_view directly, so a key string is built
    // only the first time a name passes.
    if (it == s.passed.end()) it = s.passed.emplace(std::string(name), 0).first;
    const long k = ++it->second;
    trace_line(s, "point " + std::string(name) + "\n");
    // The process ends only on exactly the k-th passing, and later passings of that point go on.
    if (!s.point.empty() && name == s.point && k == s.point_passing)
        die(s, "point " + std::string(name));
}

void crash_io(std::string_view kind, std::string_view file) {
    if (!active.load(std::memory_order_relaxed)) return;
    CrashState& s = state();
    std::lock_guard lock(s.m);
    // One counter spans every kind and file. io_at 0 never matches, since n starts at 1.
    const long n = ++s.io_count;
    trace_line(
        s, "io " + std::to_string(n) + " " + std::string(kind) + " " + std::string(file) + "\n");
    if (n == s.io_at) die(s, "io " + std::to_string(n));
}

}  // namespace kestrova::platform
