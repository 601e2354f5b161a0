/*
 * Builds PDF pages with libharu, drawing in millimetres measured from the page's bottom edge.
 * pdf_new_frame creates the document, the first page and four standard fonts. Callers then lower
 * the PdfFrame's y cursor item by item, calling pdf_ensure_room first so that a full page is
 * closed and a new one opened at top_y. Each page's content sits in its own optional-content
 * group, opened by add_page and closed by pdf_ensure_room or pdf_bytes. pdf_bytes or pdf_save ends
 * the frame by clearing its page, after which text, fill and image calls draw nothing.
 */
#include "documents/pdf/frame.h"

#include <hpdf_objects.h>
#include <hpdf_pages.h>

#include <cstdio>
#include <ctime>
#include <fstream>

#include "documents/pdf/pdf_text.h"
#include "i18n/i18n.h"
#include "i18n/white_space.h"
#include "platform/files.h"

namespace kestrova::pdf {

namespace {

// Resource name that each page registers its group under and that the BDC operator refers to; both
// uses must match.
constexpr std::string_view kLayerProperty = "KL";
// Largest accepted logo width or height in pixels; with the 14-byte header it also caps the file
// size load_logo will read.
constexpr std::uint32_t kMaxLogoSide = 2000;
constexpr std::size_t kLogoHeader = 14;

std::string writer_error(HPDF_Doc doc) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "PDF writer error 0x%04X (detail %u)",
                  static_cast<unsigned>(HPDF_GetError(doc)),
                  static_cast<unsigned>(HPDF_GetErrorDetail(doc)));
    return buf;
}

// Reaches into libharu's page attributes for the raw content stream, so that operators the page
// API has no call for can be written.
HPDF_Stream page_stream(HPDF_Page page) {
    return static_cast<HPDF_PageAttr>(page->attr)->stream;
}

// libharu has no layer API; its object layer builds one optional-content group per page, listed
// in the catalog, and the page's whole content is marked with it.
void open_layer(PdfFrame& frame, std::string_view name) {
    HPDF_Doc doc = frame.document.get();
    HPDF_Dict ocg = HPDF_Dict_New(doc->mmgr);
    if (!ocg || HPDF_Xref_Add(doc->xref, ocg) != HPDF_OK)
        return;  // the error stays in the document
    HPDF_Dict_AddName(ocg, "Type", "OCG");
    const std::string n(name);
    HPDF_Dict_Add(ocg, "Name", HPDF_String_New(doc->mmgr, n.c_str(), nullptr));
    // The catalog's OCProperties, with its OCGs list and default Order, is built once, on the
    // first page; later pages only append their group to the two arrays the frame keeps.
    if (!frame.layer_list) {
        HPDF_Dict properties = HPDF_Dict_New(doc->mmgr);
        HPDF_Dict config = HPDF_Dict_New(doc->mmgr);
        frame.layer_list = HPDF_Array_New(doc->mmgr);
        frame.layer_order = HPDF_Array_New(doc->mmgr);
        HPDF_Dict_Add(properties, "OCGs", frame.layer_list);
        HPDF_Dict_Add(config, "Order", frame.layer_order);
        HPDF_Dict_Add(properties, "D", config);
        HPDF_Dict_Add(doc->catalog, "OCProperties", properties);
    }
    HPDF_Array_Add(frame.layer_list, ocg);
    HPDF_Array_Add(frame.layer_order, ocg);
    HPDF_Page page = frame.layer;
    // The page's Resources get a Properties entry mapping the fixed name to this page's group, so
    // each page resolves the same name to its own group.
    auto resources = static_cast<HPDF_Dict>(HPDF_Dict_GetItem(page, "Resources", HPDF_OCLASS_DICT));
    if (!resources) {
        resources = HPDF_Dict_New(doc->mmgr);
        HPDF_Dict_Add(page, "Resources", resources);
    }
    HPDF_Dict props = HPDF_Dict_New(doc->mmgr);
    HPDF_Dict_Add(props, std::string(kLayerProperty).c_str(), ocg);
    HPDF_Dict_Add(resources, "Properties", props);
    // Marks the start of the page's content as belonging to the group; everything drawn until
    // close_layer writes EMC falls inside it.
    HPDF_Stream_WriteStr(page_stream(page),
                         ("/OC /" + std::string(kLayerProperty) + " BDC\n").c_str());
}

