// What the server holds against busy databases, slow or silent clients and descriptor floods,
// and what it leaves to programs started from the program.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/opener.h"
#include "server/work_products.h"
#include "server/work_query.h"
#include "server_fixture.h"

// Passed to posix_spawn so the child runs with this process's environment.
extern char** environ;

using namespace server_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// A plain blocking socket with close-on-exec, so the spawned child never inherits the test's
// client ends. Returns -1 if the socket or the connect fails.
int connect_to(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// MSG_NOSIGNAL keeps a send to a socket the server has already closed from raising SIGPIPE. The
// result is ignored because the tests judge the server by what they read back.
void send_text(int fd, std::string_view s) {
    (void)!::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
}

struct Received {
    std::string data;
    bool closed = false;
    milliseconds after{0};  // from the start until the peer closed (or the wait ended)
};

// Reads until the peer closes or `limit` has passed since `start`, sending one of `drip` every
// `every`; `after` counts from `start`.
Received read_until_closed(int fd, milliseconds limit, std::vector<std::string> drip = {},
                           milliseconds every = 100ms, Clock::time_point start = Clock::now()) {
    // Each wait is the shorter of the time left and the time to the next drip. ceil keeps a
    // sub-millisecond remainder from becoming a 0 ms poll that spins, and max(0) covers a drip
    // that is already overdue. With limit 6 s and every 100 ms, pieces go out at start + 100 ms, +
    // 200 ms and so on.
    Received r;
    std::size_t next = 0;
    auto next_drip = start + every;
    for (;;) {
        auto now = Clock::now();
        if (now - start >= limit) break;
        auto wait = std::min<Clock::duration>(limit - (now - start),
                                              drip.empty() ? limit : next_drip - now);
        pollfd p{fd, POLLIN, 0};
        int n = ::poll(
            &p, 1,
            static_cast<int>(std::max<long>(0, std::chrono::ceil<milliseconds>(wait).count())));
        if (n > 0) {
            char buf[65536];
            ssize_t got = ::recv(fd, buf, sizeof buf, 0);
            // Zero is an orderly close and a negative value is a reset; both count as the server
            // ending the connection.
            if (got <= 0) {
                r.closed = true;
                break;
            }
            r.data.append(buf, static_cast<std::size_t>(got));
        }
        if (!drip.empty() && Clock::now() >= next_drip) {
            // The pieces are sent in turn; a single piece is sent again each time.
            send_text(fd, drip[next++ % drip.size()]);
            next_drip += every;
        }
    }
    r.after = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    return r;
}

// Reads the three digits after "HTTP/1.1 ", so "HTTP/1.1 431 ..." gives 431. Returns 0 when
// nothing came or the text starts otherwise; the size check keeps substr from running short.
int status_of(const std::string& raw) {
    if (!raw.starts_with("HTTP/1.1 ") || raw.size() < 12) return 0;
    return std::stoi(raw.substr(9, 3));
}

// Short limits, so that the tests see each of them act.
class LanServerLimits : public LanServer {
protected:
    // The limits are far enough apart that the moment of a cut shows which one acted: about 500,
    // 900 or 1300 ms.
    WebServerOptions options() const override {
        WebServerOptions o{.address = "127.0.0.1"};
        o.header_timeout = 500ms;
        o.idle_timeout = 900ms;
        o.body_timeout = 1300ms;
        o.max_connections = 4;
        return o;
    }
};

}  // namespace

