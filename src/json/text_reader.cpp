/*
 * Reads JSON text byte by byte, either building a whole parsed value or letting a caller walk
 * objects and arrays one entry at a time. A TextReader keeps the text, a position and a stack of
 * open brackets. begin_object or begin_array pushes an entry once the caller has peeked the
 * bracket; next_member or next_element then advance until the closing bracket pops it. Between
 * those calls the caller must consume exactly one value with value() or skip(), and value() drives
 * the same calls recursively. at_position adds the line and column at which reading stopped to an
 * error text.
 */
#include "json/text_reader.h"

#include <charconv>
#include <system_error>

#include "json/utf8.h"

namespace kestrova::json {

namespace {

bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

// Returns the value of one hexadecimal digit in either case, or -1 for any other character.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Encodes a code point as one to four UTF-8 bytes. For example, U+00E9 takes the two-byte branch
// and becomes 0xC3 0xA9.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Whether a floating-point literal that does not fit a double is too large (rather than too
// small, which reads as zero): the power of ten of its first significant digit decides.
bool overflows(std::string_view literal) {
    std::size_t i = literal[0] == '-' ? 1 : 0;
    bool seen_digit = false;
    bool after_point = false;
    long long zeros_after_point = 0;
    long long whole_digits = 0;
    for (; i < literal.size() && literal[i] != 'e' && literal[i] != 'E'; ++i) {
        const char c = literal[i];
        if (c == '.') {
            after_point = true;
        } else if (!after_point) {
            // Leading zeros of the whole part are not counted, so "007.5" has one whole digit.
            if (seen_digit || c != '0') {
                ++whole_digits;
                seen_digit = true;
            }
        } else if (!seen_digit) {
            // Zeros right after the point are counted until the first significant digit, so
            // "0.0003" has three.
            if (c == '0')
                ++zeros_after_point;
            else
                seen_digit = true;
        }
    }
    // This is the power of ten of the first significant digit: "123.4" gives 2 and "0.0003" gives
    // -4. Adding the exponent, "123.4e306" reaches 308 and is too large, while "0.0003e-400"
    // reaches -404 and is too small.
    const long long magnitude = whole_digits > 0 ? whole_digits - 1 : -(zeros_after_point + 1);
    long long exponent = 0;
    if (i < literal.size()) {
        std::string_view e = literal.substr(i + 1);
        const bool negative = !e.empty() && e[0] == '-';
        if (!e.empty() && (e[0] == '-' || e[0] == '+')) e.remove_prefix(1);
        for (char c : e) {
            exponent = exponent * 10 + (c - '0');
            if (exponent > 100000) break;  // far beyond either limit already
        }
        if (negative) exponent = -exponent;
    }
    return magnitude + exponent >= 0;
}

}  // namespace

// Counts the newlines before the offset for the line, and the characters since the last newline
// for the column, adding both to TextPosition's starting values. In "a\nxé!" at offset 5 this adds
// one line and two columns, because the second byte of é is not counted. Offsets past the end are
// clamped.
TextPosition text_position(std::string_view text, std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    TextPosition p;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++p.line;
            line_start = i + 1;
        }
    }
    for (std::size_t i = line_start; i < offset; ++i) {
        // Continuation bytes belong to the character before them.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++p.column;
    }
    return p;
}

std::string TextReader::at_position(std::string_view message) const {
    const TextPosition p = text_position(text_, pos_);
    std::string out(message);
    out += " at line ";
    out += std::to_string(p.line);
    out += " column ";
    out += std::to_string(p.column);
    return out;
}

// Steps over the offending character first, so the position that at_position reports counts it.
// EOF errors use fail directly and leave the position where it is.
std::unexpected<std::string> TextReader::unexpected(std::string text) {
    if (pos_ < text_.size()) ++pos_;
    return fail(std::move(text));
}

void TextReader::skip_white_space() {
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
        ++pos_;
    }
}

// Skips white space and answers the byte there as 0 to 255, or -1 at the end of the text. The
// position is left on that byte.
int TextReader::peek() {
    skip_white_space();
    return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1;
}

// Expects peek to have put the position on the bracket. Refuses to nest deeper than max_depth open
// brackets, which bounds both the stack and the recursion of value().
Result<void> TextReader::open(bool object) {
    if (open_.size() >= max_depth) return unexpected("recursion limit exceeded");
    ++pos_;  // the bracket the caller peeked
    open_.push_back({object, true});
    return ok();
}

Result<void> TextReader::begin_object() {
    return open(true);
}
Result<void> TextReader::begin_array() {
    return open(false);
}

