#pragma once
// The output of a stored sale: the receipt print, the PDF that every sale gets in `invoices`,
// the opened PDF or the e-mail. Called with Core locked; printing, opening and mail run on
// threads of their own and report by toasts.
#include <filesystem>
#include <string>

#include "core/core.h"
#include "json/result.h"
#include "platform/shell.h"

namespace kestrova {

// The sale's PDF in the data folder's `invoices` folder (is_copy as the sale has it).
Result<std::filesystem::path> write_sale_pdf(const Core& core, const Sale& sale);

// Opens a written PDF once Core is free: a job that opens the file, then queues "Saved to {0}
// but could not open: {1}" on failure and `then_msg` (when not empty) after it, and refreshes.
// Called with Core locked.
void open_sale_pdf(Core& core, const CoreHandle& handle, const ShellHandle& app,
                   std::filesystem::path path, std::string then_msg);

// Counts the output, starts the receipt print (receipt output), writes the PDF, then opens it or
// mails it. Every outcome is a queued toast; the caller refreshes afterwards.
void deliver_sale_output(Core& core, const CoreHandle& handle, const ShellHandle& app,
                         const Sale& sale, const SaleOutput& output);

}  // namespace kestrova