// The display is answered from the published state, so it must keep answering while another
// connection holds an exclusive write transaction. Product queries must wait for the COMMIT and
// then see stock 77.
TEST_F(LanServer, DisplayAnswersWhileATillHoldsTheDatabase) {
    DisplayState s;
    s.version = 1;
    s.currency = "\u20ac";
    s.items.push_back({1, "Dried Thyme 5g", 2, "\u20ac200.00", "\u20ac400.00"});
    ASSERT_TRUE(publish_display_state(*shared.display, s));
    const std::string expected = display_state_json(s);

    auto till = db::open(dir / "kestrova.sqlite3");
    ASSERT_TRUE(till);
    ASSERT_TRUE(
        db::execute_batch(*till, "BEGIN EXCLUSIVE; UPDATE products SET stock = 77 WHERE id = 1;"));

    // Two phones ask for products while the till holds its write transaction.
    std::vector<Reply> products(2);
    std::vector<milliseconds> waited(2);
    std::vector<std::thread> phones;
    for (int i = 0; i < 2; ++i) {
        phones.emplace_back([&, i] {
            auto start = Clock::now();
            products[i] = get(port, "/api/work/products" + t() + (i ? "&q=thyme" : "&q="));
            waited[i] = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
        });
    }
    // Lets both product requests reach the server and block on the database before the display
    // starts polling.
    std::this_thread::sleep_for(100ms);

    // The customer display keeps polling on its keep-alive connection.
    asio::io_context io;
    tcp::socket display(io);
    display.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    beast::flat_buffer buf;
    milliseconds slowest{0};
    int polls = 0;
    // Every poll reuses one keep-alive connection and one buffer, as a display would.
    for (auto end = Clock::now() + 1500ms; Clock::now() < end; ++polls) {
        auto start = Clock::now();
        asio::write(display,
                    asio::buffer(std::string("GET /api/display HTTP/1.1\r\nHost: x\r\n\r\n")));
        Reply r = read_reply(display, buf, false);
        slowest = std::max(slowest, std::chrono::duration_cast<milliseconds>(Clock::now() - start));
        ASSERT_EQ(r.status, 200);
        ASSERT_EQ(r.body, expected);
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(db::execute_batch(*till, "COMMIT;"));
    for (auto& p : phones) p.join();

    // Held by the till's transaction, a poll would take its 1.5 s; the margin is for a busy
    // machine (how fast the display answers is the HTTP bench's business).
    EXPECT_LT(slowest, 700ms) << polls << " polls";
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(products[i].status, 200);
        EXPECT_NE(products[i].body.find("\"stock\":77"), std::string::npos);
        // The phones start about 100 ms before the 1.5 s of polling, and the commit comes only
        // after it, so a genuine wait lasts at least about 1.4 s.
        EXPECT_GE(waited[i], 1400ms);  // they really waited for the till
    }
}

// The header timeout must cut a client that sends nothing and also one that keeps dribbling header
// lines, so it bounds the whole header time. The idle timeout cuts a keep-alive connection after
// one answer. The body timeout cuts a body that promises 60 bytes but gets one space every 100 ms.
TEST_F(LanServerLimits, SlowSilentAndIdleClientsAreCutAtTheirLimits) {
    const std::string request = "GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string cmd_head =
        "POST /api/work/cmd" + t() +
        " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 60\r\n\r\n";
    struct Case {
        const char* name;
        std::string opening;            // sent at once
        std::vector<std::string> drip;  // then one piece every 100 ms
        milliseconds limit;
        bool answered;  // whether an answer comes before the cut
    };
    const Case cases[] = {
        {"silent after connecting", "", {}, 500ms, false},
        {"headers dribbled", "GET /api/health HTTP/1.1\r\n", {"X-A: b\r\n"}, 500ms, false},
        {"idle keep-alive", request, {}, 900ms, true},
        {"body dribbled", cmd_head, {" "}, 1300ms, false},
    };
    for (const Case& c : cases) {
        // Counted from before the connection exists, so the server's clock can only start later.
        const auto start = Clock::now();
        int fd = connect_to(port);
        ASSERT_GE(fd, 0);
        send_text(fd, c.opening);
        Received r = read_until_closed(fd, 6s, c.drip, 100ms, start);
        ::close(fd);
        EXPECT_TRUE(r.closed) << c.name;
        EXPECT_GE(r.after, c.limit) << c.name;
        // The upper bound leaves 2.5 s for a busy machine while still catching a limit that did
        // not act.
        EXPECT_LT(r.after, c.limit + 2500ms) << c.name;
        // Only the idle case may have got a 200 before it was cut.
        EXPECT_EQ(status_of(r.data) == 200, c.answered) << c.name << ": " << r.data.substr(0, 40);
    }
    // The server itself goes on.
    EXPECT_EQ(get(port, "/api/health").body, "ok");
}

