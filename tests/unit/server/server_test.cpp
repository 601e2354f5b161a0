// The real server on a free loopback port, checked over HTTP.
#include "server_fixture.h"

using namespace server_test;

// Each static route must serve its embedded asset byte for byte, with exactly the listed headers.
// "/work" loads with any token value, because only its API routes check the token.
TEST_F(LanServer, StaticRoutesAnswerExactly) {
    Reply r = get(port, "/");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.own_headers(), std::vector<std::string>{"content-type: text/html; charset=utf-8"});
    EXPECT_EQ(r.body, assets::display_page());
    // content-length must equal the asset's byte count, so the body reached the client whole.
    EXPECT_EQ(r.header("content-length"), std::to_string(assets::display_page().size()));

    // Query keys on the page routes are ignored, whatever they are.
    r = get(port, "/?anything=1&t=x");
    EXPECT_EQ(r.body, assets::display_page());

    r = get(port, "/work?t=whatever");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.own_headers(), std::vector<std::string>{"content-type: text/html; charset=utf-8"});
    EXPECT_EQ(r.body, assets::work_page());

    // Both paths serve the same logo bytes, cached for one day (86400 = 24 × 3600 seconds).
    for (const char* logo : {"/logo.png", "/favicon.ico"}) {
        r = get(port, logo);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.own_headers(), (std::vector<std::string>{"content-type: image/png",
                                                             "cache-control: max-age=86400"}));
        EXPECT_EQ(r.body, assets::logo_png());
        // The body must begin with the standard eight-byte PNG signature.
        EXPECT_TRUE(r.body.starts_with("\x89PNG\r\n\x1a\n"));
    }

    r = get(port, "/api/health");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.own_headers(), std::vector<std::string>{"content-type: text/plain; charset=utf-8"});
    EXPECT_EQ(r.body, "ok");
    // After it has answered requests, the shared status text reads "running".
    EXPECT_EQ(read_server_status(*shared.status), "running");

    // The server runs on its own thread, named for diagnostics.
    bool named = false;
    // Linux lists every thread of the process under /proc/self/task, and each comm file holds that
    // thread's name. One of these threads must be called "web-server".
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        named = named || name == "web-server";
    }
    EXPECT_TRUE(named);
}

// Reads the logo's IHDR chunk by fixed offsets. The 8-byte signature and the 4-byte chunk length
// put the chunk type at 12, the width at 16, the height at 20, the bit depth at 24 and the colour
// type at 25. The size check guards every one of these reads.
TEST_F(LanServer, LogoIsA256PixelRgbaPng) {
    std::string_view png = assets::logo_png();
    ASSERT_GT(png.size(), 33u);
    // Builds a 32-bit value big-endian, the byte order PNG uses. Each char is cast to uint8_t
    // first, so bytes above 0x7F are not sign-extended. For example, bytes 00 00 01 00 give 256.
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t(std::uint8_t(png[at])) << 24) |
               (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t(png[at + 2])) << 8) |
               std::uint32_t(std::uint8_t(png[at + 3]));
    };
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(be32(16), 256u);
    EXPECT_EQ(be32(20), 256u);
    EXPECT_EQ(png[24], 8);  // bit depth
    EXPECT_EQ(png[25], 6);  // RGBA
}

