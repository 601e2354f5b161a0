#pragma once
// The compact JSON writer: declaration order, no spaces, our own float form.
// Writing never fails: invalid UTF-8 in a text is written as U+FFFD.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kestrova::json {

void write_string(std::string& out, std::string_view text);
void write_f64(std::string& out, double value);  // null when not finite
void write_i64(std::string& out, std::int64_t value);
void write_u64(std::string& out, std::uint64_t value);
inline void write_bool(std::string& out, bool value) {
    out += value ? "true" : "false";
}
inline void write_null(std::string& out) {
    out += "null";
}

// A parsed value, compact; object members in the value's own (key byte) order.
void write_value(std::string& out, const nlohmann::json& value);

// Builds one compact object or array by hand, for replies that are not declared records.
//   JsonOut o; o.begin_object(); o.key("ok"); o.value(true); o.end_object();
struct JsonOut {
    std::string out;
    bool need_comma = false;

    void begin_object() {
        sep();
        out += '{';
        need_comma = false;
    }
    void end_object() {
        out += '}';
        need_comma = true;
    }
    void begin_array() {
        sep();
        out += '[';
        need_comma = false;
    }
    void end_array() {
        out += ']';
        need_comma = true;
    }
    void key(std::string_view k) {
        sep();
        write_string(out, k);
        out += ':';
        need_comma = false;
    }
    void value(std::string_view v) {
        sep();
        write_string(out, v);
        need_comma = true;
    }
    void value(const char* v) { value(std::string_view(v)); }
    void value(const std::string& v) { value(std::string_view(v)); }
    void value(bool v) {
        sep();
        write_bool(out, v);
        need_comma = true;
    }
    void value(double v) {
        sep();
        write_f64(out, v);
        need_comma = true;
    }
    void value(std::int64_t v) {
        sep();
        write_i64(out, v);
        need_comma = true;
    }
    void value(int v) { value(static_cast<std::int64_t>(v)); }
    void value(std::uint64_t v) {
        sep();
        write_u64(out, v);
        need_comma = true;
    }
    void null() {
        sep();
        write_null(out);
        need_comma = true;
    }
    // Inserts text that is already compact JSON.
    void raw(std::string_view json) {
        sep();
        out += json;
        need_comma = true;
    }

private:
    void sep() {
        if (need_comma) out += ',';
    }
};

}  // namespace kestrova::json
