// The real window under a private Xvfb: the embedded page loads from the app's scheme, calls
// reach the backend off the UI thread, an event queued before a reply reaches the page first,
// navigation away and new windows are refused, and the window keeps its title and minimum size.
#include "platform/shell_gtk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "xvfb.h"

using namespace kestrova;

namespace {

// Runs a shell command and returns all it wrote to standard output; if popen fails the result is
// empty.
std::string run(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Injected into the page, with the top-window check keeping frames out. After load it subscribes
// to tick, then invokes probe with a quote, a closing script tag and a non-ASCII letter. It then
// tries an unknown command, a rejected one, a new window, navigation to a file URL and a data-URL
// frame, and sends all it saw back through report.
constexpr const char* scenario = R"JS(
(() => {
  if (window.top !== window) return;
  window.addEventListener('load', async () => {
    const r = { bridge: typeof window.kestrova, origin: location.origin, secure: window.isSecureContext };
    const seen = [];
    const unlisten = await window.kestrova.listen('tick', (e) => seen.push('event ' + JSON.stringify(e.payload)));
    const reply = await window.kestrova.invoke('probe', { text: 'quote " and </script> \u017e' });
    seen.push('reply ' + JSON.stringify(reply));
    r.order = seen;
    try { await window.kestrova.invoke('nope', {}); r.unknown = 'resolved'; } catch (e) { r.unknown = e; r.unknownType = typeof e; }
    try { await window.kestrova.invoke('refuse'); } catch (e) { r.refused = e; }
    r.unlistenType = typeof unlisten;
    r.windowOpen = window.open('https://example.org/');
    location.href = 'file:///etc/hostname';
    await new Promise((res) => setTimeout(res, 700));
    r.after = location.href;
    const frame = document.createElement('iframe');
    frame.src = 'data:text/html,<p>elsewhere</p>';
    document.body.appendChild(frame);
    await new Promise((res) => setTimeout(res, 500));
    try { r.frame = frame.contentWindow.location.href; } catch (e) { r.frame = 'foreign'; }
    await window.kestrova.invoke('report', r);
  });
})();
)JS";

}  // namespace

TEST(ShellGtk, WindowBridgeAndNavigationLock) {
    PrivateXvfb x;
    std::string error;
    // Without a private X server the test is skipped, not failed.
    if (!x.start(error)) GTEST_SKIP() << error;

    const auto ui_thread = std::this_thread::get_id();
    std::promise<nlohmann::json> report;
    auto report_future = report.get_future();
    std::thread::id command_thread;
    std::string window_checks;
    // Starts as the opposite of the expected pair, so a probe that never ran cannot pass.
    std::pair<bool, bool> listening{false, true};

    ShellConfig config;
    config.identifier = "com.kestrova.pos";
    platform::GtkShellOptions options{scenario};
    int code = platform::run_gtk_shell(
        config,
        [](ShellHandle app) {
            // If no report comes within 60 s, the shell exits with 99.
            std::thread([app] {
                std::this_thread::sleep_for(std::chrono::seconds(60));
                app.request_exit(99);
            }).detach();
        },
        [&](CommandCall c) {
            if (c.name == "probe") {
                command_thread = std::this_thread::get_id();
                // The page awaited its subscription before calling.
                listening = {c.app.has_listener("tick"), c.app.has_listener("toast")};
                // The event is emitted before the reply, and the page must record it first in its
                // order list.
                c.app.emit("tick", R"({"n":1})");
                // dump re-escapes the received text as a JSON string, so the echo carries the
                // quote and the tag back intact.
                c.reply.resolve(R"({"echo":)" + c.args["text"].dump() + "}");
            } else if (c.name == "refuse") {
                c.reply.reject("No – refused");
            } else if (c.name == "report") {
                report.set_value(c.args);
                c.reply.resolve("null");
                // The checks run on a detached thread holding a copy of the handle, after the
                // reply is resolved. request_exit comes last, so all writes to window_checks come
                // before the exit is asked for.
                std::thread([&window_checks, app = c.app] {
                    window_checks += run("xprop -name Kestrova WM_NAME WM_NORMAL_HINTS 2>&1");
                    window_checks += run("xwininfo -name Kestrova 2>&1");
                    app.set_window_title("main", "Kestrova - Test shop (PP1-BLAG1)");
                    // Polls up to 50 times, 100 ms apart (about 5 s), until xprop can see the
                    // retitled window.
                    for (int i = 0; i < 50; ++i) {
                        std::string t =
                            run("xprop -name 'Kestrova - Test shop (PP1-BLAG1)' WM_NAME 2>&1");
                        if (t.find("WM_NAME") != std::string::npos) {
                            window_checks += t;
                            break;
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    }
                    window_checks += "title=" + app.window_title("main") + "\n";
                    app.request_exit(0);
                }).detach();
            } else {
                // False marks the name as unknown, which the page receives as the rejection text
                // Command nope not found.
                return false;
            }
            return true;
        },
        options);

    ASSERT_EQ(code, 0) << "the page never reported (exit 99 is the watchdog)";
    auto r = report_future.get();
    EXPECT_EQ(r["bridge"], "object");
    EXPECT_EQ(r["origin"], "kestrova://app");
    EXPECT_EQ(r["secure"], true);
    // Commands reach the backend on a thread other than the one running the UI loop.
    EXPECT_NE(command_thread, ui_thread);
    EXPECT_EQ(listening, (std::pair{true, false}));  // "tick" only
    EXPECT_EQ(r["order"],
              nlohmann::json::parse(
                  R"(["event {\"n\":1}","reply {\"echo\":\"quote \\\" and </script> ž\"}"])"));
    EXPECT_EQ(r["unknown"], "Command nope not found");
    EXPECT_EQ(r["unknownType"], "string");
    EXPECT_EQ(r["refused"], "No – refused");
    EXPECT_EQ(r["unlistenType"], "function");
    EXPECT_TRUE(r["windowOpen"].is_null());
    // The navigation to a file URL was refused, so the page still sits at the root of the app's
    // scheme.
    EXPECT_EQ(r["after"], "kestrova://app/");
    // The data-URL frame was blocked and left at about:blank.
    EXPECT_EQ(r["frame"], "about:blank");

    EXPECT_NE(window_checks.find(") = \"Kestrova\"\n"), std::string::npos) << window_checks;
    // xprop reports the minimum size hint and xwininfo the initial 1360 by 820 size.
    EXPECT_NE(window_checks.find("program specified minimum size: 1024 by 640"), std::string::npos)
        << window_checks;
    EXPECT_NE(window_checks.find("Width: 1360"), std::string::npos) << window_checks;
    EXPECT_NE(window_checks.find("Height: 820"), std::string::npos) << window_checks;
    // Centred on the 1600 x 1000 screen.
    EXPECT_NE(window_checks.find("-geometry 1360x820+120+90"), std::string::npos) << window_checks;
    EXPECT_NE(window_checks.find("\"Kestrova - Test shop (PP1-BLAG1)\""), std::string::npos)
        << window_checks;
    EXPECT_NE(window_checks.find("title=Kestrova - Test shop (PP1-BLAG1)"), std::string::npos)
        << window_checks;
}