// With max_connections at 4, a fifth connection gets no answer while four are open. Once one of
// them closes, the fifth must be served well within its idle window.
TEST_F(LanServerLimits, ConnectionsBeyondTheLimitWaitUntilOneCloses) {
    // Four keep-alive connections, each served once and then idle (cut only after 900 ms).
    std::vector<int> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(connect_to(port));
        send_text(held.back(), "GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n");
        pollfd p{held.back(), POLLIN, 0};
        // Waits up to 2 s for each of the four to be answered, so that all four are truly open on
        // the server.
        ASSERT_EQ(::poll(&p, 1, 2000), 1);
        char buf[512];
        ASSERT_GT(::recv(held.back(), buf, sizeof buf, 0), 0);
    }
    int late = connect_to(port);
    ASSERT_GE(late, 0);
    send_text(late, "GET /api/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // 300 ms of silence shows the fifth request is not being served.
    Received early = read_until_closed(late, 300ms);
    EXPECT_EQ(early.data, "");  // not accepted while four connections are open
    ::close(held[0]);           // one closes: the waiting one is served
    Received r = read_until_closed(late, 2s);
    EXPECT_EQ(status_of(r.data), 200) << r.data;
    EXPECT_LT(r.after, 600ms);
    ::close(late);
    for (std::size_t i = 1; i < held.size(); ++i) ::close(held[i]);
}

