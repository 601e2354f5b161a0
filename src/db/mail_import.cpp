/*
 * Imports mail server settings from .env files. read_text_file loads each file whole, and
 * parse_env_lines splits it into key and value pairs. import_mail_settings merges the pairs of all
 * folders into one map, then builds SmtpSettings from the MAIL_* keys, normalises the scheme and
 * saves the settings. mail_import_wanted, which checks the host and sender, lets the caller decide
 * whether to run the import.
 */
#include "db/mail_import.h"
#include "i18n/white_space.h"

#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <system_error>

#include "db/settings_store.h"
#include "db/text.h"
#include "json/utf8.h"

namespace kestrova::db {

namespace {

std::optional<std::string> read_text_file(const std::filesystem::path& p) {
    std::error_code ec;
    // A directory named .env counts as absent; the error code keeps a failed check from throwing
    // and leaves the decision to the open below.
    if (std::filesystem::is_directory(p, ec)) return std::nullopt;
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    char buf[8192];
    // The condition also appends the last short chunk, whose read fails at end of file while
    // gcount is still positive.
    while (in.read(buf, sizeof buf) || in.gcount() > 0)
        text.append(buf, static_cast<std::size_t>(in.gcount()));
    // A file that is not valid UTF-8 is dropped whole, like one that cannot be read, so that
    // folder adds no keys.
    if (in.bad() || !json::is_valid_utf8(text)) return std::nullopt;
    return text;
}

// An optional "+" and decimal digits only, at most 65535; anything else is 0.
std::uint16_t read_port(std::string_view v) {
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    if (v.empty()) return 0;
    std::uint32_t n = 0;
    for (char ch : v) {
        if (ch < '0' || ch > '9') return 0;
        n = n * 10 + static_cast<std::uint32_t>(ch - '0');
        // Checked after every digit, so n never overflows: "+8080" gives 8080, while "65536",
        // "80a", "" and a lone "+" give 0.
        if (n > 65535) return 0;
    }
    return static_cast<std::uint16_t>(n);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_env_lines(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // A last line without a newline still counts: npos takes the whole remainder as the line
        // and empties the text.
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);

        line = trim_white_space(line);
        // A "#" counts only as a line's first non-blank character; one after a value stays part of
        // the value.
        if (line.empty() || line.front() == '#') continue;
        if (line.starts_with("export ")) line.remove_prefix(7);
        auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = trim_white_space(line.substr(0, eq));
        std::string_view value = trim_white_space(line.substr(eq + 1));
        // Quotes come off only when both ends hold the same quote character. A value of two double
        // quotes gives the empty text, a lone quote stays, and inner quotes are kept.
        if (value.size() >= 2 && value.front() == value.back() &&
            (value.front() == '\'' || value.front() == '"'))
            value = value.substr(1, value.size() - 2);
        out.emplace_back(std::string(key), std::string(value));
    }
    return out;
}

bool mail_import_wanted(const Settings& s) {
    return trim_white_space(s.smtp.host).empty() || trim_white_space(s.smtp.from_address).empty();
}

bool import_mail_settings(std::span<const std::filesystem::path> folders, Connection& c,
                          Settings& settings, std::ostream& log) {
    std::map<std::string, std::string, std::less<>> env;
    // Going from the last folder to the first with insert_or_assign lets the first folder's value
    // win for a key found in several files. Within one file, the later line wins.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        auto text = read_text_file(*it / ".env");
        if (!text) continue;
        for (auto& [k, v] : parse_env_lines(*text))
            env.insert_or_assign(std::move(k), std::move(v));
    }
    auto trimmed = [&](std::string_view key) -> std::string {
        auto it = env.find(key);
        return it == env.end() ? std::string() : std::string(trim_white_space(it->second));
    };

    std::string host = trimmed("MAIL_HOST");
    // Without a host, nothing in the settings changes and nothing is saved.
    if (host.empty()) return false;

    SmtpSettings smtp;
    smtp.host = std::move(host);
    smtp.scheme = trimmed("MAIL_SCHEME");
    // MAIL_ENCRYPTION is consulted only when MAIL_SCHEME is missing or blank.
    if (smtp.scheme.empty()) smtp.scheme = trimmed("MAIL_ENCRYPTION");
    smtp.port = read_port(trimmed("MAIL_PORT"));
    smtp.username = trimmed("MAIL_USERNAME");
    // The password is not trimmed again, so spaces kept inside its quotes survive.
    if (auto it = env.find("MAIL_PASSWORD"); it != env.end()) smtp.password = it->second;
    smtp.from_address = trimmed("MAIL_FROM_ADDRESS");
    smtp.from_name = trimmed("MAIL_FROM_NAME");

    settings.smtp = normalize_smtp_scheme(std::move(smtp));
    // The password goes through the settings store, so it is stored encrypted like any other.
    if (save_settings(c, settings)) log << mail_import_message << '\n';
    return true;
}

}  // namespace kestrova::db