// Answers false after consuming the closing brace. Otherwise it answers true with the key read and
// the colon consumed, leaving the position at the member's value. Once top.first is cleared, a
// comma must come before each member, and a comma followed directly by the brace is refused as a
// trailing comma.
Result<bool> TextReader::next_member(std::string& key) {
    Open& top = open_.back();
    int c = peek();
    if (c == -1) return fail("EOF while parsing an object");
    if (c == '}') {
        ++pos_;
        open_.pop_back();
        return false;
    }
    if (!top.first) {
        if (c != ',') return unexpected("expected `,` or `}`");
        ++pos_;
        c = peek();
        if (c == -1) return fail("EOF while parsing a value");
        if (c == '}') return unexpected("trailing comma");
    }
    top.first = false;
    if (c != '"') return unexpected("key must be a string");
    auto k = string();
    if (!k) return fail(std::move(k.error()));
    key = std::move(*k);
    c = peek();
    if (c == -1) return fail("EOF while parsing an object");
    if (c != ':') return unexpected("expected `:`");
    ++pos_;
    return true;
}

// Follows the same protocol as next_member, without keys. A true answer leaves the position at the
// next element.
Result<bool> TextReader::next_element() {
    Open& top = open_.back();
    int c = peek();
    if (c == -1) return fail("EOF while parsing a list");
    if (c == ']') {
        ++pos_;
        open_.pop_back();
        return false;
    }
    if (!top.first) {
        if (c != ',') return unexpected("expected `,` or `]`");
        ++pos_;
        c = peek();
        if (c == -1) return fail("EOF while parsing a value");
        if (c == ']') return unexpected("trailing comma");
    }
    top.first = false;
    return true;
}

// Builds a whole value, recursing for members and elements. next_member or next_element consumes
// the closing bracket and pops the stack entry that begin_object or begin_array pushed.
Result<Json> TextReader::value() {
    const int c = peek();
    switch (c) {
        case -1:
            return fail("EOF while parsing a value");
        case '{': {
            if (auto r = begin_object(); !r) return fail(std::move(r.error()));
            Json obj = Json::object();
            std::string key;
            for (;;) {
                auto more = next_member(key);
                if (!more) return fail(std::move(more.error()));
                if (!*more) return obj;
                auto v = value();
                if (!v) return fail(std::move(v.error()));
                obj[key] = std::move(*v);  // a repeated key: the last one wins
            }
        }
        case '[': {
            if (auto r = begin_array(); !r) return fail(std::move(r.error()));
            Json arr = Json::array();
            for (;;) {
                auto more = next_element();
                if (!more) return fail(std::move(more.error()));
                if (!*more) return arr;
                auto v = value();
                if (!v) return fail(std::move(v.error()));
                arr.push_back(std::move(*v));
            }
        }
        case '"': {
            auto s = string();
            if (!s) return fail(std::move(s.error()));
            return Json(std::move(*s));
        }
        case 't':
        case 'f':
        case 'n':
            return literal();
        default:
            // A value may start with a minus sign or a digit here; anything else, such as '+' or
            // '.', is not a value.
            if (c == '-' || is_digit(c)) return number();
            return unexpected("expected value");
    }
}

// The value is fully parsed and then dropped, so a skipped value is still checked for syntax.
Result<void> TextReader::skip() {
    auto v = value();
    if (!v) return fail(std::move(v.error()));
    return ok();
}

Result<void> TextReader::finish() {
    if (peek() != -1) return unexpected("trailing characters");
    return ok();
}

// Called with the position on t, f or n. For a wrong letter, the position reported is just after
// that letter, so "nulx" points past x. Text that ends inside the word, as in "nul", is reported
// as EOF at the end.
Result<Json> TextReader::literal() {
    static constexpr std::string_view words[] = {"true", "false", "null"};
    for (std::string_view w : words) {
        if (text_[pos_] != w[0]) continue;
        for (std::size_t i = 1; i < w.size(); ++i) {
            if (pos_ + i >= text_.size()) {
                pos_ = text_.size();
                return fail("EOF while parsing a value");
            }
            if (text_[pos_ + i] != w[i]) {
                pos_ += i;
                return unexpected("expected value");
            }
        }
        pos_ += w.size();
        if (w == "true") return Json(true);
        if (w == "false") return Json(false);
        return Json(nullptr);
    }
    return unexpected("expected value");
}