// HEAD must report the same headers and content-length that a GET would, but send an empty body.
TEST_F(LanServer, HeadAnswersHeadersWithoutBody) {
    Reply r = fetch(port, {"HEAD", "/logo.png", {}, {}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.own_headers(), (std::vector<std::string>{"content-type: image/png",
                                                         "cache-control: max-age=86400"}));
    EXPECT_EQ(r.header("content-length"), std::to_string(assets::logo_png().size()));
    EXPECT_EQ(r.body, "");

    // For the display route, the length follows the default DisplayState as display_state_json
    // writes it.
    r = fetch(port, {"HEAD", "/api/display", {}, {}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(r.header("content-length"),
              std::to_string(display_state_json(DisplayState{}).size()));
}

// Paths must match exactly. A trailing slash, a doubled slash or an unknown file gets a 404 with
// no body and none of the server's own headers.
TEST_F(LanServer, UnknownPathsAndWrongMethodsGetBareAnswers) {
    for (const char* path :
         {"/work/", "/api/health/", "/api/display/", "/nope", "/index.html", "//"}) {
        Reply r = get(port, path);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_EQ(r.body, "") << path;
        EXPECT_TRUE(r.own_headers().empty()) << path;
    }
    struct Case {
        const char* method;
        const char* path;
        const char* allow;
    };
    // A known path used with a method it does not take answers 405, with an Allow header listing
    // its methods. The pages and the state routes take GET and HEAD, and the command route takes
    // only POST.
    for (const Case& c :
         {Case{"POST", "/", "GET,HEAD"}, Case{"PUT", "/api/display", "GET,HEAD"},
          Case{"DELETE", "/logo.png", "GET,HEAD"}, Case{"POST", "/api/work/state", "GET,HEAD"},
          Case{"GET", "/api/work/cmd", "POST"}, Case{"PATCH", "/api/work/cmd", "POST"}}) {
        // Only the POST cases send a body, and "x" is not even JSON, yet the expected answer is
        // still the 405.
        Reply r = fetch(port, {c.method, c.path, {}, c.method == std::string("POST") ? "x" : ""});
        EXPECT_EQ(r.status, 405) << c.method << " " << c.path;
        EXPECT_EQ(r.body, "");
        EXPECT_EQ(r.own_headers(), std::vector<std::string>{std::string("allow: ") + c.allow});
    }
}

// Before any publish, the endpoint serves the default state. After that, each publish of versions
// 1 to 3 must appear on the very next GET.
TEST_F(LanServer, DisplayStateFollowsEveryPublishWithARisingVersion) {
    Reply r = get(port, "/api/display");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.own_headers(), std::vector<std::string>{"content-type: application/json"});
    EXPECT_EQ(r.body, display_state_json(DisplayState{}));

    for (std::uint64_t v = 1; v <= 3; ++v) {
        DisplayState s;
        s.version = v;
        s.status = "cart";
        s.items.push_back({static_cast<std::int64_t>(v), "Item " + std::to_string(v), 1,
                           "\u20ac1.00", "\u20ac1.00"});
        // publish_display_state returns true when the state was stored, and the request that
        // follows must already see it.
        ASSERT_TRUE(publish_display_state(*shared.display, s));
        r = get(port, "/api/display?x=1");
        EXPECT_EQ(r.body, display_state_json(s));
        auto j = json::parse(r.body);
        ASSERT_TRUE(j);
        // Parsing the body back checks that version is a JSON number equal to v, not just matching
        // text.
        EXPECT_EQ((*j)["version"], v);
    }
    // The work screen's state is the same text behind the token.
    EXPECT_EQ(get(port, "/api/work/state" + t()).body, r.body);
}

// Every near miss of the token gets a bare 401: no query, an empty value, upper case, one digit
// short, an encoded trailing space, or the token under a key other than t. The comparison is exact
// and case-sensitive.
TEST_F(LanServer, WorkRoutesWantTheCurrentToken) {
    std::string upper = token;
    // toupper needs a non-negative value, so each char goes through unsigned char first.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& q :
         {std::string(), std::string("?t="), std::string("?t=") + upper,
          std::string("?t=") + token.substr(1), "?t=" + token + "%20", "?q=&x=" + token}) {
        for (const char* route : {"/api/work/state", "/api/work/products"}) {
            Reply r = get(port, route + q);
            EXPECT_EQ(r.status, 401) << route << q;
            EXPECT_EQ(r.body, "");
            EXPECT_TRUE(r.own_headers().empty());
        }
    }
    // With the right token, unknown keys are accepted even when they repeat.
    EXPECT_EQ(get(port, "/api/work/state" + t() + "&extra=1&extra=2").status, 200);

    // The query is read before the token: a repeated key is a 400 even with a wrong token.
    for (const std::string& q : {"?t=" + token + "&t=" + token, std::string("?t=wrong&q=a&q=b")}) {
        Reply r = get(port, "/api/work/state" + q);
        // The 400 carries a plain-text reason after a fixed prefix.
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.own_headers(),
                  std::vector<std::string>{"content-type: text/plain; charset=utf-8"});
        EXPECT_TRUE(r.body.starts_with("Failed to deserialize query string: ")) << r.body;
    }
}

