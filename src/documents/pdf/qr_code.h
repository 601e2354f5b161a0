#pragma once
// QR codes for the documents: encoding at error-correction level M and drawing as filled squares.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "documents/pdf/frame.h"

namespace kestrova::pdf {

struct QrCode {
    int width = 0;  // modules per side
    int version = 0;
    std::vector<bool> dark;  // row by row from the top, left to right
};

// The smallest code that holds `text`, version and mode chosen by the encoder.
std::optional<QrCode> qr_encode_auto(std::string_view text);

// Exactly version `version` from an ECI designator and the bytes as 8-bit data; nothing when the
// data does not fit that version.
std::optional<QrCode> qr_encode_eci(std::string_view bytes, unsigned eci, int version);

// The code's dark modules as one filled shape in a square of `side` mm whose lower-left corner is
// (x, y); the square holds a quiet zone of two modules on every side.
void pdf_draw_qr(PdfFrame& frame, const QrCode& code, float x, float y, float side);

}  // namespace kestrova::pdf
