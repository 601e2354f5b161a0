/*
 * Turns text or raw bytes into a QR module grid with libqrencode and draws that grid as black
 * squares on a PDF frame. Both encoders hold libqrencode's objects in unique_ptr with deleters
 * that call its free functions, so every early return releases them. On success, take copies the
 * code into a QrCode that owns its modules, and pdf_draw_qr reads only that copy.
 */
#include "documents/pdf/qr_code.h"

#include <qrencode.h>

#include <memory>
#include <string>

namespace kestrova::pdf {

namespace {

struct CodeFree {
    void operator()(QRcode* c) const { QRcode_free(c); }
};
struct InputFree {
    void operator()(QRinput* in) const { QRinput_free(in); }
};

// Only bit 0 of each libqrencode byte marks a dark module, and the other bits are dropped. A width
// of 21 copies 441 flags, row by row.
QrCode take(const QRcode& c) {
    QrCode out;
    out.width = c.width;
    out.version = c.version;
    const std::size_t n = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.width);
    out.dark.resize(n);
    for (std::size_t i = 0; i < n; ++i) out.dark[i] = (c.data[i] & 1) != 0;
    return out;
}

}  // namespace

std::optional<QrCode> qr_encode_auto(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::unique_ptr<QRcode, CodeFree> code;
    if (text.find('\0') == std::string_view::npos) {
        const std::string s(text);
        // Version 0 lets the encoder choose the smallest version that fits. QR_MODE_8 is passed as
        // the mode hint, and the final 1 keeps letter case.
        code.reset(QRcode_encodeString(s.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
    } else {
        // A C string would end at the NUL; such data goes in whole as 8-bit bytes.
        code.reset(QRcode_encodeData(static_cast<int>(text.size()),
                                     reinterpret_cast<const unsigned char*>(text.data()), 0,
                                     QR_ECLEVEL_M));
    }
    if (!code) return std::nullopt;
    return take(*code);
}

std::optional<QrCode> qr_encode_eci(std::string_view bytes, unsigned eci, int version) {
    std::unique_ptr<QRinput, InputFree> in(QRinput_new2(version, QR_ECLEVEL_M));
    // Empty input, input over 7089 bytes, or a failed QRinput_new2 gives no code, before anything
    // is appended.
    if (!in || bytes.empty() || bytes.size() > 7089) return std::nullopt;
    if (QRinput_appendECIheader(in.get(), eci) != 0) return std::nullopt;
    if (QRinput_append(in.get(), QR_MODE_8, static_cast<int>(bytes.size()),
                       reinterpret_cast<const unsigned char*>(bytes.data())) != 0)
        return std::nullopt;
    std::unique_ptr<QRcode, CodeFree> code(QRcode_encodeInput(in.get()));
    // The encoder raises the version instead of failing when the data does not fit.
    if (!code || code->version != version) return std::nullopt;
    return take(*code);
}

void pdf_draw_qr(PdfFrame& frame, const QrCode& code, float x, float y, float side) {
    // The side is divided into width + 4 equal modules, so two modules of quiet zone lie on each
    // side. With width 21 and side 25, m is 1, and module (0, 0) spans x + 2 to x + 3 across and
    // top - 3 to top - 2 down.
    const float m = side / static_cast<float>(code.width + 4);
    const float top = y + side;
    std::vector<PdfQuad> rings;
    rings.reserve(code.dark.size() / 2);
    for (int i = 0; i < code.width; ++i) {
        for (int j = 0; j < code.width; ++j) {
            if (!code.dark[static_cast<std::size_t>(i) * static_cast<std::size_t>(code.width) +
                           static_cast<std::size_t>(j)])
                continue;
            const float left = x + static_cast<float>(j + 2) * m;
            const float right = x + static_cast<float>(j + 3) * m;
            const float lower = top - static_cast<float>(i + 3) * m;
            const float upper = top - static_cast<float>(i + 2) * m;
            rings.push_back({PdfPoint{left, lower}, PdfPoint{right, lower}, PdfPoint{right, upper},
                             PdfPoint{left, upper}});
        }
    }
    // The fill colour is set once, and every square goes into one polygon fill.
    pdf_set_fill(frame, 0.0f, 0.0f, 0.0f);
    pdf_fill_polygon(frame, rings);
}

}  // namespace kestrova::pdf