// A new token from connect_new_token shuts out the old one at once, for both state reads and
// commands. The new one works immediately.
TEST_F(LanServer, ANewLinkCutsOffTheOldOne) {
    ASSERT_EQ(get(port, "/api/work/state" + t()).status, 200);
    ServerInfo info = connect_new_token("http://127.0.0.1:" + std::to_string(port) + "/",
                                        *shared.status, *shared.work_token);
    // The fresh token is whatever follows "t=" in the returned work URL.
    std::string fresh = info.work_url.substr(info.work_url.find("t=") + 2);
    ASSERT_NE(fresh, token);
    EXPECT_EQ(get(port, "/api/work/state" + t()).status, 401);
    EXPECT_EQ(post_cmd(port, t(), R"({"type":"pay"})").status, 401);
    EXPECT_EQ(get(port, "/api/work/state?t=" + fresh).status, 200);
    // The pages themselves still load with the old link.
    EXPECT_EQ(get(port, "/work" + t()).status, 200);
    // The status still reads "running", so the returned info reports the server as running.
    EXPECT_TRUE(info.running);
}

// The currency is published through the display state first, and every price below carries it. The
// expected list shows names sorted case-insensitively, quotes escaped inside JSON strings and a
// thousands separator in prices.
TEST_F(LanServer, ProductTilesFromTheServersOwnConnection) {
    DisplayState s;
    s.currency = "\u20ac";
    ASSERT_TRUE(publish_display_state(*shared.display, s));

    Reply r = get(port, "/api/work/products" + t() + "&q=");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.own_headers(), std::vector<std::string>{"content-type: application/json"});
    EXPECT_EQ(r.body,
              "[{\"id\":2,\"name\":\"apple "
              "\\\"green\\\"\",\"barcode\":\"\",\"price\":\"\u20ac1,234.56\",\"stock\":0,"
              "\"low_stock\":20,\"color\":\"#edeef1\"},"
              "{\"id\":3,\"name\":\"Banana\",\"barcode\":\"3830003\",\"price\":\"\u20ac0.99\","
              "\"stock\":-1,"
              "\"low_stock\":20,\"color\":\"\"},"
              "{\"id\":5,\"name\":\"Blue "
              "cheese\",\"barcode\":\"3830005\",\"price\":\"\u20ac1.50\",\"stock\":3,"
              "\"low_stock\":10,\"color\":\"\"},"
              "{\"id\":1,\"name\":\"Dried Thyme "
              "5g\",\"barcode\":\"3830001\",\"price\":\"\u20ac200.00\",\"stock\":12,"
              "\"low_stock\":5,\"color\":\"#0a1b2c\"}]");

    // Returns the product names in answer order. A body that does not parse gives an empty list,
    // which the comparisons below then reject.
    auto names = [&](const std::string& q) {
        Reply x = get(port, "/api/work/products" + t() + q);
        EXPECT_EQ(x.status, 200);
        std::vector<std::string> out;
        auto j = json::parse(x.body);
        if (j)
            for (const auto& p : *j) out.push_back(p["name"]);
        return out;
    };
    // "+++" decodes to three spaces, which counts as a blank search.
    EXPECT_EQ(names("&q=+++").size(), 4u);                                        // blank lists all
    EXPECT_EQ(names("&q=BAN"), std::vector<std::string>{"Banana"});               // any case
    EXPECT_EQ(names("&q=3830001"), std::vector<std::string>{"Dried Thyme 5g"});   // by barcode
    EXPECT_EQ(names("&q=blue+cheese"), std::vector<std::string>{"Blue cheese"});  // "+" is a space
    EXPECT_EQ(names("&q=Hidden").size(), 0u);                                     // inactive
}

