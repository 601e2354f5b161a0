#pragma once
// Mail jobs without the shared state: what a command decides under its lock (the output of a
// sale, the texts, the recipient, the attachment's bytes) and what the job's thread does with
// it. The commands that lock Core, queue the notices and start the threads sit above this.
//   auto start = plan_mail_send(settings, pdf_path, to, subject, body);   // under the lock
//   queue(start.notice);
//   if (start.job) spawn([job = std::move(*start.job)] { queue(run_mail_job(job)); });
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "documents/mail/transport.h"
#include "json/result.h"
#include "models/settings.h"

namespace kestrova::mail {

// What a completed sale or an issued invoice produces.
struct SaleOutput {
    enum class Kind { pos, pdf, email };
    Kind kind = Kind::pdf;
    std::string email;  // Kind::email: the checked address, trimmed

    bool operator==(const SaleOutput&) const = default;
};

// "pos"/"receipt" print, "email" mails to the checked address (else the translated "Enter a
// valid e-mail address"), anything else writes the PDF. `output` is compared exactly.
Result<SaleOutput> parse_sale_output(std::string_view output, std::string_view email);

// One message for the page (a toast): the text and whether it reports success.
struct MailNotice {
    std::string msg;
    bool ok = true;

    bool operator==(const MailNotice&) const = default;
};

// Everything a job's thread needs, owned by the job. The mail, attachment included, is read
// when the job starts, so a later write of the file never changes what is sent.
struct MailJob {
    MailConfig config;
    MailResult<OutgoingMail> mail;
    std::string success_text;      // translated and filled
    std::string failure_template;  // translated "E-mail failed: {0}", "{0}" not yet filled
};

// What starting a job gives: the one notice to queue now, and the job when mail is configured
// and the job should run.
struct MailStart {
    MailNotice notice;
    std::optional<MailJob> job;
};

// The mail with the file at `path` attached (its whole content, read now); the attachment's
// name is the path's last component. Fails with "reading {path}" and the system's reason.
MailResult<OutgoingMail> read_attachment(std::string_view to, std::string subject, std::string body,
                                         const std::filesystem::path& path);

// A report, write-off or goods received note PDF to `to` with the caller's subject and body.
MailStart plan_mail_send(const Settings& settings, const std::filesystem::path& path,
                         std::string_view to, std::string subject, std::string body);

// The PDF of a sale or invoice, with the invoice subject and body composed here.
MailStart plan_invoice_mail(const Settings& settings, std::string_view invoice_no,
                            std::int64_t total, const std::filesystem::path& path,
                            std::string_view to);

// The test e-mail of the settings screen, to the shop's own address: the reply-to address
// through the relay, the sender address through the shop's SMTP server. No job when mail is
// not configured or that address fails the check.
MailStart plan_test_mail(const Settings& settings);

// The job's thread: sends the mail and gives the notice of the outcome.
MailNotice run_mail_job(const MailJob& job);

}  // namespace kestrova::mail