// Each bad request must get its status, a Connection: close header and a closed connection. The
// 200-header case is about 9.8 KB in all although no single line is large, so the cap applies to
// the whole header block.
TEST_F(LanServerLimits, OversizedHeadersAndBrokenFramingAreAnswered) {
    const std::string cmd =
        "POST /api/work/cmd" + t() + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
    struct Case {
        const char* name;
        std::string request;
        int status;
    };
    const Case cases[] = {
        {"one header over the limit",
         "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(9000, 'a') + "\r\n\r\n", 431},
        {"many headers over the limit",
         "GET / HTTP/1.1\r\n" +
             [] {
                 std::string h;
                 for (int i = 0; i < 200; ++i)
                     h += "X-H" + std::to_string(i) + ": " + std::string(40, 'b') + "\r\n";
                 return h;
             }() +
             "\r\n",
         431},
        {"target over the limit", "GET /" + std::string(9000, 'c') + " HTTP/1.1\r\nHost: x\r\n\r\n",
         431},
        {"header without a colon", "GET / HTTP/1.1\r\nHost x\r\n\r\n", 400},
        {"control bytes for a method", std::string("\x01\x02 / HTTP/1.1\r\n\r\n"), 400},
        {"no version", "GET /\r\nHost: x\r\n\r\n", 400},
        {"length not a number", "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n", 400},
        {"two different lengths",
         "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
        {"broken chunk on a page",
         "GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
        {"broken chunk on a command", cmd + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
    };
    for (const Case& c : cases) {
        int fd = connect_to(port);
        ASSERT_GE(fd, 0);
        send_text(fd, c.request);
        Received r = read_until_closed(fd, 3s);
        ::close(fd);
        EXPECT_EQ(status_of(r.data), c.status) << c.name << ": " << r.data.substr(0, 60);
        EXPECT_TRUE(r.closed) << c.name;  // framing is lost: the connection ends
        EXPECT_NE(r.data.find("Connection: close"), std::string::npos) << c.name;
    }
    // None of the broken command requests may have reached the remote command channel.
    EXPECT_TRUE(shared.remote_rx.try_receive() == std::nullopt);
}

TEST(LanServerFlood, MoreIdleSocketsThanDescriptorsStillLeaveTheDisplayAnswering) {
    // The server runs in a child whose descriptor limit is 1024; this process holds 1,100 idle
    // sockets against it, more than the child could ever have open.
    rlimit mine{};
    getrlimit(RLIMIT_NOFILE, &mine);
    // The test needs 1,100 sockets plus its other descriptors, so it skips when the hard limit is
    // below 1300. It raises the soft limit to at most 4096.
    if (mine.rlim_max != RLIM_INFINITY && mine.rlim_max < 1300)
        GTEST_SKIP() << "descriptor limit too low here";
    rlimit raised = mine;
    raised.rlim_cur = std::min<rlim_t>(mine.rlim_max, 4096);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);

    auto dir =
        std::filesystem::temp_directory_path() / ("kestrova_flood_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        auto c = db::open(dir / "kestrova.sqlite3");
        ASSERT_TRUE(c);
        ASSERT_TRUE(db::setup_database(*c));
        ASSERT_TRUE(db::execute_batch(
            *c,
            "DELETE FROM products; INSERT INTO products(name, price, stock, low_stock, "
            "active) VALUES ('Salt', 100, 1, 1, 1);"));
    }

    // With O_CLOEXEC the pipe ends are closed in the child except for the two dup2 targets. dup2
    // leaves those without close-on-exec, so the child gets only its standard input and output.
    int to_child[2], from_child[2];
    ASSERT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(from_child, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&fa, from_child[1], 1);
    std::string program = LAN_SERVER_CHILD, db_file = (dir / "kestrova.sqlite3").string(),
                header_ms = "300";
    char* argv[] = {program.data(), db_file.data(), header_ms.data(), nullptr};
    pid_t pid = 0;
    // LAN_SERVER_CHILD is the path of the child program, given at build time.
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(to_child[0]);
    ::close(from_child[1]);

    std::string line;
    char ch;
    while (::read(from_child[0], &ch, 1) == 1 && ch != '\n') line += ch;
    ::close(from_child[0]);
    ASSERT_NE(line.find(' '), std::string::npos) << line;
    const auto child_port = static_cast<std::uint16_t>(std::stoi(line.substr(0, line.find(' '))));
    const std::string child_token = line.substr(line.find(' ') + 1);

    std::vector<int> idle;
    // More sockets than the child's 1024 descriptors. They stay silent, so the child's 300 ms
    // header timeout is what lets it cut them.
    for (int i = 0; i < 1100; ++i) {
        int fd = connect_to(child_port);
        ASSERT_GE(fd, 0) << "socket " << i;
        idle.push_back(fd);
    }
    auto start = Clock::now();
    Reply display = get(child_port, "/api/display");
    Reply products = get(child_port, "/api/work/products?t=" + child_token);
    auto took = Clock::now() - start;
    EXPECT_EQ(display.status, 200);
    // Nothing is ever published in the child, so the display shows the default state.
    EXPECT_EQ(display.body, display_state_json(DisplayState{}));
    EXPECT_EQ(products.status, 200);
    EXPECT_NE(products.body.find("\"name\":\"Salt\""), std::string::npos);
    EXPECT_LT(took, 20s);

    for (int fd : idle) ::close(fd);
    ::close(to_child[1]);  // the child stops when its input closes
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Restores this process's descriptor limit and removes the database folder.
    setrlimit(RLIMIT_NOFILE, &mine);
    std::filesystem::remove_all(dir);
}

TEST_F(LanServer, SocketsAreCloseOnExecAndOpenedProgramsInheritOnlyTheStandardDescriptors) {
    // One connection open, so that the server holds an accepted socket besides its listener.
    asio::io_context io;
    tcp::socket client(io);
    client.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    asio::write(client, asio::buffer(std::string("GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n")));
    beast::flat_buffer buf;
    ASSERT_EQ(read_reply(client, buf, false).body, "ok");

    int server_sockets = 0;
    // Of the sockets this process holds, keeps only those whose local port is the server's: the
    // listener and the accepted connection. The client end has a different local port and is
    // skipped.
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(e.path().filename().string());
        sockaddr_in a{};
        socklen_t len = sizeof a;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
            a.sin_family != AF_INET)
            continue;
        if (ntohs(a.sin_port) != port) continue;  // the test's own client end
        ++server_sockets;
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
    }
    // Exactly two, so a socket missing from the scan cannot pass unchecked.
    EXPECT_EQ(server_sockets, 2);  // the listener and the accepted connection

    // A descriptor without close-on-exec, as a library might leave one, is not passed on either.
    int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 3);
    auto script = dir / "list-fds";
    // exec replaces the shell, so /proc/self/fd lists the descriptors of the process the opener
    // started. The listing goes to the file named by the first argument.
    std::ofstream(script) << "#!/bin/sh\nexec ls -l /proc/self/fd > \"$1\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    auto listing = dir / "fds.txt";
    auto r = platform::run_opener_program(script.string(), listing.string());
    ::close(leaky);
    ASSERT_TRUE(r) << r.error();

    std::ifstream in(listing);
    std::string entry;
    std::vector<std::string> fds;
    // Each `ls -l` line ends "... N -> target"; the descriptor is the last word before the arrow.
    while (std::getline(in, entry)) {
        auto arrow = entry.find(" -> ");
        if (arrow == std::string::npos) continue;
        std::string before = entry.substr(0, arrow);
        std::string fd = before.substr(before.rfind(' ') + 1);
        std::string target = entry.substr(arrow + 4);
        // Besides 0, 1 and 2, only ls's own handle on the folder it lists.
        if (fd == "0" || fd == "1" || fd == "2" ||
            (target.starts_with("/proc/") && target.ends_with("/fd")))
            continue;
        fds.push_back(fd + " -> " + target);
    }
    EXPECT_TRUE(fds.empty()) << ::testing::PrintToString(fds);
}

