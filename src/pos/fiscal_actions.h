#pragma once
// The fiscal section's commands: `fiscal_action` (certificate report, echo, register or close
// the business premise, on a thread of its own with the edited settings) and `cert_files` (the
// certificate files of the data folder's `certs` folder).
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_table.h"
#include "json/result.h"
#include "models/settings.h"
#include "platform/shell.h"

namespace kestrova {

// The body of an action's thread: runs the action without Core, then queues its one toast and
// refreshes; a poisoned Core drops the outcome.
void fiscal_action_thread(const CoreHandle& core, const ShellHandle& app,
                          const FiscalSettings& settings, const std::string& action);

// One file offered for a certificate field: "p12" (own certificate with its key) or "cer"
// (server or CA certificate).
struct CertFile {
    std::string name;
    std::string path;
    std::string kind;

    bool operator==(const CertFile&) const = default;
};

// True when `a` sorts before `b`: both fully lower-cased, then compared byte by byte.
bool cert_name_less(std::string_view a, std::string_view b);

// The certificate files directly inside `folder` (created when missing), sorted by name without
// regard to letter case; the system's error text when the folder cannot be read.
Result<std::vector<CertFile>> list_cert_files(const std::filesystem::path& folder);

void add_fiscal_action_commands(CommandTable& table);

}  // namespace kestrova
