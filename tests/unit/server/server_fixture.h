/*
 * Starts the real server in each test of the LanServer fixture, with a freshly seeded database in
 * a temporary folder. It also provides a small Beast client to query it. SetUp seeds the database,
 * builds the shared server state, reads the work token, starts the web server and waits for the
 * port it binds. fetch, get and post_cmd each open a new loopback connection, and read_reply
 * parses the answer into a Reply. Subclasses override options() to start the server with other
 * limits.
 */
#pragma once
// The real server on a free loopback port, and a small HTTP client to check it with.
#include <utility>

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "db/database.h"
#include "db/schema.h"
#include "json/reader.h"
#include "server/assets.h"
#include "server/connect.h"
#include "server/server.h"
#include "server/token.h"
#include "support/temp_dir.h"

namespace server_test {

using namespace kestrova;
using namespace kestrova::server;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// A parsed HTTP answer. Header names are lower-cased so lookups do not depend on the case the
// server used.
struct Reply {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // lower-case names, in order
    std::string body;

    std::string header(std::string_view name) const {
        for (const auto& [k, v] : headers)
            if (k == name) return v;
        return "<none>";
    }
    // Header names other than the framing ones (content-length, date, connection).
    std::vector<std::string> own_headers() const {
        std::vector<std::string> out;
        for (const auto& [k, v] : headers)
            if (k != "content-length" && k != "date" && k != "connection")
                out.push_back(k + ": " + v);
        return out;
    }
};

inline std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// body_limit(none) lifts Beast's default body cap so large product lists parse. skip(head) makes a
// HEAD answer end after its headers despite its Content-Length. `buf` is passed in so that bytes
// read past one reply on a keep-alive connection stay available for the next.
inline Reply read_reply(tcp::socket& sock, beast::flat_buffer& buf, bool head) {
    http::response_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    parser.skip(head);
    http::read(sock, buf, parser);
    Reply r;
    r.status = static_cast<int>(parser.get().result_int());
    for (const auto& f : parser.get())
        r.headers.emplace_back(lower(std::string(f.name_string())), std::string(f.value()));
    r.body = parser.get().body();
    return r;
}

struct Request {
    std::string method = "GET";
    std::string target = "/";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// One request on a new connection.
inline Reply fetch(std::uint16_t port, const Request& rq) {
    asio::io_context io;
    tcp::socket sock(io);
    sock.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    http::request<http::string_body> req;
    req.method_string(rq.method);
    req.target(rq.target);
    req.version(11);
    req.set(http::field::host, "127.0.0.1");
    // set replaces an earlier header of the same name, so when a name repeats in rq.headers only
    // its last value is sent.
    for (const auto& [k, v] : rq.headers) req.set(k, v);
    req.body() = rq.body;
    // Sets Content-Length from the body, so a POST with an empty body still says Content-Length:
    // 0, while a bodiless GET carries no length header.
    if (!rq.body.empty() || rq.method == "POST") req.prepare_payload();
    http::write(sock, req);
    beast::flat_buffer buf;
    return read_reply(sock, buf, rq.method == "HEAD");
}

inline Reply get(std::uint16_t port, const std::string& target) {
    return fetch(port, {"GET", target, {}, {}});
}

// An empty content_type sends no Content-Type header at all.
inline Reply post_cmd(std::uint16_t port, const std::string& query, const std::string& body,
                      std::string content_type = "application/json") {
    Request rq{"POST", "/api/work/cmd" + query, {}, body};
    if (!content_type.empty()) rq.headers.emplace_back("Content-Type", content_type);
    return fetch(port, rq);
}

// Members are built in declaration order: tmp must come before dir, because dir is taken from
// tmp.path().
class LanServer : public ::testing::Test {
protected:
    kestrova::test::TempDir tmp;
    std::filesystem::path dir = tmp.path();
    ServerShared shared;
    WebServer server;
    std::uint16_t port = 0;
    std::string token;

    // The database must exist and be seeded before make_server_shared opens it.
    void SetUp() override {
        make_database();
        shared = make_server_shared(dir / "kestrova.sqlite3", 0);
        token = *shared.work_token->read();
        server = start_web_server(shared.status, shared.state, 0, options());
        // Drops the fixture's own handle on the state once the server has been started with it.
        shared.state.reset();
        port = server.wait_bound();
        // A port of 0 means the server did not bind; the status text says why.
        ASSERT_NE(port, 0) << read_server_status(*shared.status);
    }

    void TearDown() override { server.stop(); }

    // The rows cover edge cases: a colour not in #RRGGBB form, a null barcode, a name with quotes,
    // negative and zero stock, an inactive product, and category 77 with no category row.
    void make_database() {
        auto c = db::open(dir / "kestrova.sqlite3");
        ASSERT_TRUE(c) << c.error();
        ASSERT_TRUE(db::setup_database(*c));
        ASSERT_TRUE(db::execute_batch(*c, R"SQL(
            DELETE FROM products;
            DELETE FROM categories;
            INSERT INTO categories(id, name, color, sort) VALUES (1, 'Herbs', '#0A1b2C', 0), (2, 'Odd', 'zzz', 1);
            INSERT INTO products(id, name, barcode, price, stock, low_stock, active, category_id) VALUES
              (1, 'Dried Thyme 5g', '3830001', 20000, 12, 5, 1, 1),
              (2, 'apple "green"', NULL, 123456, 0, 20, 1, 2),
              (3, 'Banana', '3830003', 99, -1, 20, 1, NULL),
              (4, 'Hidden', '3830004', 100, 1, 1, 0, 1),
              (5, 'Blue cheese', '3830005', 150, 3, 10, 1, 77);
        )SQL"));
    }

    // The work token as a query string, to be followed by "&q=..." on work URLs.
    std::string t() const { return "?t=" + token; }

    // What the server is started with; the limit tests use short times.
    virtual WebServerOptions options() const { return {.address = "127.0.0.1"}; }
};

}  // namespace server_test
