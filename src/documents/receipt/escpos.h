#pragma once
// The ESC/POS byte buffer of one receipt: text in the printer's character table (PC852 or
// plain ASCII), two-column lines, rules, word wrap and QR codes. Every control sequence a
// receipt may contain is named here; the layouts only choose their order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/settings.h"

namespace kestrova::receipt {

using Bytes = std::vector<std::uint8_t>;

struct ReceiptWriter {
    Bytes bytes;             // the receipt so far, starting with the initialisation
    std::size_t width = 32;  // characters per line: 48 on 80 mm paper, 32 on 58 mm
    bool pc852 = true;       // PC852 letters; false gives their ASCII fall-backs
};

// Control sequences, appended as they are with receipt_control.
namespace esc {
using Seq = std::span<const std::uint8_t>;
inline constexpr std::array<std::uint8_t, 2> initialise{0x1B, 0x40};
inline constexpr std::array<std::uint8_t, 3> code_table_pc852{0x1B, 0x74, 0x12};
inline constexpr std::array<std::uint8_t, 3> align_left{0x1B, 0x61, 0x00};
inline constexpr std::array<std::uint8_t, 3> align_centre{0x1B, 0x61, 0x01};
inline constexpr std::array<std::uint8_t, 3> bold_on{0x1B, 0x45, 0x01};
inline constexpr std::array<std::uint8_t, 3> bold_off{0x1B, 0x45, 0x00};
inline constexpr std::array<std::uint8_t, 3> size_normal{0x1D, 0x21, 0x00};
inline constexpr std::array<std::uint8_t, 3> double_height{0x1D, 0x21, 0x01};
inline constexpr std::array<std::uint8_t, 3> double_size{0x1D, 0x21, 0x11};
inline constexpr std::array<std::uint8_t, 3> reverse_on{0x1D, 0x42, 0x01};
inline constexpr std::array<std::uint8_t, 3> reverse_off{0x1D, 0x42, 0x00};
inline constexpr std::array<std::uint8_t, 4> cut{0x1D, 0x56, 0x42, 0x00};
}  // namespace esc

// The most data one QR store command can describe (its length field holds data + 3).
inline constexpr std::size_t receipt_qr_max_data = 65532;

// A fresh writer for the printer settings: initialise, then the PC852 table unless the code
// page is exactly "ascii"; 48 characters from 59 mm paper up, else 32.
ReceiptWriter receipt_init(const Settings& settings);

// Appends a control sequence unchanged.
void receipt_control(ReceiptWriter& w, esc::Seq seq);
// ESC d n: feeds n lines.
void receipt_feed(ReceiptWriter& w, std::uint8_t lines);

// The text in the writer's character table, then LF. Control characters other than LF (and
// DEL) print as "?", so text from data can never drive the printer (cut, drawer kick).
void receipt_write_line(ReceiptWriter& w, std::string_view text);
// `width` copies of one ASCII character.
void receipt_rule_line(ReceiptWriter& w, char c);
// Left text at the margin, right text ending at the right margin; the right text is never cut.
void receipt_two_columns(ReceiptWriter& w, std::string_view left, std::string_view right);
// The text word-wrapped to `width`, one line each.
void receipt_wrapped_text(ReceiptWriter& w, std::string_view text);
// Store and print a QR code (model 2, level M) of the data bytes as given. Data longer than
// receipt_qr_max_data cannot be described by the command and is left out.
void receipt_qr(ReceiptWriter& w, std::string_view data, std::uint8_t module_size);

// The lines of a text wrapped at white space to `width` characters; longer words are cut, and
// an empty or blank text gives one empty line.
std::vector<std::string> wrap_words(std::string_view text, std::size_t width);

// Number of Unicode characters (an invalid byte counts as one).
std::size_t char_count(std::string_view text);

}  // namespace kestrova::receipt
