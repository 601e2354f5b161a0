#pragma once
// The drawing frame every PDF document of the shop is made with: millimetre geometry from the
// bottom-left corner, a cursor moving down the page, the automatic page break at 20 mm, the four
// standard fonts, one named layer per page, the shop logo, and saving.
#include <hpdf.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/result.h"
#include "models/settings.h"

namespace kestrova::pdf {

inline constexpr float kPtPerMm = 2.834646f;
inline constexpr float kMmPerPt = 0.3528f;
inline constexpr float kMmPerInch = 25.4f;
// Nothing is drawn below this line of any page.
inline constexpr float kBottomMm = 20.0f;

struct DocFree {
    void operator()(HPDF_Doc doc) const { HPDF_Free(doc); }
};

// The drawing context of one document; lives for one call of a document writer.
struct PdfFrame {
    std::unique_ptr<HPDF_Doc_Rec, DocFree> document;
    HPDF_Page layer = nullptr;  // the current (always the last) page
    HPDF_Font font_bold = nullptr;
    HPDF_Font font_regular = nullptr;
    HPDF_Font font_mono = nullptr;
    HPDF_Font font_mono_bold = nullptr;
    std::uint32_t page_count = 1;
    float y = 278.0f;  // where the next line goes, in mm
    float page_width = 210.0f;
    float page_height = 297.0f;
    float top_y = 278.0f;             // the cursor on a fresh page
    HPDF_Array layer_list = nullptr;  // the document's layers, for the viewer's layer panel
    HPDF_Array layer_order = nullptr;
};

// The shop logo: RGB bytes, rows from the top down.
struct LogoImage {
    std::vector<std::uint8_t> rgb;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct PdfPoint {
    float x = 0;
    float y = 0;
};
using PdfQuad = std::array<PdfPoint, 4>;

// A document with `title` as its only metadata, one page of the given size whose layer is
// "Page 1", and the fonts Helvetica-Bold, Helvetica, Courier and Courier-Bold; the cursor at top_y.
Result<PdfFrame> pdf_new_frame(std::string_view title, float page_width, float page_height,
                               float top_y);

// A portrait A4 document with the standard header (logo at the right, shop name, tax number,
// title, subtitle, print time); the cursor stands below the header.
Result<PdfFrame> pdf_new_a4_document(std::string_view title, std::string_view subtitle,
                                     const Settings& settings,
                                     const std::filesystem::path& data_folder);

// Starts a new page (its layer "Page N") when a line of `needed` mm would reach below 20 mm.
void pdf_ensure_room(PdfFrame& frame, float needed);

// `text`, converted with pdf_text, at (x, y) mm in `font` of `size` points.
void pdf_draw_text(PdfFrame& frame, HPDF_Font font, float size, float x, float y,
                   std::string_view text);

void pdf_set_fill(PdfFrame& frame, float r, float g, float b);

// One filled shape (non-zero winding) of closed four-cornered rings, in the current fill colour.
void pdf_fill_polygon(PdfFrame& frame, std::span<const PdfQuad> rings);

// logo.rgb of the data folder, or nothing when it is missing or malformed.
std::optional<LogoImage> load_logo(const std::filesystem::path& data_folder);

// The logo with its longer side `size` mm, left edge at x and top edge at top (mm); returns the
// height it takes in mm.
float pdf_place_image(PdfFrame& frame, const LogoImage& logo, float x, float top, float size);

// The finished document as bytes; fails with the PDF writer's error when any drawing step failed.
Result<std::string> pdf_bytes(PdfFrame& frame);

// The finished document written as `folder`/`file_name` (replacing a file of that name only
// once the new one is complete); the full path of the file.
Result<std::filesystem::path> pdf_save(PdfFrame& frame, const std::filesystem::path& folder,
                                       std::string_view file_name);

}  // namespace kestrova::pdf