// Putting a directory where the database file was makes it unreadable. The answer is then a bare
// 500, with no body and none of the server's headers.
TEST_F(LanServer, ProductsFailWithABare500WhenTheDatabaseCannotBeRead) {
    std::filesystem::remove(dir / "kestrova.sqlite3");
    std::filesystem::create_directories(dir / "kestrova.sqlite3");  // a folder where the file was
    Reply r = get(port, "/api/work/products" + t());
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "");
    EXPECT_TRUE(r.own_headers().empty());
}

TEST_F(LanServer, ProductsWaitOutAWriteOnTheTillInsteadOfFailing) {
    // The server's own connection has a busy timeout: a request that meets a write in progress
    // waits for it rather than answering 500.
    auto till = db::open(dir / "kestrova.sqlite3");
    ASSERT_TRUE(till);
    // This separate connection holds an exclusive lock while its update of product 1's stock to 99
    // is still uncommitted.
    ASSERT_TRUE(
        db::execute_batch(*till, "BEGIN EXCLUSIVE; UPDATE products SET stock = 99 WHERE id = 1;"));
    auto started = std::chrono::steady_clock::now();
    // The commit comes after 700 ms. The request must then have waited at least 600 ms, which
    // leaves slack for timers, and must see the committed stock of 99.
    std::thread commit([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        ASSERT_TRUE(db::execute_batch(*till, "COMMIT;"));
    });
    Reply r = get(port, "/api/work/products" + t() + "&q=thyme");
    auto waited = std::chrono::steady_clock::now() - started;
    commit.join();
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("\"stock\":99"), std::string::npos) << r.body;
    EXPECT_GE(waited, std::chrono::milliseconds(600));
}

// Commands may come as objects or in the array form such as ["dec",1]. All of them decode into
// RemoteCmd values, each answers {"ok":true}, and they are queued in the order they were sent.
TEST_F(LanServer, CommandsReachTheWorkerInOrder) {
    for (const char* body :
         {R"({"type":"add","product_id":1})", R"({"type":"scan","code":"3830003"})", R"(["dec",1])",
          R"({"type":"pay"})"}) {
        Reply r = post_cmd(port, t(), body);
        EXPECT_EQ(r.status, 200) << body << " " << r.body;
        EXPECT_EQ(r.body, R"({"ok":true})");
        EXPECT_EQ(r.own_headers(), std::vector<std::string>{"content-type: application/json"});
    }
    // The content type is judged by its media type, case-insensitively, and a +json suffix also
    // counts.
    EXPECT_EQ(post_cmd(port, t(), R"({"type":"clear"})", "application/json; charset=utf-8").status,
              200);
    EXPECT_EQ(post_cmd(port, t(), R"({"type":"clear"})", "Application/Vnd.Kestrova+JSON").status,
              200);

    std::vector<RemoteCmd> got;
    while (auto c = shared.remote_rx.try_receive()) got.push_back(*c);
    EXPECT_EQ(got, (std::vector<RemoteCmd>{remote::Add{1}, remote::Scan{"3830003"}, remote::Dec{1},
                                           remote::Pay{}, remote::Clear{}, remote::Clear{}}));
}