// An optional minus is followed by a single zero or a run of digits, then an optional fraction and
// exponent. Each of these needs at least one digit, so "1." and "1e" fail.
Result<Json> TextReader::number() {
    const std::size_t start = pos_;
    const bool negative = text_[pos_] == '-';
    if (negative) ++pos_;
    auto at = [&]() { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; };
    auto digits_here = [&]() {
        if (at() == -1) return Result<void>(fail("EOF while parsing a value"));
        if (!is_digit(at())) return Result<void>(unexpected("invalid number"));
        while (is_digit(at())) ++pos_;
        return ok();
    };
    if (at() == '0') {
        ++pos_;  // no further digits may follow a leading zero; what does is the next token
    } else if (auto r = digits_here(); !r) {
        return fail(std::move(r.error()));
    }
    bool integral = true;
    if (at() == '.') {
        integral = false;
        ++pos_;
        if (auto r = digits_here(); !r) return fail(std::move(r.error()));
    }
    if (at() == 'e' || at() == 'E') {
        integral = false;
        ++pos_;
        if (at() == '+' || at() == '-') ++pos_;
        if (auto r = digits_here(); !r) return fail(std::move(r.error()));
    }
    const std::string_view lit = text_.substr(start, pos_ - start);
    const char* first = lit.data();
    const char* last = lit.data() + lit.size();

    // Negative literals become int64 and others uint64. One that fits neither, such as
    // "18446744073709551616", falls through and is read as a double.
    if (integral) {
        if (lit == "-0") return Json(-0.0);  // negative zero only exists as a floating-point number
        if (negative) {
            std::int64_t v = 0;
            if (auto [p, ec] = std::from_chars(first, last, v); ec == std::errc{} && p == last)
                return Json(v);
        } else {
            std::uint64_t v = 0;
            if (auto [p, ec] = std::from_chars(first, last, v); ec == std::errc{} && p == last)
                return Json(v);
        }
        // Too large for either integer form: a floating-point number, as for any other literal.
    }
    double d = 0;
    auto [p, ec] = std::from_chars(first, last, d);
    // from_chars reports out of range for both overflow and underflow, and overflows tells them
    // apart. So "1e400" fails, while "1e-400" reads as zero with the literal's sign.
    if (ec == std::errc::result_out_of_range) {
        if (overflows(lit)) return fail("number out of range");
        return Json(negative ? -0.0 : 0.0);
    }
    if (ec != std::errc{} || p != last) return fail("invalid number");
    return Json(d);
}

// Called with the position on the opening quote; it returns the decoded content and leaves the
// position after the closing quote. Raw bytes below 0x20 are refused. Bytes of 0x80 and above are
// copied unchanged in runs whose length utf8_sequence gives, and zero is refused.
Result<std::string> TextReader::string() {
    ++pos_;  // the opening quote
    std::string out;
    for (;;) {
        if (pos_ >= text_.size()) return fail("EOF while parsing a string");
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            ++pos_;
            return out;
        }
        if (c < 0x20)
            return unexpected("control character (\\u0000-\\u001F) found while parsing a string");
        if (c >= 0x80) {
            const std::size_t n = utf8_sequence(text_, pos_);
            if (n == 0) return unexpected("invalid UTF-8 in string");
            out.append(text_.substr(pos_, n));
            pos_ += n;
            continue;
        }
        if (c != '\\') {
            out += static_cast<char>(c);
            ++pos_;
            continue;
        }
        ++pos_;
        if (pos_ >= text_.size()) return fail("EOF while parsing a string");
        const char e = text_[pos_++];
        switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                // Reads exactly four hex digits into one code unit, failing at EOF or on a
                // character that is not hex.
                auto hex4 = [&]() -> Result<std::uint32_t> {
                    std::uint32_t v = 0;
                    for (int i = 0; i < 4; ++i) {
                        if (pos_ >= text_.size()) return fail("EOF while parsing a string");
                        const int d = hex_digit(text_[pos_]);
                        if (d < 0) return unexpected("invalid escape");
                        v = v * 16 + static_cast<std::uint32_t>(d);
                        ++pos_;
                    }
                    return v;
                };
                auto cp = hex4();
                if (!cp) return fail(std::move(cp.error()));
                if (*cp >= 0xDC00 && *cp <= 0xDFFF) return fail("lone surrogate in hex escape");
                if (*cp >= 0xD800 && *cp <= 0xDBFF) {
                    if (text_.substr(pos_, 2) != "\\u") return fail("lone surrogate in hex escape");
                    pos_ += 2;
                    auto low = hex4();
                    if (!low) return fail(std::move(low.error()));
                    if (*low < 0xDC00 || *low > 0xDFFF) return fail("lone surrogate in hex escape");
                    *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
                }
                append_utf8(out, *cp);
                break;
            }
            default:
                return fail("invalid escape");
        }
    }
}

// Parses one complete value. Any failure, including trailing characters, carries the line and
// column at which reading stopped.
Result<Json> parse_text(std::string_view text) {
    TextReader r(text);
    auto v = r.value();
    if (!v) return fail(r.at_position(v.error()));
    if (auto end = r.finish(); !end) return fail(r.at_position(end.error()));
    return v;
}

}  // namespace kestrova::json
