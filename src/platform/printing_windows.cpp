// Raw printing through the Windows spooler: one RAW document per job, so the driver passes the
// bytes to the printer untouched; the printer list from PowerShell's Get-Printer.
#include <windows.h>
#include <winspool.h>

#include <string>

#include "platform/printing.h"

namespace kestrova::platform {

namespace {

// The text as UTF-16 with one terminating NUL; inner NULs are copied as they are.
std::wstring to_wide_string(std::string_view text) {
    std::wstring out;
    if (!text.empty()) {
        // The first call passes no buffer and only returns the length in UTF-16 units; the second
        // call fills a string of that size.
        int n =
            MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        out.resize(static_cast<std::size_t>(n));
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    }
    // The length-counted conversion writes no terminator, and the wide printer calls below read
    // these strings as C strings through data().
    out.push_back(L'\0');
    return out;
}

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string from_wide(const wchar_t* s, int units) {
    // Zero or negative lengths return an empty string without calling the conversion.
    if (units <= 0) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, s, units, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s, units, out.data(), n, nullptr, nullptr);
    return out;
}

// The system's own wording of an error code, so the message names the real cause.
std::string system_message(DWORD code) {
    wchar_t* buf = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    // The count excludes the terminator; 0 means the system has no text for this code, which gives
    // "".
    std::string text = n ? from_wide(buf, static_cast<int>(n)) : std::string();
    // A buffer the system allocated with FORMAT_MESSAGE_ALLOCATE_BUFFER is released with
    // LocalFree.
    if (buf) LocalFree(buf);
    // Trailing line breaks, spaces and periods are trimmed so the text fits inside a longer
    // message, e.g. "Access is denied.\r\n" becomes "Access is denied".
    while (!text.empty() &&
           (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

std::unexpected<PrintError> failure(PrintFault fault, std::string printer, std::string cause) {
    return std::unexpected(PrintError{fault, std::move(printer), std::move(cause)});
}

// The system's PowerShell by its full path, never found through the search path.
std::wstring powershell_path() {
    wchar_t dir[MAX_PATH];
    UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    // 0 means the call failed, and a value of MAX_PATH or more is the size it needed; both give an
    // empty path, and list_printer_names then returns no names.
    if (n == 0 || n >= MAX_PATH) return {};
    return std::wstring(dir, n) + L"\\WindowsPowerShell\\v1.0\\powershell.exe";
}

}  // namespace

std::expected<void, PrintError> print_raw_job(std::string_view printer,
                                              std::span<const std::uint8_t> data) {
    std::string name(printer);
    // With no name given, the default printer is used; when there is none, the fault carries an
    // empty printer and an empty cause.
    if (name.empty()) {
        auto d = default_printer_name();
        if (!d) return failure(PrintFault::no_default_printer, "", "");
        name = *d;
    }
    std::wstring wname = to_wide_string(name);
    std::wstring wdoc = to_wide_string(raw_job_name);
    std::wstring wtype = to_wide_string("RAW");

    HANDLE h = nullptr;
    // OpenPrinterW takes a non-const name pointer, which is why mutable wide copies are built
    // above.
    if (!OpenPrinterW(wname.data(), &h, nullptr))
        return failure(PrintFault::cannot_open, name, system_message(GetLastError()));

    // The fields are the document name, no output file (so the job goes to the printer) and the
    // data type "RAW".
    DOC_INFO_1W doc{wdoc.data(), nullptr, wtype.data()};
    if (StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)) == 0) {
        std::string cause = system_message(GetLastError());
        ClosePrinter(h);
        return failure(PrintFault::refused, name, cause);
    }
    StartPagePrinter(h);
    DWORD written = 0;
    BOOL ok = FALSE;
    std::string cause;
    // WritePrinter takes a DWORD length; a larger buffer is not written at all, so ok stays FALSE
    // and the job is reported as write_failed with an empty cause.
    if (data.size() <= MAXDWORD) {
        ok = WritePrinter(h, const_cast<std::uint8_t*>(data.data()),
                          static_cast<DWORD>(data.size()), &written);
        if (!ok) cause = system_message(GetLastError());
    }
    // The page, the document and the handle are ended whichever way the write went, so nothing
    // stays open on a failure.
    EndPagePrinter(h);
    EndDocPrinter(h);
    ClosePrinter(h);
    // A partial write is a failed job: the receipt would be cut off mid-way.
    if (!ok || written != data.size()) return failure(PrintFault::write_failed, name, cause);
    return {};
}

std::optional<std::string> default_printer_name() {
    DWORD count = 0;
    // A call with no buffer only reports the needed size in characters, including the terminator;
    // 0 means no default printer is set.
    GetDefaultPrinterW(nullptr, &count);
    if (count == 0) return std::nullopt;
    std::wstring buf(count, L'\0');
    // The second call can change count, so the buffer's size is kept here to bound the search for
    // the terminator.
    DWORD first = count;
    if (!GetDefaultPrinterW(buf.data(), &count)) return std::nullopt;
    std::size_t end = buf.find(L'\0');
    // The name ends at the first NUL, and never goes past the buffer when none is found.
    if (end == std::wstring::npos || end > first) end = first;
    return from_wide(buf.data(), static_cast<int>(end));
}

std::vector<std::string> list_printer_names() {
    std::wstring exe = powershell_path();
    if (exe.empty()) return {};
    // The executable path is quoted in case it contains spaces; -NoProfile keeps user profile
    // scripts from running or adding output.
    std::wstring cmd =
        L"\"" + exe +
        L"\" -NoProfile -Command \"Get-Printer | Select-Object -ExpandProperty Name\"";

    // The handles are inheritable so the child can use the pipe's write end and NUL as its
    // standard handles.
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr;
    if (!CreatePipe(&out_read, &out_write, &sa, 0)) return {};
    // The read end is kept out of the child; otherwise the child would hold it open as well.
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nul;  // empty input
    si.hStdOutput = out_write;
    si.hStdError = nul;  // discarded
    PROCESS_INFORMATION pi{};
    BOOL started = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                  nullptr, nullptr, &si, &pi);
    // The parent closes its own copy of the write end straight away; ReadFile only sees the end of
    // the pipe once every writer has closed it, and the child's copy closes when it exits.
    CloseHandle(out_write);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!started) {
        CloseHandle(out_read);
        return {};
    }
    std::string output;
    char chunk[4096];
    DWORD got = 0;
    // Reads until ReadFile fails on the broken pipe or returns 0 bytes, then waits for the process
    // without a timeout.
    while (ReadFile(out_read, chunk, sizeof chunk, &got, nullptr) && got > 0)
        output.append(chunk, got);
    CloseHandle(out_read);
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // The command prints one name a line, which the shared parser turns into the list.
    return printer_names_from_output(output);
}

}  // namespace kestrova::platform
