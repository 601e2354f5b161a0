/*
 * Tests for the token, link, QR and query helpers, run without a server. Tokens must be 32
 * lower-case hex digits, fresh on each call, and matched only exactly. A SharedValue whose lock
 * was poisoned by a throwing modify makes every token check fail and every read come back empty.
 * The ServerInfo builders join a base URL, the status and the token into links and QR codes. Each
 * QR code is drawn into a grey-map by render_pgm and decoded by the external zbarimg tool, which
 * shows that it really scans.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <stdexcept>

#include "server/connect.h"
#include "server/server.h"
#include "server/token.h"
#include "server/work_query.h"
#include "support/temp_dir.h"

using namespace kestrova::server;

namespace {

using Text = SharedValue<std::string>;

// Draws the squares of qr_svg's path into a grey-map, 8 pixels a module.
std::string render_pgm(const std::string& svg, int& modules) {
    std::smatch m;
    if (!std::regex_search(svg, m, std::regex(R"re(viewBox="0 0 (\d+) (\d+)")re")))
        throw std::runtime_error("no viewBox");
    modules = std::stoi(m[1]);
    // At 8 pixels a module, a 29-module symbol becomes a 232 × 232 image that starts all white
    // (255).
    const int scale = 8, size = modules * scale;
    std::vector<unsigned char> px(static_cast<std::size_t>(size * size), 255);
    std::regex square(R"(M(\d+) (\d+)h1v1h-1z)");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), square);
         it != std::sregex_iterator(); ++it) {
        // Each unit square at module (x, y) is painted as an 8 × 8 black block, indexed row-major
        // by pixel row and column.
        int x = std::stoi((*it)[1]), y = std::stoi((*it)[2]);
        for (int dy = 0; dy < scale; ++dy)
            for (int dx = 0; dx < scale; ++dx)
                px[static_cast<std::size_t>((y * scale + dy) * size + x * scale + dx)] = 0;
    }
    // P5 is the binary grey-map format: the magic, width and height, a maximum value of 255, then
    // one raw byte per pixel.
    std::string out = "P5\n" + std::to_string(size) + " " + std::to_string(size) + "\n255\n";
    out.append(px.begin(), px.end());
    return out;
}

// Writes the image to a temporary file and runs zbarimg on it, then returns the decoded text with
// trailing newlines removed. If the tool cannot be started the result is empty, so the comparison
// that uses it fails.
std::string zbar_decode(const std::string& pgm) {
    kestrova::test::TempDir dir;
    const auto file = dir / "qr.pgm";
    std::ofstream(file, std::ios::binary) << pgm;
    std::string cmd = "zbarimg --quiet --raw " + file.string() + " 2>/dev/null";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace

// Each of 200 tokens must match 32 lower-case hex digits, and none may repeat.
TEST(AccessToken, ThirtyTwoLowerCaseHexDigitsAndNeverRepeated) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string t = new_access_token();
        EXPECT_TRUE(std::regex_match(t, std::regex("[0-9a-f]{32}"))) << t;
        EXPECT_TRUE(seen.insert(t).second) << "repeated " << t;
    }
}

// Every rejected value differs from the stored token in one way: case, a digit too few, a digit
// too many, a trailing space or a changed first digit.
TEST(AccessToken, OnlyTheExactTokenPasses) {
    const std::string token = "0123456789abcdef0123456789abcdef";
    Text shared(token);
    EXPECT_TRUE(check_work_token(shared, token));
    for (std::string_view bad :
         {"", "0123456789ABCDEF0123456789ABCDEF", "0123456789abcdef0123456789abcde",
          "0123456789abcdef0123456789abcdef0", "0123456789abcdef0123456789abcdef ",
          "1123456789abcdef0123456789abcdef"}) {
        EXPECT_FALSE(check_work_token(shared, bad)) << bad;
    }
    // An empty stored token (poisoned at start-up) never matches an empty query.
    Text empty("");
    EXPECT_FALSE(check_work_token(empty, ""));
}

// A modify whose callback throws poisons the lock. After that, even the right token is refused.
TEST(AccessToken, PoisonedLockRejectsEverything) {
    Text shared("abc");
    EXPECT_THROW(shared.modify([](std::string&) { throw std::runtime_error("x"); }),
                 std::runtime_error);
    EXPECT_FALSE(check_work_token(shared, "abc"));
}

// The display URL is the base URL itself, and the work URL is the base plus "work?t=" and the
// token. running is true only while the status reads "running".
TEST(ServerInfo, LinksStatusAndTheirJsonOrder) {
    Text status(starting_status(8787));
    Text token("00112233445566778899aabbccddeeff");
    ServerInfo info = connect_info("http://192.168.1.20:8787/", status, token);
    EXPECT_FALSE(info.running);
    EXPECT_EQ(info.status, "Starting on port 8787\u2026");
    EXPECT_EQ(info.work_url, "http://192.168.1.20:8787/work?t=00112233445566778899aabbccddeeff");
    EXPECT_EQ(info.display_url, "http://192.168.1.20:8787/");
    EXPECT_EQ(info.display_qr, qr_svg(info.display_url));

    set_server_status(status, "running");
    info = build_server_info("http://localhost:8787/", status, token);
    EXPECT_TRUE(info.running);
    std::string json = kestrova::json::to_json(info);
    EXPECT_TRUE(json.starts_with(
        R"({"running":true,"status":"running","work_url":"http://localhost:8787/work?t=)"));
    auto order = {"\"running\"",     "\"status\"",  "\"work_url\"",
                  "\"display_url\"", "\"work_qr\"", "\"display_qr\""};
    std::size_t at = 0;
    // Each key is searched for from where the last one was found, so the keys must appear in this
    // order.
    for (const char* key : order) {
        auto p = json.find(key, at);
        ASSERT_NE(p, std::string::npos) << key;
        at = p;
    }
}

TEST(ServerInfo, PoisonedLocksGiveEmptyTextsAndNotRunning) {
    Text status("running");
    Text token("abc");
    EXPECT_THROW(status.modify([](std::string&) { throw std::runtime_error("x"); }),
                 std::runtime_error);
    EXPECT_THROW(token.modify([](std::string&) { throw std::runtime_error("x"); }),
                 std::runtime_error);
    set_server_status(status, "Server error: late");  // dropped
    ServerInfo info = build_server_info("http://localhost:8787/", status, token);
    EXPECT_FALSE(info.running);
    EXPECT_EQ(info.status, "");
    EXPECT_EQ(info.work_url, "http://localhost:8787/work?t=");
    // A new link cannot replace a poisoned token; the answer still comes.
    info = connect_new_token("http://localhost:8787/", status, token);
    EXPECT_EQ(info.work_url, "http://localhost:8787/work?t=");
}

TEST(ServerInfo, NewTokenReplacesTheOldOne) {
    Text status("running");
    Text token(new_access_token());
    std::string old = *token.read();
    ServerInfo info = connect_new_token("http://10.0.0.2:8787/", status, token);
    std::string now = *token.read();
    EXPECT_NE(now, old);
    EXPECT_EQ(info.work_url, "http://10.0.0.2:8787/work?t=" + now);
    EXPECT_FALSE(check_work_token(token, old));
    EXPECT_TRUE(check_work_token(token, now));
}

// The SVG must be one line with a fixed start and end. A white rectangle must cover all n modules,
// and the path must begin at module (2, 2) because of the margin. Decoding the rendered image must
// give the URL back.
TEST(QrSvg, ExactShapeAndDecodable) {
    const std::string url = "http://192.168.1.20:8787/work?t=00112233445566778899aabbccddeeff";
    std::string svg = qr_svg(url);
    EXPECT_TRUE(svg.starts_with(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 )"))
        << svg.substr(0, 120);
    EXPECT_TRUE(svg.ends_with(R"(" fill="#000"/></svg>)"));
    EXPECT_EQ(svg.find('\n'), std::string::npos);
    int n = 0;
    std::string pgm = render_pgm(svg, n);
    EXPECT_EQ((n - 4 - 17) % 4, 0) << n;  // width 17 + 4 x version, plus the 2-module margins
    EXPECT_NE(svg.find("shape-rendering=\"crispEdges\"><rect width=\"" + std::to_string(n) +
                       "\" height=\"" + std::to_string(n) +
                       "\" fill=\"#fff\"/><path d=\"M2 2h1v1h-1zM3 2h1v1h-1z"),
              std::string::npos);
    EXPECT_EQ(zbar_decode(pgm), url);
}

TEST(QrSvg, SmallestVersionAtLevelM) {
    // Version 2 at level M holds 26 bytes; the example of a 25-module symbol gives N = 29.
    int n = 0;
    render_pgm(qr_svg("http://localhost:8787/"), n);
    // A 25-module symbol plus a 2-module margin on each side gives 29.
    EXPECT_EQ(n, 29);
    EXPECT_EQ(zbar_decode(render_pgm(qr_svg("http://localhost:8787/"), n)),
              "http://localhost:8787/");
}

// Text too long for any QR size gives an empty string, while 2300 bytes still fit.
TEST(QrSvg, TooLongTextGivesNothing) {
    EXPECT_EQ(qr_svg(std::string(3000, 'x')), "");
    EXPECT_NE(qr_svg(std::string(2300, 'x')), "");
}

// "+" becomes a space and %XX escapes are decoded. Malformed escapes such as "%zz" and a trailing
// "%4" are kept as they are. Empty pairs and keys without "=" are skipped, and a lone invalid byte
// becomes U+FFFD (EF BF BD). Keys are decoded before the duplicate check, so "%71" counts as a
// second q.
TEST(WorkQuery, FormDecodingAndRepeatedKeys) {
    auto q = extract_work_query("t=abc&q=two+words&x=1&x=2&flag");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->t, "abc");
    EXPECT_EQ(q->q, "two words");

    q = extract_work_query("q=%C4%8Daj%20%2B%zz%4&&t=");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->q,
              "\xc4\x8d"
              "aj +%zz%4");
    EXPECT_EQ(q->t, "");

    q = extract_work_query("q=%FFx");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->q, "\xEF\xBF\xBDx");

    q = extract_work_query("");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->t, "");

    for (std::string_view twice : {"t=a&t=a", "q=&q=x", "t=a&%71=b&q=c"}) {
        auto r = extract_work_query(twice);
        ASSERT_FALSE(r) << twice;
        EXPECT_TRUE(r.error().starts_with("Failed to deserialize query string: duplicate field `"))
            << r.error();
    }
}

// A media type passes when it is application/json or application/<name>+json, in any case,
// ignoring whitespace and parameters. "application/+json", "text/json" and look-alikes such as
// "application/jsonx" are refused.
TEST(WorkQuery, JsonContentTypes) {
    for (std::string_view yes :
         {"application/json", "application/json; charset=utf-8", "Application/JSON",
          "application/vnd.api+json", " application/ld+json ;x=1"})
        EXPECT_TRUE(is_json_content_type(yes)) << yes;
    for (std::string_view no :
         {"", "text/plain", "text/json", "application/jsonx", "application/+json", "json",
          "application/x-www-form-urlencoded", "application/json-seq"})
        EXPECT_FALSE(is_json_content_type(no)) << no;
}
