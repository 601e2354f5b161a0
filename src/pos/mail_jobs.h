#pragma once
// Mail jobs: a finished PDF (or the test e-mail) sent on a thread of its own, its outcome
// queued as a toast. Started inside a command or output step with Core locked; the job locks
// Core once more, only to queue its toast and refresh.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/command_table.h"
#include "core/core.h"
#include "platform/shell.h"

namespace kestrova {

// E-mails a report, write-off or goods received note PDF. Queues exactly one toast ("Sending
// e-mail to {0}…", or why mail is not configured) and, when mail is configured, starts the job
// with the file's bytes as they are now. Never fails its caller, which refreshes afterwards.
void start_mail_send(Core& core, const CoreHandle& handle, const ShellHandle& app,
                     const std::filesystem::path& path, std::string_view to, std::string subject,
                     std::string body);

// E-mails the PDF of a stored sale or invoice with the invoice subject and body; otherwise as
// start_mail_send.
void start_invoice_mail(Core& core, const CoreHandle& handle, const ShellHandle& app,
                        const Sale& sale, const std::filesystem::path& path, std::string_view to);

// The settings screen's `smtp_test`.
void add_mail_commands(CommandTable& table);

}  // namespace kestrova
