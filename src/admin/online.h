#pragma once
// The online services: the maker's update check, installer download and welcome banner, and the
// EU VIES lookup of VAT numbers. Each request runs as one blocking job with its own HTTP client
// (admin/online_http.h); the jobs take plain values (addresses, time-outs, paths) and never
// touch Core, so the commands copy what they need under the lock first and never hold it while
// they wait on the network.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/online_http.h"
#include "admin/web_url.h"
#include "json/record.h"
#include "json/result.h"
#include "platform/shell.h"
#include "pos/start_commands.h"

namespace kestrova::online {

// The running version, sent to the maker's services and returned as `current`: the program's
// one version text.
inline std::string_view app_version() {
    return program_version();
}

// Where the services are: the maker's web service and the EU VIES service, each as
// "scheme://host[:port]" without a final "/". Only the test host and unit tests override them
// (KESTROVA_WEB_BASE, KESTROVA_VIES_BASE); read afresh for every request.
struct Endpoints {
    std::string maker_base;
    std::string vies_base;
};
Endpoints endpoints();

// "sl" while the page speaks Slovenian, else "en".
std::string language_value();

struct Timeouts {
    HttpTimeouts update{milliseconds(6000), milliseconds(3000), false};
    HttpTimeouts banner{milliseconds(5000), milliseconds(3000), false};
    HttpTimeouts vies{milliseconds(20000), milliseconds(0), false};
    HttpTimeouts installer{milliseconds(600000), milliseconds(10000), true};
};

// ---- Update check

struct UpdateRelease {
    std::string version;
    std::string released_at;
    std::string notes;
};

struct UpdateInfo {
    bool update = false;
    std::string version;
    std::string released_at;
    std::string download_url;
    std::vector<UpdateRelease> releases;
    std::string current;
};

inline const auto& json_spec(json::Tag<UpdateRelease>) {
    static const auto spec = json::record<UpdateRelease>(
        "struct UpdateRelease", json::member("version", &UpdateRelease::version),
        json::member("released_at", &UpdateRelease::released_at),
        json::member("notes", &UpdateRelease::notes));
    return spec;
}

inline const auto& json_spec(json::Tag<UpdateInfo>) {
    static const auto spec =
        json::record<UpdateInfo>("struct UpdateInfo", json::member("update", &UpdateInfo::update),
                                 json::member("version", &UpdateInfo::version),
                                 json::member("released_at", &UpdateInfo::released_at),
                                 json::member("download_url", &UpdateInfo::download_url),
                                 json::member("releases", &UpdateInfo::releases),
                                 json::member("current", &UpdateInfo::current));
    return spec;
}

// "{maker}/version.php?v={version}&lang={language}".
std::string update_address(const Endpoints& where, std::string_view language);

// The offer, or nothing: unreachable, an error status, an unreadable answer, no update, an
// empty version or the skipped one (compared byte for byte).
std::optional<UpdateInfo> fetch_update_info_blocking(const std::string& address,
                                                     const std::string& skipped,
                                                     std::string_view version,
                                                     const Endpoints& where,
                                                     const HttpTimeouts& timeouts);

// What an update check's answer body offers, read as fetch_update_info_blocking reads it.
std::optional<UpdateInfo> read_update_answer(std::string_view body, const std::string& skipped,
                                             std::string_view version, const Endpoints& where);

// ---- Installer

// "Kestrova_{version}_setup.exe", the version cut to ASCII letters, digits, "-" and ".".
std::string installer_file_name(std::string_view version);

// The address parsed as a browser would, when it is https on the maker's host or a name under
// it; else the translated "Updates can only be downloaded from {maker}".
Result<WebUrl> check_installer_address(std::string_view url, const Endpoints& where);

// Streams the installer to "{name}.part" beside `installer` with "update-progress" events, checks
// it and renames it to `installer`. The reply text on failure.
Result<std::filesystem::path> download_installer_blocking(const WebUrl& url,
                                                          const std::filesystem::path& installer,
                                                          const ShellHandle& app,
                                                          const Endpoints& where,
                                                          const HttpTimeouts& timeouts);

// ---- Banner

// "{maker}/banners/index.php?lang={language}&v=0.2.1".
std::string banner_address(const Endpoints& where, std::string_view language);

// The banner's HTML (UTF-8, invalid bytes replaced, trimmed, 1 to 200,000 bytes) or nothing.
std::optional<std::string> fetch_banner_blocking(const Endpoints& where,
                                                 const HttpTimeouts& timeouts);

// The banner in an answer body, read as fetch_banner_blocking reads it.
std::optional<std::string> read_banner_answer(std::string_view body);

// Text as UTF-8 with every maximal ill-formed subsequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// ---- VIES

struct ViesResult {
    bool valid = false;
    std::string country;
    std::string vat_number;
    std::string name;
    std::string address;
    std::string status;
};

inline const auto& json_spec(json::Tag<ViesResult>) {
    static const auto spec = json::record<ViesResult>(
        "struct ViesResult", json::member("valid", &ViesResult::valid),
        json::member("country", &ViesResult::country),
        json::member("vat_number", &ViesResult::vat_number),
        json::member("name", &ViesResult::name), json::member("address", &ViesResult::address),
        json::member("status", &ViesResult::status));
    return spec;
}

struct ViesQuery {
    std::string country;  // two upper-case letters, "EL" for Greece
    std::string number;   // the cleaned number without its prefix; may be empty
};

// The country code and number sent for what the user typed.
ViesQuery vies_query(std::string_view vat, const std::optional<std::string>& country);

// "{vies}/taxation_customs/vies/rest-api/ms/{country}/vat/{number}".
std::string vies_address(const Endpoints& where, const ViesQuery& q);

// One lookup: the reply, or "VIES not reachable: {0}" (translated) / the client's text.
Result<ViesResult> vies_request_blocking(const std::string& address, const ViesQuery& q,
                                         const HttpTimeouts& timeouts);

// What an answer body says about the query: the reply, or "VIES not reachable: {0}" when it is
// no JSON.
Result<ViesResult> read_vies_answer(std::string_view body, const ViesQuery& q);

// The whole command: "Enter a tax number" when nothing is left to send.
Result<ViesResult> vies_lookup(std::string_view vat, const std::optional<std::string>& country,
                               const Endpoints& where, const HttpTimeouts& timeouts);

}  // namespace kestrova::online
