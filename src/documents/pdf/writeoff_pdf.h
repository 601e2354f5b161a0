#pragma once
// The stock write-off on A4: the standard header with number, date and reason, the note, the
// numbered table of written-off items with quantities, purchase prices and values, the totals
// and two signature lines. Written into the data folder's `writeoff` folder as "WO-{number}.pdf".
#include <filesystem>
#include <span>

#include "documents/pdf/frame.h"
#include "json/result.h"
#include "models/documents.h"
#include "models/settings.h"

namespace kestrova::pdf {

// Writes the write-off as given (nothing is checked: no lines, negative quantities and unknown
// reasons are drawn as they are) and returns the file's full path. A number that is not a safe
// file name is refused and nothing is written.
Result<std::filesystem::path> render_writeoff_pdf(const WriteoffHeader& header,
                                                  std::span<const WriteoffLine> lines,
                                                  const Settings& settings,
                                                  const std::filesystem::path& data_folder);

// The drawn document, for callers that want the bytes (pdf_bytes) rather than a file.
Result<PdfFrame> draw_writeoff(const WriteoffHeader& header, std::span<const WriteoffLine> lines,
                               const Settings& settings, const std::filesystem::path& data_folder);

}  // namespace kestrova::pdf