void close_layer(PdfFrame& frame) {
    if (frame.layer) HPDF_Stream_WriteStr(page_stream(frame.layer), "EMC\n");
}

// Sizes the new page from millimetres and names its layer after page_count, so callers bump
// page_count before calling; on failure layer stays null.
void add_page(PdfFrame& frame) {
    frame.layer = HPDF_AddPage(frame.document.get());
    if (!frame.layer) return;
    HPDF_Page_SetWidth(frame.layer, frame.page_width * kPtPerMm);
    HPDF_Page_SetHeight(frame.layer, frame.page_height * kPtPerMm);
    open_layer(frame, "Page " + std::to_string(frame.page_count));
}

// Reads four bytes little-endian: bytes 01 02 00 00 give 0x0201 = 513. The caller keeps at + 3
// inside the string.
std::uint32_t le32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

// On failure or an overlong result strftime returns 0, and the text is then empty.
std::string local_time_now(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[64];
    const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

}  // namespace

Result<PdfFrame> pdf_new_frame(std::string_view title, float page_width, float page_height,
                               float top_y) {
    PdfFrame frame;
    frame.document.reset(HPDF_New(nullptr, nullptr));
    if (!frame.document) return fail("PDF writer error: cannot create a document");
    HPDF_Doc doc = frame.document.get();
    doc->pdf_version = HPDF_VER_15;  // optional content (the page layers)
    // Only images are deflated: zlib's set-up per text stream cost more than the whole page, and
    // text pages stay small without it.
    HPDF_SetCompressionMode(doc, HPDF_COMP_IMAGE);
    HPDF_SetInfoAttr(doc, HPDF_INFO_TITLE, pdf_text(title).c_str());
    frame.page_width = page_width;
    frame.page_height = page_height;
    frame.top_y = top_y;
    frame.y = top_y;
    frame.page_count = 1;
    add_page(frame);
    frame.font_bold = HPDF_GetFont(doc, "Helvetica-Bold", "WinAnsiEncoding");
    frame.font_regular = HPDF_GetFont(doc, "Helvetica", "WinAnsiEncoding");
    frame.font_mono = HPDF_GetFont(doc, "Courier", "WinAnsiEncoding");
    frame.font_mono_bold = HPDF_GetFont(doc, "Courier-Bold", "WinAnsiEncoding");
    // Any failure so far, one recorded inside open_layer included, returns the writer's error text
    // instead of a half-built frame.
    if (!frame.layer || !frame.font_bold || !frame.font_regular || !frame.font_mono ||
        !frame.font_mono_bold || HPDF_GetError(doc) != HPDF_OK)
        return fail(writer_error(doc));
    return frame;
}

