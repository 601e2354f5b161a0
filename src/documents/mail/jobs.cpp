/*
 * Turns the user's choices and the settings into mail jobs. Each plan_* function checks the mail
 * configuration, composes the translated texts and reads the attachment. start_with then pairs the
 * notice to show now with a MailJob that owns everything the sending thread needs. run_mail_job is
 * the step that calls send_mail, and it turns the outcome into a notice. The file is read while
 * planning, so a read failure travels inside the job as an error and is reported by run_mail_job,
 * not at once.
 */
#include "documents/mail/jobs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "documents/mail/address.h"
#include "i18n/i18n.h"
#include "i18n/white_space.h"
#include "json/utf8.h"

namespace kestrova::mail {
namespace {

// Replaces every "{0}" in tmpl with value. Scanning resumes after each placeholder, so a "{0}"
// inside value is never expanded again. For example, "E-mail failed: {0}" with "timeout" gives
// "E-mail failed: timeout"; text without "{0}" comes back unchanged.
std::string fill_template(std::string_view tmpl, std::string_view value) {
    std::string out;
    std::size_t i = 0;
    while (true) {
        std::size_t at = tmpl.find("{0}", i);
        // On the last round at is npos and substr takes the rest of tmpl; before that it takes the
        // text up to the placeholder.
        out += tmpl.substr(i, at == std::string_view::npos ? std::string_view::npos : at - i);
        if (at == std::string_view::npos) return out;
        out += value;
        // Skips the three characters of "{0}".
        i = at + 3;
    }
}

// The text the standard library gives for an errno value, used as the cause of a read failure.
std::string system_reason(int err) {
    return std::generic_category().message(err);
}

// The size from fstat only reserves space. The loop reads until end of file, so a file that grows
// or shrinks meanwhile still yields exactly what was read.
Result<std::string> read_whole_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(system_reason(errno));
    std::string bytes;
    struct stat st {};
    // Only a regular file reports a meaningful size; anything else just grows the string as it is
    // read.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A read interrupted by a signal is retried instead of failing the mail.
            if (errno == EINTR) continue;
            // errno is saved before close, which may overwrite it.
            int err = errno;
            ::close(fd);
            return fail(system_reason(err));
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// A job for a configured mail, or only the configuration error as a failure notice.
MailStart start_with(const Settings& settings, std::string_view to, MailResult<OutgoingMail> mail,
                     std::string success_text) {
    // The configuration is looked up again here. Its failure yields only the error notice and no
    // job, while a failure of the mail itself is kept inside the job and reported when it runs.
    auto config = mail_config(settings);
    if (!config) return MailStart{MailNotice{config.error(), false}, std::nullopt};
    // The failure text is translated now, but its "{0}" is filled only by run_mail_job, with the
    // send error.
    return MailStart{MailNotice{tr_fmt("Sending e-mail to {0}\u2026", {to}), true},
                     MailJob{std::move(*config), std::move(mail), std::move(success_text),
                             std::string(tr("E-mail failed: {0}"))}};
}

}  // namespace

// Matching is exact and case-sensitive, so "POS" or "Email" fall through to the PDF case. Only the
// email choice reads `email`, and its trimmed form is both checked and stored.
Result<SaleOutput> parse_sale_output(std::string_view output, std::string_view email) {
    if (output == "pos" || output == "receipt") return SaleOutput{SaleOutput::Kind::pos, {}};
    if (output == "email") {
        std::string_view address = trim_white_space(email);
        // The specific reason from check_address is dropped; the user sees one translated message.
        if (!check_address(address)) return fail(std::string(tr("Enter a valid e-mail address")));
        return SaleOutput{SaleOutput::Kind::email, std::string(address)};
    }
    return SaleOutput{SaleOutput::Kind::pdf, {}};
}

MailResult<OutgoingMail> read_attachment(std::string_view to, std::string subject, std::string body,
                                         const std::filesystem::path& path) {
    auto bytes = read_whole_file(path);
    // The error names the path and keeps the system's reason as its cause.
    if (!bytes) return std::unexpected(MailError{"reading " + path.string(), {bytes.error()}});
    std::string name =
        path.has_filename() ? json::valid_utf8(path.filename().string()) : "invoice.pdf";
    return OutgoingMail{std::string(trim_white_space(to)), std::move(subject), std::move(body),
                        Attachment{std::move(name), std::move(*bytes)}};
}

MailStart plan_mail_send(const Settings& settings, const std::filesystem::path& path,
                         std::string_view to, std::string subject, std::string body) {
    // Checking the configuration before read_attachment avoids reading the file when no job could
    // be made.
    if (auto config = mail_config(settings); !config)
        return MailStart{MailNotice{config.error(), false}, {}};
    return start_with(settings, to, read_attachment(to, std::move(subject), std::move(body), path),
                      tr_fmt("Report e-mailed to {0}", {to}));
}

MailStart plan_invoice_mail(const Settings& settings, std::string_view invoice_no,
                            std::int64_t total, const std::filesystem::path& path,
                            std::string_view to) {
    if (auto config = mail_config(settings); !config)
        return MailStart{MailNotice{config.error(), false}, {}};
    // For example, "Invoice R-17 – Corner Shop", with the en dash kept untranslated between the
    // two parts.
    std::string subject = tr_fmt("Invoice {0}", {invoice_no}) + " \u2013 " + settings.shop_name;
    std::string body =
        tr_fmt("Hello,\n\nplease find attached invoice {0} ({1}).\n\nKind regards,\n{2}",
               {invoice_no, settings.currency_symbol + format_money(total), settings.shop_name});
    return start_with(settings, to, read_attachment(to, std::move(subject), std::move(body), path),
                      tr_fmt("Invoice e-mailed to {0}", {to}));
}

MailStart plan_test_mail(const Settings& settings) {
    auto config = mail_config(settings);
    if (!config) return MailStart{MailNotice{config.error(), false}, std::nullopt};
    // The test goes to the shop's own address: the relay's reply_to, otherwise the SMTP sender
    // address.
    const std::string address = std::holds_alternative<RelayConfig>(*config)
                                    ? std::get<RelayConfig>(*config).reply_to
                                    : std::get<SmtpConfig>(*config).smtp.from_address;
    // The address is checked trimmed but used as stored. A failure gives a notice and no job.
    if (!check_address(trim_white_space(address)))
        return MailStart{
            MailNotice{
                std::string(
                    tr("Enter your shop e-mail address (replies go there) to send a test e-mail")),
                false},
            std::nullopt};
    // A test mail carries no attachment.
    OutgoingMail mail{address, "Kestrova \u2013 " + std::string(tr("Test e-mail")),
                      std::string(tr("E-mail settings work.")), std::nullopt};
    return start_with(settings, address, std::move(mail),
                      tr_fmt("Test e-mail sent to {0}", {address}));
}

// Needs nothing but the job, so it can run on any thread. A mail that failed to build, such as an
// unreadable file, is reported through the same failure template as a send error, and send_mail is
// not called.
MailNotice run_mail_job(const MailJob& job) {
    if (!job.mail)
        return MailNotice{fill_template(job.failure_template, job.mail.error().full_text()), false};
    auto sent = send_mail(job.config, *job.mail);
    if (!sent)
        return MailNotice{fill_template(job.failure_template, sent.error().full_text()), false};
    // success_text was already filled when the job was planned.
    return MailNotice{job.success_text, true};
}

}  // namespace kestrova::mail
