/*
 * Writes compact JSON into a caller's string. write_string escapes text and replaces bad UTF-8.
 * The number writers use to_chars, with doubles laid out by f64_text. write_value walks a parsed
 * value with an explicit stack of open containers, and each scalar goes to write_scalar.
 */
#include "json/writer.h"

#include "json/hex.h"
#include "json/utf8.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace kestrova::json {

void write_string(std::string& out, std::string_view text) {
    out += '"';
    // Bytes that need no escape are appended a run at a time.
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Printable ASCII other than quote and backslash stays in the pending run; nothing is
        // appended yet.
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        // A well-formed multi-byte sequence also stays in the run whole. A stray continuation byte
        // or bad lead falls through to the escape path.
        if (c >= 0x80) {
            if (std::size_t n = utf8_sequence(text, i)) {
                i += n;
                continue;
            }
        }
        // The pending run is flushed before the escape, so output keeps the input's order.
        out.append(text.data() + run, i - run);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case 0x08:
                out += "\\b";
                break;
            case 0x09:
                out += "\\t";
                break;
            case 0x0A:
                out += "\\n";
                break;
            case 0x0C:
                out += "\\f";
                break;
            case 0x0D:
                out += "\\r";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    append_hex(out, c);
                } else {
                    out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is not valid UTF-8
                }
        }
        // The run restarts after the escaped byte. So each byte of an invalid sequence gets its
        // own U+FFFD.
        ++i;
        run = i;
    }
    out.append(text.data() + run, i - run);
    out += '"';
}

namespace {

// Text of a finite double in the writer's form ("0.1", "100.0", "1e+16", "1e-6").
std::string f64_text(double value) {
    // Shortest round-trip digits from to_chars, laid out by our own rules.
    char buf[64];
    // The digits and exponent come from the scientific form. For example, 100.0 gives "1e+02", so
    // digits is "1" and exp10 is 2.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    bool negative = !sci.empty() && sci[0] == '-';
    if (negative) sci.remove_prefix(1);
    std::size_t epos = sci.find('e');
    std::string digits;
    for (char ch : sci.substr(0, epos))
        if (ch != '.') digits += ch;
    int exp10 = 0;
    // The "+" of a positive exponent is stepped over because from_chars does not accept a leading
    // plus.
    std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                    exp10);

    std::string out;
    if (negative) out += '-';
    double mag = std::fabs(value);
    // Zero and magnitudes in [1e-5, 1e16) are written without an exponent; all others use one.
    if (mag == 0.0 || (mag >= 1e-5 && mag < 1e16)) {
        // For 0.1, exp10 is -1, so point is 0, giving "0." and then "1". For 100.0, point is 3,
        // giving "1", two zeros and ".0". For 1.5, the digits are "15" and point is 1, giving
        // "1.5".
        int point = exp10 + 1;  // digits before the decimal point
        // -0.0 keeps its sign here, because negative was taken from the text, giving "-0.0".
        if (mag == 0.0) {
            out += "0.0";
        } else if (point <= 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-point), '0');
            out += digits;
        } else if (static_cast<std::size_t>(point) >= digits.size()) {
            out += digits;
            out.append(static_cast<std::size_t>(point) - digits.size(), '0');
            out += ".0";
        } else {
            out += digits.substr(0, static_cast<std::size_t>(point));
            out += '.';
            out += digits.substr(static_cast<std::size_t>(point));
        }
    } else {
        // Here 1e16 becomes "1e+16", 1e-6 becomes "1e-6", and 1.5e20 becomes "1.5e+20"; the
        // exponent has no padding.
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += exp10 < 0 ? '-' : '+';
        out += std::to_string(exp10 < 0 ? -exp10 : exp10);
    }
    return out;
}

}  // namespace

void write_f64(std::string& out, double value) {
    // NaN and the infinities have no JSON number form, so they are written as null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    out += f64_text(value);
}

void write_i64(std::string& out, std::int64_t value) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

void write_u64(std::string& out, std::uint64_t value) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

namespace {

void write_scalar(std::string& out, const nlohmann::json& value) {
    using nlohmann::json;
    switch (value.type()) {
        case json::value_t::boolean:
            write_bool(out, value.get<bool>());
            break;
        case json::value_t::number_integer:
            write_i64(out, value.get<std::int64_t>());
            break;
        case json::value_t::number_unsigned:
            write_u64(out, value.get<std::uint64_t>());
            break;
        case json::value_t::number_float:
            write_f64(out, value.get<double>());
            break;
        case json::value_t::string:
            write_string(out, value.get_ref<const std::string&>());
            break;
        default:  // null, discarded, binary
            out += "null";
            break;
    }
}

}  // namespace

// Without recursion: a parsed answer from outside may nest as deep as its size allows.
void write_value(std::string& out, const nlohmann::json& value) {
    using nlohmann::json;
    struct Open {
        json::const_iterator next;
        json::const_iterator end;
        bool object;
        bool first;
    };
    // Each Open holds the remaining iterator range of one container; pending is the value to write
    // next, or null.
    std::vector<Open> open;
    const json* pending = &value;
    for (;;) {
        if (pending) {
            const json& v = *pending;
            pending = nullptr;
            if (v.is_object() || v.is_array()) {
                out += v.is_object() ? '{' : '[';
                open.push_back({v.cbegin(), v.cend(), v.is_object(), true});
            } else {
                write_scalar(out, v);
            }
        }
        if (open.empty()) return;
        Open& top = open.back();
        // An exhausted container is closed and popped, and the loop goes back to its parent
        // without writing anything new.
        if (top.next == top.end) {
            out += top.object ? '}' : ']';
            open.pop_back();
            continue;
        }
        if (!top.first) out += ',';
        top.first = false;
        if (top.object) {
            write_string(out, top.next.key());
            out += ':';
        }
        // The iterator moves on before the child is written. So when a nested child closes, its
        // parent resumes at the following member.
        pending = &*top.next;
        ++top.next;
    }
}

}  // namespace kestrova::json