// Each case breaks one or two rules, so the status shows which check runs first. The order is
// repeated query key, content type, body size, JSON syntax, command shape and last the token. A
// wrong token never hides an earlier fault.
TEST_F(LanServer, CommandChecksComeInTheirOrder) {
    const std::string wrong = "?t=0000";
    struct Case {
        std::string name;
        std::string query;
        std::string body;
        std::string type;
        int status;
        std::string prefix;  // "" for a bare answer
    };
    // The limit is 2 × 1024 × 1024 = 2,097,152 bytes, and big is one byte over it. exactly_limit
    // pads a valid command with spaces to exactly the limit, and that must be accepted.
    const std::string big(2 * 1024 * 1024 + 1, ' ');
    std::string exactly_limit = R"({"type":"pay"})";
    exactly_limit.resize(2 * 1024 * 1024, ' ');
    const Case cases[] = {
        {"repeated key before all", "?t=a&t=b", "nonsense", "text/plain", 400,
         "Failed to deserialize query string: "},
        {"content type before body", wrong, big, "text/plain", 415,
         "Expected request with `Content-Type: application/json`"},
        {"missing content type", t(), R"({"type":"pay"})", "", 415,
         "Expected request with `Content-Type: application/json`"},
        {"plain text with the right token", t(), R"({"type":"pay"})", "text/plain", 415,
         "Expected request"},
        {"oversized body before token", wrong, big, "application/json", 413,
         "Failed to buffer the request body: "},
        {"bad JSON before token", wrong, R"({"type":)", "application/json", 400,
         "Failed to parse the request body as JSON: "},
        {"empty body", t(), "", "application/json", 400,
         "Failed to parse the request body as JSON: "},
        {"no command before token", wrong, R"({"type":"fly"})", "application/json", 422,
         "Failed to deserialize the JSON body into the target type: "},
        {"wrong token last", wrong, R"({"type":"pay"})", "application/json", 401, ""},
        {"no token", "", R"({"type":"pay"})", "application/json", 401, ""},
        {"exactly 2 MiB", t(), exactly_limit, "application/json", 200, "{\"ok\":true}"},
    };
    for (const Case& c : cases) {
        Reply r = post_cmd(port, c.query, c.body, c.type);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body.substr(0, 200);
        if (c.prefix.empty()) {
            EXPECT_EQ(r.body, "") << c.name;
            EXPECT_TRUE(r.own_headers().empty()) << c.name;
        } else {
            EXPECT_TRUE(r.body.starts_with(c.prefix)) << c.name << ": " << r.body;
            // Successful answers are JSON, so the plain-text content-type is checked only on
            // refusals.
            if (c.status != 200) {
                EXPECT_EQ(r.own_headers(),
                          std::vector<std::string>{"content-type: text/plain; charset=utf-8"})
                    << c.name;
            }
        }
    }
    // Only the one accepted command was queued.
    EXPECT_TRUE(shared.remote_rx.try_receive().has_value());
    EXPECT_FALSE(shared.remote_rx.try_receive().has_value());
}

// A chunked body has no content-length, so the limit must be enforced while the body is buffered.
// Three 1 MiB chunks make 3,145,728 bytes, over the 2 MiB limit. Each chunk's size line holds its
// length in hex.
TEST_F(LanServer, ChunkedOversizedBodyIs413) {
    asio::io_context io;
    tcp::socket sock(io);
    sock.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    std::string head = "POST /api/work/cmd" + t() +
                       " HTTP/1.1\r\nHost: x\r\nContent-Type: "
                       "application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    asio::write(sock, asio::buffer(head));
    std::string chunk(1024 * 1024, ' ');
    char size_line[32];
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
    beast::error_code ec;
    // Writing stops at the first error, because the server may answer and close before every chunk
    // is sent.
    for (int i = 0; i < 3 && !ec; ++i) {
        asio::write(sock, asio::buffer(std::string(size_line) + chunk + "\r\n"), ec);
    }
    beast::flat_buffer buf;
    Reply r = read_reply(sock, buf, false);
    EXPECT_EQ(r.status, 413);
    EXPECT_TRUE(r.body.starts_with("Failed to buffer the request body: "));
}