// Product answers may be kept between requests, yet each change made by another connection must
// show up at once. Each answer must be byte-equal to work_products_json on the same database and
// currency.
TEST_F(LanServer, KeptProductAnswersFollowEveryChangeByOtherConnections) {
    DisplayState s;
    s.currency = "\u20ac";
    ASSERT_TRUE(publish_display_state(*shared.display, s));
    auto products = [&](const std::string& q) {
        return get(port, "/api/work/products" + t() + "&q=" + q).body;
    };
    auto direct = [&](const std::string& q, const std::string& currency) {
        auto body = work_products_json(dir / "kestrova.sqlite3", q, currency);
        return body ? *body : "failed: " + body.error();
    };
    const std::string first = products("");
    // A second request with no change in between gives the same bytes.
    EXPECT_EQ(products(""), first);

    auto till = db::open(dir / "kestrova.sqlite3");
    ASSERT_TRUE(till);
    struct Change {
        const char* name;
        const char* sql;
        const char* expected;
    };
    for (const Change& c : {
             Change{"stock", "UPDATE products SET stock = 41 WHERE id = 1", "\"stock\":41"},
             Change{"category colour", "UPDATE categories SET color = '#102030' WHERE id = 1",
                    "\"color\":\"#102030\""},
             Change{"new product",
                    "INSERT INTO products(name, price, stock, low_stock, active) VALUES ('Aaa', 5, "
                    "0, 0, 1)",
                    "\"name\":\"Aaa\""},
         }) {
        ASSERT_TRUE(db::execute_batch(*till, c.sql)) << c.name;
        std::string body = products("");
        EXPECT_NE(body.find(c.expected), std::string::npos) << c.name << ": " << body;
        EXPECT_EQ(body, direct("", "\u20ac")) << c.name;
    }

    // A changed currency is a different answer, without any database change.
    s.currency = "$";
    ASSERT_TRUE(publish_display_state(*shared.display, s));
    EXPECT_NE(products("").find("\"price\":\"$200.00\""), std::string::npos);

    // The same bytes as a connection of its own per request, for every kind of search text.
    for (std::string q : {"", "%20%20", "thyme", "BAN", "3830001", "%25", "_", "e+c", "zzz"}) {
        std::string decoded = form_decode(q);
        EXPECT_EQ(products(q), direct(decoded, "$")) << q;
    }
}
