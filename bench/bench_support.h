#pragma once
// What the command benchmarks share: a fatal check, a shell that drops events, a reply kept as
// text, and a percentile of timed calls.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/dispatcher.h"

namespace kestrova::bench {

inline void must(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "%s\n", what.c_str());
        std::exit(1);
    }
}

struct NullShell : ShellOps {
    void emit(std::string_view, std::string_view) override {}
    void set_window_title(std::string_view, std::string_view) override {}
    std::string window_title(std::string_view) override { return {}; }
    void request_exit(int) override {}
};

struct Sink : ReplySink {
    std::string text;
    bool ok = false;
    void resolve(std::string json) override {
        ok = true;
        text = std::move(json);
    }
    void reject(std::string error) override {
        ok = false;
        text = std::move(error);
    }
};

// The value at fraction p (0 to 1) of the sorted samples; 0 without samples.
inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace kestrova::bench