Result<PdfFrame> pdf_new_a4_document(std::string_view title, std::string_view subtitle,
                                     const Settings& settings,
                                     const std::filesystem::path& data_folder) {
    auto made = pdf_new_frame(title, 210.0f, 297.0f, 278.0f);
    if (!made) return made;
    PdfFrame& f = *made;
    if (auto logo = load_logo(data_folder)) {
        // The logo fits an 18 mm box whose right edge is at 190 mm: wide or square logos start at
        // 172, tall ones shift right, e.g. 100×200 px is drawn 9 mm wide from 181.
        const float x = logo->width >= logo->height
                            ? 172.0f
                            : 190.0f - 18.0f * static_cast<float>(logo->width) /
                                           static_cast<float>(logo->height);
        // The top sits at 284 mm, above the first text line, and the cursor is not moved for the
        // logo, so its returned height goes unused.
        pdf_place_image(f, *logo, x, 284.0f, 18.0f);
    }
    // Each line below follows the same steps: ensure room for its height, draw at the cursor, then
    // lower the cursor by that height.
    pdf_ensure_room(f, 5.0f);
    pdf_draw_text(f, f.font_bold, 12.0f, 18.0f, f.y, settings.shop_name);
    f.y -= 5.0f;
    const std::string_view tax = trim_white_space(settings.tax_number);
    if (!tax.empty()) {
        pdf_ensure_room(f, 5.0f);
        pdf_draw_text(f, f.font_regular, 9.0f, 18.0f, f.y, tr_fmt("Tax number: {0}", {tax}));
        f.y -= 5.0f;
    }
    f.y -= 4.0f;
    pdf_ensure_room(f, 7.0f);
    pdf_draw_text(f, f.font_bold, 18.0f, 18.0f, f.y, title);
    f.y -= 7.0f;
    pdf_ensure_room(f, 5.0f);
    pdf_draw_text(f, f.font_regular, 10.0f, 18.0f, f.y, subtitle);
    f.y -= 5.0f;
    pdf_ensure_room(f, 8.0f);
    pdf_draw_text(f, f.font_regular, 8.0f, 18.0f, f.y,
                  tr_fmt("Printed: {0}", {local_time_now("%Y-%m-%d %H:%M")}));
    f.y -= 8.0f;
    return made;
}

void pdf_ensure_room(PdfFrame& frame, float needed) {
    // A new page starts only when y - needed falls below kBottomMm; landing exactly on it still
    // fits.
    if (!(frame.y - needed < kBottomMm)) return;
    // The old page's group is closed before add_page opens the next, and page_count is bumped
    // first so the new group is named after the new page.
    close_layer(frame);
    frame.page_count += 1;
    add_page(frame);
    frame.y = frame.top_y;
}

void pdf_draw_text(PdfFrame& frame, HPDF_Font font, float size, float x, float y,
                   std::string_view text) {
    // Text is converted by pdf_text for the WinAnsi fonts; an empty result draws nothing, so no
    // empty text object is written.
    const std::string ascii = pdf_text(text);
    if (ascii.empty() || !frame.layer) return;
    HPDF_Page page = frame.layer;
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, font, size);
    HPDF_Page_TextOut(page, x * kPtPerMm, y * kPtPerMm, ascii.c_str());
    HPDF_Page_EndText(page);
}

void pdf_set_fill(PdfFrame& frame, float r, float g, float b) {
    if (frame.layer) HPDF_Page_SetRGBFill(frame.layer, r, g, b);
}

void pdf_fill_polygon(PdfFrame& frame, std::span<const PdfQuad> rings) {
    if (rings.empty() || !frame.layer) return;
    HPDF_Page page = frame.layer;
    for (const PdfQuad& q : rings) {
        // A rectangle from its lower-left corner, counter-clockwise, is exactly what "re" draws.
        if (q[1].y == q[0].y && q[2].x == q[1].x && q[3].y == q[2].y && q[3].x == q[0].x &&
            q[1].x > q[0].x && q[2].y > q[1].y) {
            HPDF_Page_Rectangle(page, q[0].x * kPtPerMm, q[0].y * kPtPerMm,
                                (q[1].x - q[0].x) * kPtPerMm, (q[2].y - q[1].y) * kPtPerMm);
            continue;
        }
        HPDF_Page_MoveTo(page, q[0].x * kPtPerMm, q[0].y * kPtPerMm);
        for (std::size_t i = 1; i < q.size(); ++i)
            HPDF_Page_LineTo(page, q[i].x * kPtPerMm, q[i].y * kPtPerMm);
        HPDF_Page_ClosePath(page);
    }
    // One fill for all rings, so they form a single path, filled under the nonzero winding rule
    // with the colour last set by pdf_set_fill.
    HPDF_Page_Fill(page);
}

