#include "pos/fiscal_actions.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/refresh.h"
#include "fiscal/actions.h"
#include "i18n/i18n.h"
#include "json/utf8.h"
#include "json/writer.h"
#include "models/text.h"

namespace kestrova {

namespace {

namespace fs = std::filesystem;

Result<std::string> fiscal_action_command(Locked& c, std::string action, FiscalSettings fiscal) {
    // The page sends the mask in place of a stored password it was never shown.
    fiscal = merge_fiscal_secrets(std::move(fiscal), c.core.settings.fiscal);
    queue_toast(c.core, std::string(tr("Contacting FURS…")), true);
    auto spawned =
        c.spawn_job("fiscal-action", [fiscal = std::move(fiscal), action = std::move(action)](
                                         const CoreHandle& core, const ShellHandle& app) {
            fiscal_action_thread(core, app, fiscal, action);
        });
    if (!spawned) queue_toast(c.core, std::move(spawned.error()), false);
    return std::string("null");
}

// "p12", "cer" or "" by the text after the file name's last "."; a name whose only "." starts
// it, or that ends in ".", has no extension.
std::string_view cert_kind(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    std::string ext = name.substr(dot + 1);
    for (char& ch : ext)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ext == "p12" || ext == "pfx") return "p12";
    if (ext == "cer" || ext == "crt" || ext == "pem" || ext == "der") return "cer";
    return {};
}

Result<std::string> cert_files_command(Locked& c) {
    auto files = list_cert_files(c.core.data_dir / "certs");
    if (!files) return fail(std::move(files.error()));
    json::JsonOut o;
    o.begin_array();
    for (const CertFile& f : *files) {
        o.begin_object();
        o.key("name");
        o.value(f.name);
        o.key("path");
        o.value(f.path);
        o.key("kind");
        o.value(f.kind);
        o.end_object();
    }
    o.end_array();
    return std::move(o.out);
}

}  // namespace

void fiscal_action_thread(const CoreHandle& core, const ShellHandle& app,
                          const FiscalSettings& settings, const std::string& action) {
    fiscal::ActionOutcome outcome = fiscal::run_fiscal_action(settings, action);
    auto g = lock_core(*core);
    if (!g) return;  // poisoned: the outcome has no one to go to
    queue_toast(**g, std::move(outcome.msg), outcome.ok);
    emit_pos_changed(app, **g);
}

bool cert_name_less(std::string_view a, std::string_view b) {
    return unicode_lower(a) < unicode_lower(b);
}

Result<std::vector<CertFile>> list_cert_files(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);  // a folder that cannot be made fails the read below
    fs::directory_iterator it(folder, ec);
    if (ec) return fail(ec.message());
    std::vector<CertFile> files;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return fail(ec.message());
        std::error_code st_ec;
        // The entry itself, links not followed.
        const fs::file_status st = it->symlink_status(st_ec);
        if (st_ec || !fs::is_regular_file(st)) continue;
        std::string name = json::valid_utf8(it->path().filename().string());
        const std::string_view kind = cert_kind(name);
        if (kind.empty()) continue;
        files.push_back({name, json::valid_utf8(it->path().string()), std::string(kind)});
    }
    if (ec) return fail(ec.message());
    // Lower-cased once per name; equal keys keep the folder's order.
    std::vector<std::pair<std::string, CertFile>> keyed;
    keyed.reserve(files.size());
    for (CertFile& f : files) keyed.emplace_back(unicode_lower(f.name), std::move(f));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    files.clear();
    for (auto& k : keyed) files.push_back(std::move(k.second));
    return files;
}

void add_fiscal_action_commands(CommandTable& t) {
    t.add(locked("fiscal_action", true, fiscal_action_command, key<std::string>("action"),
                 key<FiscalSettings>("fiscal")));
    t.add(locked("cert_files", false, cert_files_command));
}

}  // namespace kestrova
