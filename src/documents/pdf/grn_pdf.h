#pragma once
// The goods received note on A4 landscape: header block, the 17-column retail calculation table
// with its formula row and totals, and the two signature fields. Written into the data folder's
// `grn` folder as "GRN-{number}.pdf".
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "documents/pdf/frame.h"
#include "json/result.h"
#include "models/documents.h"

namespace kestrova::pdf {

// Writes the note into `folder` (created with its parents; the logo comes from its parent) and
// returns the file's full path. A number that is not a safe file name is refused and nothing is
// written. The header's texts are printed as given; the caller settles the supplier name.
Result<std::filesystem::path> render_grn_pdf(const GrnHeader& header,
                                             std::span<const GrnLine> lines,
                                             std::string_view shop_name,
                                             const std::filesystem::path& folder);

// The drawn document, for callers that want the bytes (pdf_bytes) rather than a file.
Result<PdfFrame> draw_grn(const GrnHeader& header, std::span<const GrnLine> lines,
                          std::string_view shop_name, const std::filesystem::path& data_folder);

}  // namespace kestrova::pdf