std::optional<LogoImage> load_logo(const std::filesystem::path& data_folder) {
    const std::filesystem::path path = data_folder / "logo.rgb";
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // The largest valid file; anything longer is malformed, so it is never read into memory.
    constexpr std::uintmax_t kMaxSize =
        kLogoHeader + std::uintmax_t{kMaxLogoSide} * kMaxLogoSide * 3;
    // A missing file, an unreadable size, a size below the header or one above the cap all return
    // no logo without reading.
    if (ec || size < kLogoHeader || size > kMaxSize) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.gcount() != static_cast<std::streamsize>(bytes.size())) return std::nullopt;
    // Header layout: tag "KLOGO1" in bytes 0–5, width at 6 and height at 10 as little-endian
    // 32-bit values, then the RGB pixels.
    if (bytes.compare(0, 6, "KLOGO1") != 0) return std::nullopt;
    const std::uint32_t w = le32(bytes, 6);
    const std::uint32_t h = le32(bytes, 10);
    if (w < 1 || w > kMaxLogoSide || h < 1 || h > kMaxLogoSide) return std::nullopt;
    // The pixel data must be exactly width × height × 3 bytes; e.g. a 2×3 logo needs 18 bytes,
    // which makes a 32-byte file.
    if (bytes.size() - kLogoHeader != std::uint64_t{w} * h * 3) return std::nullopt;
    LogoImage logo;
    logo.width = w;
    logo.height = h;
    logo.rgb.assign(bytes.begin() + kLogoHeader, bytes.end());
    return logo;
}

float pdf_place_image(PdfFrame& frame, const LogoImage& logo, float x, float top, float size) {
    const auto w = static_cast<float>(logo.width);
    const auto h = static_cast<float>(logo.height);
    // The resolution is chosen so the longer side spans exactly size mm; e.g. 400×200 px in 18 mm
    // gives about 564 dpi and draws 18 × 9 mm.
    const float dpi = std::max(w, h) * kMmPerInch / size;
    const float drawn_w = w * kMmPerInch / dpi;
    const float drawn_h = h * kMmPerInch / dpi;
    HPDF_Image image = HPDF_LoadRawImageFromMem(frame.document.get(), logo.rgb.data(), logo.width,
                                                logo.height, HPDF_CS_DEVICE_RGB, 8);
    if (image && frame.layer) {
        HPDF_Dict_AddBoolean(image, "Interpolate", HPDF_TRUE);
        // libharu places images by their lower-left corner, so the top is lowered by the drawn
        // height.
        HPDF_Page_DrawImage(frame.layer, image, x * kPtPerMm, (top - drawn_h) * kPtPerMm,
                            drawn_w * kPtPerMm, drawn_h * kPtPerMm);
    }
    return drawn_h;
}

Result<std::string> pdf_bytes(PdfFrame& frame) {
    HPDF_Doc doc = frame.document.get();
    // Ends the last page's group before saving; clearing frame.layer afterwards keeps a second
    // call from writing another EMC.
    close_layer(frame);
    frame.layer = nullptr;  // nothing more is drawn on a closed document
    if (HPDF_GetError(doc) != HPDF_OK || HPDF_SaveToStream(doc) != HPDF_OK)
        return fail(writer_error(doc));
    // The saved document sits in libharu's memory stream; its full size is read out in one call,
    // and a short read counts as failure.
    std::string bytes(HPDF_GetStreamSize(doc), '\0');
    HPDF_UINT32 got = static_cast<HPDF_UINT32>(bytes.size());
    const HPDF_STATUS st =
        HPDF_ReadFromStream(doc, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &got);
    if ((st != HPDF_OK && st != HPDF_STREAM_EOF) || got != bytes.size())
        return fail(writer_error(doc));
    return bytes;
}

Result<std::filesystem::path> pdf_save(PdfFrame& frame, const std::filesystem::path& folder,
                                       std::string_view file_name) {
    auto bytes = pdf_bytes(frame);
    if (!bytes) return std::unexpected(bytes.error());
    const std::filesystem::path path = folder / std::filesystem::path(std::string(file_name));
    if (auto w = platform::write_file_atomic(path, *bytes); !w) return std::unexpected(w.error());
    return path;
}

}  // namespace kestrova::pdf
