#pragma once
// The UI language, the English-to-Slovenian table and its lookup, and number text.
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace kestrova {

// 1 = Slovenian, 0 = English; any thread reads and writes it without a lock.
extern std::atomic<std::uint8_t> ui_language;

// "sl", "si" or "slv" after trimming Unicode white space, ASCII letters in any case.
bool is_slovenian(std::string_view code);
// Sets ui_language from a language setting.
void set_ui_language(std::string_view code);

struct Translation {
    std::string_view en;
    std::string_view sl;
};
// The built-in table, in its fixed order.
std::span<const Translation> translation_table();
// The entries that the start-up reply's "translations" object carries: the whole table while
// ui_language is 1 (read once), else none. Walks the table itself, never the lookup map.
std::span<const Translation> translations_for_page();
// Texts beyond the product's list (added_texts.cpp), looked up and sent to the page the same way.
std::span<const Translation> added_translations();

// The Slovenian text of `text` while ui_language is 1, else `text` itself (a view, never a copy).
std::string_view tr(std::string_view text);
std::string_view tr(std::string&&) = delete;  // the result would dangle
// A literal or other C string: without this, tr("Cash") would be ambiguous between the two above.
inline std::string_view tr(const char* text) {
    return tr(std::string_view(text));
}
// Whether the lookup map exists yet (it is built by the first lookup made in Slovenian).
bool translation_map_built();

// One argument of tr_fmt, rendered as its ordinary text.
struct FmtArg {
    std::string text;
    FmtArg(std::string_view s) : text(s) {}
    FmtArg(const std::string& s) : text(s) {}
    FmtArg(const char* s) : text(s) {}
    template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
        FmtArg(I v)
        : text(std::to_string(v)) {}
};
// tr, then "{i}" replaced by argument i in one pass per argument.
std::string tr_fmt(std::string_view text, std::initializer_list<FmtArg> args);

// Money in cents: "1,234.56" / "1.234,56".
std::string format_money(std::int64_t cents);
// A quantity or rate: "3", "2.5" / "2,5", "NaN", "inf".
std::string format_qty(double value);
// Plain decimal digits with "-" when negative, no grouping.
std::string u64_to_decimal(std::int64_t value);

}  // namespace kestrova
