/*
 * Turns mail plans into running jobs: each entry point asks a plan function for a notice and an
 * optional job, and launch queues the notice and spawns the job, which sends without Core and
 * relocks only to toast and refresh.
 */
#include "pos/mail_jobs.h"

#include <utility>

#include "core/jobs.h"
#include "core/refresh.h"
#include "documents/mail/jobs.h"
#include "i18n/i18n.h"

namespace kestrova {

namespace {

// Queues the start's notice and starts its job, whose toast comes after that notice.
void launch(Core& core, const CoreHandle& handle, const ShellHandle& app, mail::MailStart start) {
    queue_toast(core, std::move(start.notice.msg), start.notice.ok);
    // A plan without a job, as when mail is not configured, ends after its notice.
    if (!start.job) return;
    auto spawned =
        spawn_job("mail", handle, app,
                  [job = std::move(*start.job)](const CoreHandle& cell, const ShellHandle& shell) {
                      mail::MailNotice outcome = mail::run_mail_job(job);
                      auto g = lock_core(*cell);
                      if (!g) return;  // poisoned: the outcome has no one to go to
                      queue_toast(**g, std::move(outcome.msg), outcome.ok);
                      emit_pos_changed(shell, **g);
                  });
    // A job that cannot start adds a second toast after the notice, so the cashier sees both.
    if (!spawned) queue_toast(core, tr_fmt("E-mail failed: {0}", {spawned.error()}), false);
}

Result<std::string> smtp_test_command(Locked& c) {
    // Planned from the live settings, so the test uses whatever mail settings Core holds now.
    launch(c.core, c.handle, c.app, mail::plan_test_mail(c.core.settings));
    return std::string("null");
}

}  // namespace

void start_mail_send(Core& core, const CoreHandle& handle, const ShellHandle& app,
                     const std::filesystem::path& path, std::string_view to, std::string subject,
                     std::string body) {
    launch(core, handle, app,
           mail::plan_mail_send(core.settings, path, to, std::move(subject), std::move(body)));
}

void start_invoice_mail(Core& core, const CoreHandle& handle, const ShellHandle& app,
                        const Sale& sale, const std::filesystem::path& path, std::string_view to) {
    launch(core, handle, app,
           mail::plan_invoice_mail(core.settings, sale.invoice_no, sale.total, path, to));
}

void add_mail_commands(CommandTable& t) {
    t.add(locked("smtp_test", true, smtp_test_command));
}

}  // namespace kestrova