// Refusal texts name the reason and the line and column where reading stopped. -0 counts as a
// float rather than an i64, a repeated field is refused with 422, and broken JSON gets 400 rather
// than 422.
TEST_F(LanServer, CommandRefusalsSayWhatAndWhere) {
    struct Case {
        std::string body;
        int status;
        std::string answer;
    };
    const Case cases[] = {
        {"{\n  \"type\": \"add\",\n  \"product_id\": -0\n}", 422,
         "Failed to deserialize the JSON body into the target type: invalid type: floating point "
         "`-0.0`, expected i64 "
         "at line 4 column 1"},
        {R"({"type":"scan","code":"a","code":"b"})", 422,
         "Failed to deserialize the JSON body into the target type: duplicate field `code` at line "
         "1 column 37"},
        {R"({"type":"pay","type":"pay"})", 422,
         "Failed to deserialize the JSON body into the target type: duplicate field `type` at line "
         "1 column 21"},
        {"{\"type\":\"pay\"", 400,
         "Failed to parse the request body as JSON: EOF while parsing an object at line 1 column "
         "13"},
        {"{\n\"type\": pay}", 400,
         "Failed to parse the request body as JSON: expected value at line 2 column 9"},
    };
    for (const Case& c : cases) {
        Reply r = post_cmd(port, t(), c.body);
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(r.body, c.answer) << c.body;
    }
    EXPECT_FALSE(shared.remote_rx.try_receive().has_value());  // nothing reached the worker
}

// Once the worker's end of the channel is closed, a valid command answers a bare 503.
TEST_F(LanServer, ClosedChannelAnswers503) {
    shared.remote_rx.close();
    Reply r = post_cmd(port, t(), R"({"type":"pay"})");
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body, "");
    EXPECT_TRUE(r.own_headers().empty());
    // The checks before the send still answer first.
    EXPECT_EQ(post_cmd(port, t(), R"({"type":"x"})").status, 422);
}

TEST_F(LanServer, KeepAliveConnectionsAreServedConcurrently) {
    // Idle keep-alive connections and one half-sent request do not hold up other clients.
    asio::io_context io;
    std::vector<tcp::socket> idle;
    for (int i = 0; i < 4; ++i) {
        idle.emplace_back(io);
        idle.back().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    }
    // idle[0] stops partway through its headers, so its connection sits mid-request while 20 other
    // requests go through.
    asio::write(idle[0], asio::buffer(std::string("GET /api/display HTTP/1.1\r\nHo")));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(get(port, "/api/health").body, "ok");

    // Several requests on one connection.
    tcp::socket& s = idle[1];
    // One buffer serves all three reads on this connection, so any bytes read past one reply are
    // kept for the next.
    beast::flat_buffer buf;
    for (int i = 0; i < 3; ++i) {
        asio::write(s, asio::buffer(std::string("GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n")));
        EXPECT_EQ(read_reply(s, buf, false).body, "ok");
    }
}

// A second server on the same port cannot bind. Its status starts as "Starting on port N…" and
// ends as "Cannot bind port N: " followed by a non-empty reason.
TEST_F(LanServer, TakenPortIsReportedInTheStatus) {
    auto other = make_server_shared(dir / "kestrova.sqlite3", port);
    EXPECT_EQ(read_server_status(*other.status),
              "Starting on port " + std::to_string(port) + "\u2026");
    WebServer second = start_web_server(other.status, other.state, port, {.address = "127.0.0.1"});
    // Dropping this reference leaves the failed server as the last holder of the state.
    other.state.reset();
    // wait_bound gives 0 because no port was bound.
    EXPECT_EQ(second.wait_bound(), 0);
    second.stop();
    std::string status = read_server_status(*other.status);
    EXPECT_TRUE(status.starts_with("Cannot bind port " + std::to_string(port) + ": ")) << status;
    EXPECT_GT(status.size(), ("Cannot bind port " + std::to_string(port) + ": ").size());
    EXPECT_FALSE(build_server_info("http://localhost/", *other.status, *other.work_token).running);
    // The worker's end sees the channel closed once the failed server has let go of its state.
    EXPECT_FALSE(other.remote_rx.receive().has_value());
    // The first server is unaffected.
    EXPECT_EQ(get(port, "/api/health").body, "ok");
}
