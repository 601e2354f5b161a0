// Raw printing through CUPS: one job of type application/vnd.cups-raw on the queue, the
// default destination from CUPS's own rules (LPDEST/PRINTER, lpoptions, the server default).
#include <cups/cups.h>

#include <cstring>
#include <memory>

#include "platform/printing.h"

namespace kestrova::platform {

namespace {

// How long a silent print service may keep a print thread waiting, in milliseconds.
constexpr int connect_timeout_ms = 10000;
constexpr double io_timeout_s = 30.0;

struct HttpClose {
    void operator()(http_t* h) const { httpClose(h); }
};
using Http = std::unique_ptr<http_t, HttpClose>;

struct DestFree {
    void operator()(cups_dest_t* d) const { cupsFreeDests(1, d); }
};
using Dest = std::unique_ptr<cups_dest_t, DestFree>;

// Give up instead of waiting again when the server stops answering.
int give_up(http_t*, void*) {
    return 0;
}

// A connection of our own to the configured server (CUPS_SERVER, client.conf or the local
// socket), so a server that does not answer ends the call instead of hanging the thread.
Http connect() {
    http_t* h = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                             connect_timeout_ms, nullptr);
    if (h) httpSetTimeout(h, io_timeout_s, give_up, nullptr);
    return Http(h);
}

std::string unreachable_cause() {
    return std::string("the print service at ") + cupsServer() + " is not reachable";
}

// CUPS's reason for the last failure on this thread.
std::string last_cause() {
    const char* s = cupsLastErrorString();
    return s && *s ? std::string(s) : std::string(ippErrorString(cupsLastError()));
}

// Why a destination lookup found nothing: CUPS says "not found" also when the connection broke
// on the way, so the connection is asked first. A plain "not found" needs no cause.
std::string lookup_cause(http_t* http) {
    if (httpGetStatus(http) == HTTP_STATUS_ERROR) {
        std::string cause =
            std::string("the print service at ") + cupsServer() + " stopped answering";
        if (int e = httpError(http)) cause += std::string(" (") + std::strerror(e) + ")";
        return cause;
    }
    return cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND ? std::string() : last_cause();
}

std::unexpected<PrintError> failure(PrintFault fault, std::string printer, std::string cause) {
    return std::unexpected(PrintError{fault, std::move(printer), std::move(cause)});
}

}  // namespace

std::expected<void, PrintError> print_raw_job(std::string_view printer,
                                              std::span<const std::uint8_t> data) {
    Http http = connect();
    std::string name(printer);
    if (name.empty()) {
        if (!http) return failure(PrintFault::no_default_printer, "", unreachable_cause());
        Dest d(cupsGetNamedDest(http.get(), nullptr, nullptr));
        if (!d) return failure(PrintFault::no_default_printer, "", lookup_cause(http.get()));
        name = d->name;
    }
    if (!http) return failure(PrintFault::cannot_open, name, unreachable_cause());
    Dest dest(cupsGetNamedDest(http.get(), name.c_str(), nullptr));
    if (!dest) return failure(PrintFault::cannot_open, name, lookup_cause(http.get()));
    // CUPS refuses a job without data ("No file in print request"); an empty buffer prints
    // nothing on any printer, so once the printer is known there is nothing left to send.
    if (data.empty()) return {};
    std::string title(raw_job_name);
    int job = cupsCreateJob(http.get(), dest->name, title.c_str(), 0, nullptr);
    if (job <= 0) return failure(PrintFault::refused, name, last_cause());

    // The whole buffer in one document; anything short of all of it is a failed job.
    bool written = cupsStartDocument(http.get(), dest->name, job, title.c_str(), CUPS_FORMAT_RAW,
                                     1) == HTTP_STATUS_CONTINUE;
    if (written)
        written = cupsWriteRequestData(http.get(), reinterpret_cast<const char*>(data.data()),
                                       data.size()) == HTTP_STATUS_CONTINUE;
    ipp_status_t finished = cupsFinishDocument(http.get(), dest->name);
    if (!written || finished > IPP_STATUS_OK_EVENTS_COMPLETE) {
        std::string cause = last_cause();
        cupsCancelJob2(http.get(), dest->name, job, 0);
        return failure(PrintFault::write_failed, name, cause);
    }
    return {};
}

std::optional<std::string> default_printer_name() {
    Http http = connect();
    if (!http) return std::nullopt;
    Dest d(cupsGetNamedDest(http.get(), nullptr, nullptr));
    if (!d) return std::nullopt;
    return std::string(d->name);
}

std::vector<std::string> list_printer_names() {
    std::vector<std::string> names;
    Http http = connect();
    if (!http) return names;
    cups_dest_t* dests = nullptr;
    int n = cupsGetDests2(http.get(), &dests);
    for (int i = 0; i < n; ++i)
        if (!dests[i].instance) names.emplace_back(dests[i].name);
    cupsFreeDests(n, dests);
    return names;
}

}  // namespace kestrova::platform
