// The till in the real window against a bare WebKitGTK window (bench/window_till.sh starts both on
// one private Xvfb): the time from an input event to the first changed pixel of the cart, the left
// column 560 px wide, for
//   - a tile click: the pointer moved onto a tile, a rest of 100 to 200 ms as a cashier's hand
//     has, then press and release; timed from the press;
//   - a scan: a 13-digit code typed as keys into the search field, which has the focus, then
//     Enter; timed from the Enter key press. "scan" types each digit once the field shows the one
//     before, so that Enter finds the window idle; "scan 2ms" types them 2 ms apart as a scanner
//     does, and the time includes the digits still waiting in WebKit's queue, one at a time.
// The input is XTest's; the clock is read right before the event is sent and flushed. The cart
// is read with XShm before the event and then polled until it differs (in 100 pixels at least);
// the time is the end of the first read that differs, and the reads' cost and spacing (printed)
// are the resolution.
// Each round takes the paths in an order of its own, each in both windows, alternately first;
// the medians, p95s and the ratio program / bare window of the medians are printed. The
// program's cart is emptied (untimed) every three rounds, so its lines stay in sight; the bare
// window keeps its last 12 rows. Where the tiles, the field and the cart's clear button are is
// read from one capture of each window at the start.
//   kestrova_till_timing ROUNDS CODES_FILE [SCREENSHOT.ppm]
// CODES_FILE: product codes, one a line, two scanned a round (into both windows). With
// SCREENSHOT.ppm, the screen is written there after the untimed first round, for a look.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/x11_find.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int cart_width = 560;
constexpr int window_width = 1360;
constexpr int window_height = 820;
constexpr auto poll_gap = std::chrono::microseconds(200);
constexpr auto change_timeout = milliseconds(3000);
// A change of the cart is this many pixels at least: typing in the field can make the window
// repaint the cart as it is, and a rounded corner cut by the repaint's edge comes out with a few
// pixels shaded differently.
constexpr int min_changed_pixels = 100;

double ms_since(Clock::time_point t0, Clock::time_point t1) {
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

void sleep_ms(double ms) {
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

int ignore_errors(Display*, XErrorEvent*) {
    return 0;
}

struct Point {
    int x = 0, y = 0;
};

// A still picture of a window, read once to find where things are.
struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned long> px;
    unsigned long at(int x, int y) const { return px[static_cast<std::size_t>(y) * w + x]; }
};

std::optional<Picture> capture(Display* d, Window win) {
    XImage* img = XGetImage(d, win, 0, 0, window_width, window_height, AllPlanes, ZPixmap);
    if (!img) return std::nullopt;
    Picture p{window_width, window_height, {}};
    p.px.resize(static_cast<std::size_t>(p.w) * p.h);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            p.px[static_cast<std::size_t>(y) * p.w + x] = XGetPixel(img, x, y) & 0xffffff;
    XDestroyImage(img);
    return p;
}

int brightness(unsigned long c) {
    return static_cast<int>((c >> 16 & 0xff) + (c >> 8 & 0xff) + (c & 0xff));
}

// Runs of pixels unlike `bg` along a line: [from, to) pairs.
template <typename At>
std::vector<std::pair<int, int>> runs(int n, unsigned long bg, At at) {
    std::vector<std::pair<int, int>> out;
    int start = -1;
    for (int i = 0; i <= n; ++i) {
        bool other = i < n && at(i) != bg;
        if (other && start < 0) start = i;
        if (!other && start >= 0) {
            out.emplace_back(start, i);
            start = -1;
        }
    }
    return out;
}

// Where a window's till is: the cart's left edge, the search field, the tiles wholly in sight,
// and (the program only) the cart's clear button.
struct Layout {
    int cart_x = 0;
    Point search;
    std::vector<Point> tiles;
    std::optional<Point> clear;
};

// The program has a side bar of one colour left of the cart; the bare window's cart starts at 0.
// The shelf right of the cart: on its background, the field is the first thing from the top, and
// the tiles are the things 110 to 125 px high down a line through the first column of tiles (at
// least 132 px wide), found across the middle of their row.
std::optional<Layout> locate(const Picture& p, bool program) {
    Layout l;
    if (program) {
        // The first column unlike the side bar at its top, middle and bottom alike: its buttons
        // are narrower than the bar and do not line up on all three.
        const int rows[] = {2, p.h / 2, p.h - 3};
        auto cart_at = [&](int x) {
            for (int y : rows)
                if (p.at(x, y) == p.at(0, y)) return false;
            return true;
        };
        while (l.cart_x < p.w / 4 && !cart_at(l.cart_x)) ++l.cart_x;
        if (l.cart_x == 0 || l.cart_x >= p.w / 4) return std::nullopt;
    }
    const int shelf = l.cart_x + cart_width;
    const unsigned long bg = p.at(p.w - 5, 5);
    const int field_x = shelf + 120;
    auto down = [&](int x) { return runs(p.h, bg, [&](int y) { return p.at(x, y); }); };
    auto field = down(field_x);
    if (field.empty()) return std::nullopt;
    l.search = {field_x, (field[0].first + field[0].second) / 2};
    for (auto [top, bottom] : down(shelf + 20 + 60)) {
        if (bottom - top < 110 || bottom - top > 125 || bottom >= p.h) continue;
        const int y = (top + bottom) / 2;
        for (auto [left, right] :
             runs(p.w - shelf, bg, [&](int i) { return p.at(shelf + i, y); })) {
            if (right - left >= 100) l.tiles.push_back({shelf + (left + right) / 2, y});
        }
    }
    if (l.tiles.empty()) return std::nullopt;
    if (program) {
        // The lines' table heading is the first band unlike the cart's background at its left
        // edge; its last darker mark from the right is the clear button.
        const unsigned long surface = p.at(l.cart_x + 2, 2);
        auto bands = runs(p.h, surface, [&](int y) { return p.at(l.cart_x + 2, y); });
        if (!bands.empty()) {
            const int y = (bands[0].first + bands[0].second) / 2;
            const unsigned long band = p.at(l.cart_x + 2, y);
            int right = shelf - 3;
            while (right > shelf - 60 && brightness(p.at(right, y)) > brightness(band) - 120)
                --right;
            int left = right;
            while (left > shelf - 60 && brightness(p.at(left, y)) <= brightness(band) - 40) --left;
            if (right > shelf - 60) l.clear = Point{(left + right) / 2, y};
        }
        if (!l.clear) return std::nullopt;
    }
    return l;
}

class Till {
public:
    Till(Display* d, const char* label, Window win, Layout layout)
        : d_(d), label_(label), win_(win), layout_(std::move(layout)) {
        Window child = 0;
        XTranslateCoordinates(d_, win_, DefaultRootWindow(d_), 0, 0, &origin_.x, &origin_.y,
                              &child);
        img_ = XShmCreateImage(d_, DefaultVisual(d_, DefaultScreen(d_)),
                               DefaultDepth(d_, DefaultScreen(d_)), ZPixmap, nullptr, &shm_,
                               cart_width, window_height);
        bytes_ = static_cast<std::size_t>(img_->bytes_per_line) * img_->height;
        shm_.shmid = shmget(IPC_PRIVATE, bytes_, IPC_CREAT | 0600);
        void* at = shm_.shmid < 0 ? reinterpret_cast<void*>(-1) : shmat(shm_.shmid, nullptr, 0);
        if (at == reinterpret_cast<void*>(-1)) {
            std::perror("shared memory for the cart's picture");
            if (shm_.shmid >= 0) shmctl(shm_.shmid, IPC_RMID, nullptr);
            std::exit(1);
        }
        shm_.shmaddr = img_->data = static_cast<char*>(at);
        shm_.readOnly = False;
        XShmAttach(d_, &shm_);
        XSync(d_, False);
        shmctl(shm_.shmid, IPC_RMID, nullptr);  // gone with the last detach, whatever happens
        before_.resize(bytes_);
    }
    ~Till() {
        XShmDetach(d_, &shm_);
        XSync(d_, False);
        shmdt(shm_.shmaddr);
        img_->data = nullptr;
        XDestroyImage(img_);
    }
    Till(const Till&) = delete;
    Till& operator=(const Till&) = delete;

    const char* label() const { return label_; }
    const Layout& layout() const { return layout_; }

    void move_to(Point at) {
        XTestFakeMotionEvent(d_, DefaultScreen(d_), origin_.x + at.x, origin_.y + at.y,
                             CurrentTime);
        XFlush(d_);
    }
    // The keyboard to this window. Only a change of window is waited for: the page is left
    // still a moment after it, as a till is between customers.
    void focus() {
        Window now = 0;
        int revert = 0;
        XGetInputFocus(d_, &now, &revert);
        if (now == win_) return;
        XSetInputFocus(d_, win_, RevertToPointerRoot, CurrentTime);
        XFlush(d_);
        sleep_ms(150);
    }
    void press_release() {
        XTestFakeButtonEvent(d_, 1, True, CurrentTime);
        XTestFakeButtonEvent(d_, 1, False, CurrentTime);
        XFlush(d_);
    }
    void key_with(KeySym modifier, KeySym sym) {
        KeyCode mod = XKeysymToKeycode(d_, modifier);
        XTestFakeKeyEvent(d_, mod, True, CurrentTime);
        key(sym);
        XTestFakeKeyEvent(d_, mod, False, CurrentTime);
        XFlush(d_);
    }
    void key(KeySym sym) {
        KeyCode code = XKeysymToKeycode(d_, sym);
        XTestFakeKeyEvent(d_, code, True, CurrentTime);
        XTestFakeKeyEvent(d_, code, False, CurrentTime);
        XFlush(d_);
    }

    // The band of the search field, across the shelf: it changes as a digit shows.
    void take_field() { field_before_ = read_field(); }
    void wait_field_change() {
        const auto t0 = Clock::now();
        while (read_field() == field_before_ && Clock::now() - t0 < milliseconds(1000))
            std::this_thread::sleep_for(poll_gap);
    }

    void take_before() {
        read_cart();
        std::memcpy(before_.data(), img_->data, bytes_);
    }
    // Milliseconds from t0 to the end of the first read of the cart that differs from the one
    // taken before, or nothing after the time-out.
    std::optional<double> wait_change(Clock::time_point t0) {
        for (;;) {
            read_cart();
            const auto now = Clock::now();
            if (changed()) return ms_since(t0, now);
            if (now - t0 > change_timeout) return std::nullopt;
            std::this_thread::sleep_for(poll_gap);
        }
    }
    // The cost of one read and compare, for the resolution printed.
    double read_cost_ms() {
        const auto t0 = Clock::now();
        volatile int same = 0;  // so that the compares are done and counted in the cost
        for (int i = 0; i < 50; ++i) {
            read_cart();
            same = same + (std::memcmp(before_.data(), img_->data, bytes_) == 0);
        }
        return ms_since(t0, Clock::now()) / 50;
    }

private:
    // Whether the last read differs from the one before in at least min_changed_pixels pixels.
    bool changed() const {
        if (std::memcmp(before_.data(), img_->data, bytes_) == 0) return false;
        int differ = 0;
        for (std::size_t i = 0; i + 3 < bytes_; i += 4) {
            if (std::memcmp(before_.data() + i, img_->data + i, 3) != 0 &&
                ++differ >= min_changed_pixels)
                return true;
        }
        return false;
    }
    std::vector<char> read_field() {
        const int x = layout_.cart_x + cart_width + 10;
        XImage* img = XGetImage(d_, win_, x, layout_.search.y - 12, window_width - x - 10, 24,
                                AllPlanes, ZPixmap);
        if (!img) return {};
        std::vector<char> out(img->data,
                              img->data + static_cast<std::size_t>(img->bytes_per_line) * 24);
        XDestroyImage(img);
        return out;
    }
    void read_cart() { XShmGetImage(d_, win_, img_, layout_.cart_x, 0, AllPlanes); }

    Display* d_;
    const char* label_;
    Window win_;
    Layout layout_;
    Point origin_;
    XShmSegmentInfo shm_{};
    XImage* img_ = nullptr;
    std::size_t bytes_ = 0;
    std::vector<char> before_, field_before_;
};

struct Stats {
    double median, p95;
};

Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    auto at = [&](double q) {
        std::size_t i = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())));
        return v[std::min(v.size() - 1, i > 0 ? i - 1 : 0)];
    };
    const std::size_t n = v.size();
    return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, at(0.95)};
}

bool write_screen(Display* d, const char* path) {
    Window root = DefaultRootWindow(d);
    XWindowAttributes a{};
    XGetWindowAttributes(d, root, &a);
    XImage* img = XGetImage(d, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!img) return false;
    std::FILE* f = std::fopen(path, "wb");
    if (!f) {
        XDestroyImage(img);
        return false;
    }
    std::fprintf(f, "P6\n%d %d\n255\n", a.width, a.height);
    std::vector<unsigned char> row(static_cast<std::size_t>(a.width) * 3);
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            unsigned long c = XGetPixel(img, x, y);
            row[x * 3] = c >> 16 & 0xff;
            row[x * 3 + 1] = c >> 8 & 0xff;
            row[x * 3 + 2] = c & 0xff;
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    XDestroyImage(img);
    return std::fclose(f) == 0;
}

// Finds both windows, times the rounds and prints the table; the windows' reads are released
// before the display closes.
int measure(Display* d, int rounds, const std::vector<std::string>& codes, const char* shot);

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s ROUNDS CODES_FILE [SCREENSHOT.ppm]\n", argv[0]);
        return 2;
    }
    const int rounds = std::max(1, std::atoi(argv[1]));
    std::vector<std::string> codes;
    {
        std::ifstream in(argv[2]);
        for (std::string line; std::getline(in, line);)
            if (line.size() == 13) codes.push_back(line);
    }
    if (codes.size() < 2 * static_cast<std::size_t>(rounds) + 2) {
        std::fprintf(stderr, "%s: %d codes needed\n", argv[2], 2 * rounds + 2);
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(ignore_errors);
    int ev = 0, er = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d, &ev, &er, &major, &minor) || !XShmQueryExtension(d)) {
        std::fprintf(stderr, "the display has no XTest or no MIT-SHM\n");
        return 1;
    }
    const int code = measure(d, rounds, codes, argc == 4 ? argv[3] : nullptr);
    XCloseDisplay(d);
    return code;
}

namespace {

int measure(Display* d, int rounds, const std::vector<std::string>& codes, const char* shot) {
    // Both windows side by side, each wholly on the screen, so neither hides the other's cart.
    const char* names[2] = {"Kestrova", "Bare till"};
    Window wins[2] = {0, 0};
    std::optional<Layout> layouts[2];
    const auto start = Clock::now();
    for (int i = 0; i < 2; ++i) {
        while (!wins[i] && Clock::now() - start < std::chrono::seconds(60)) {
            wins[i] = kestrova::x11::find_named(d, DefaultRootWindow(d), names[i], true);
            if (!wins[i]) sleep_ms(100);
        }
        if (!wins[i]) {
            std::fprintf(stderr, "no window titled %s\n", names[i]);
            return 1;
        }
        XMoveWindow(d, wins[i], i * (window_width + 20), 0);
    }
    XSync(d, False);
    // Until the till shows its tiles (the program fills them in after start-up).
    for (int i = 0; i < 2; ++i) {
        while (!layouts[i] && Clock::now() - start < std::chrono::seconds(90)) {
            sleep_ms(250);
            if (auto p = capture(d, wins[i])) layouts[i] = locate(*p, i == 0);
        }
        if (!layouts[i]) {
            std::fprintf(stderr, "%s: the cart, the search field and the tiles not found\n",
                         names[i]);
            return 1;
        }
    }
    sleep_ms(1000);  // what was still being drawn as the tiles appeared
    for (int i = 0; i < 2; ++i)
        if (auto p = capture(d, wins[i])) layouts[i] = locate(*p, i == 0);
    Till program(d, "program", wins[0], *layouts[0]);
    Till bare(d, "bare", wins[1], *layouts[1]);
    for (Till* t : {&program, &bare}) {
        const Layout& l = t->layout();
        std::printf("%s: cart x %d..%d, search field (%d, %d), %zu tiles", t->label(), l.cart_x,
                    l.cart_x + cart_width - 1, l.search.x, l.search.y, l.tiles.size());
        if (l.clear) std::printf(", clear button (%d, %d)", l.clear->x, l.clear->y);
        std::printf("\n");
    }

    std::mt19937 random(7);
    std::uniform_real_distribution<double> rest(100, 200);
    auto settle = [] { sleep_ms(400); };
    // The cashier's hand: onto the field once, so that it has the focus as after start-up.
    for (Till* t : {&program, &bare}) {
        t->focus();
        t->move_to(t->layout().search);
        sleep_ms(150);
        t->press_release();
        settle();
    }

    struct Path {
        const char* name;
        std::vector<double> times[2];  // [0] the program, [1] the bare window
        int lost[2] = {0, 0};
    };
    Path paths[3] = {{"click", {}}, {"scan", {}}, {"scan 2ms", {}}};
    // After a path that showed nothing, the field is focused and emptied, as a cashier would,
    // so that one loss does not spoil the rounds after it. (On a busy machine a code's digits can
    // come so far apart that the till searches for part of it, and Enter scans that part.)
    auto reset_field = [&](Till& t) {
        t.focus();
        t.move_to(t.layout().search);
        sleep_ms(150);
        t.press_release();
        t.key_with(XK_Control_L, XK_a);
        t.key(XK_BackSpace);
        sleep_ms(600);
    };
    auto timed = [&](Till& t, Path& path, int who, auto&& act) {
        t.take_before();
        const auto t0 = Clock::now();
        act();
        if (auto ms = t.wait_change(t0)) {
            path.times[who].push_back(*ms);
            settle();
        } else {
            ++path.lost[who];
            reset_field(t);
        }
    };
    auto click = [&](Till& t, int who, int round) {
        const auto& tiles = t.layout().tiles;
        t.focus();
        t.move_to(tiles[static_cast<std::size_t>(round) % tiles.size()]);
        sleep_ms(rest(random));
        timed(t, paths[0], who, [&] { t.press_release(); });
    };
    // Each digit once the field shows the one before: the keys of a scanner's burst wait in
    // WebKit's queue, one at a time, and Enter behind them ("scan 2ms" times that too).
    auto scan = [&](Till& t, int who, const std::string& code, bool burst) {
        t.focus();
        for (char c : code) {
            t.take_field();
            t.key(XK_0 + (c - '0'));
            if (burst)
                sleep_ms(2);
            else
                t.wait_field_change();
        }
        timed(t, paths[burst ? 2 : 1], who, [&] { t.key(XK_Return); });
    };
    auto clear_program_cart = [&] {
        program.focus();
        program.move_to(*program.layout().clear);
        sleep_ms(150);
        program.take_before();
        program.press_release();
        program.wait_change(Clock::now());
        // Away from the button before its tooltip opens over the cart.
        program.move_to(program.layout().search);
        settle();
    };

    // Each round takes the three paths in an order of its own, and each path in both windows,
    // the program first in every other round.
    int order[3] = {0, 1, 2};
    std::size_t next_code = 0;
    for (int round = 0; round <= rounds; ++round) {
        std::shuffle(std::begin(order), std::end(order), random);
        const std::string& code = codes[next_code++];
        const std::string& burst_code = codes[next_code++];
        for (int path : order) {
            for (int i = 0; i < 2; ++i) {
                const int who = (i + round) % 2;
                Till& t = who == 0 ? program : bare;
                if (path == 0) click(t, who, round);
                if (path == 1) scan(t, who, code, false);
                if (path == 2) scan(t, who, burst_code, true);
            }
        }
        if (round == 0) {
            // The first round warms both windows' engines and is not counted.
            if (shot && !write_screen(d, shot)) std::fprintf(stderr, "cannot write %s\n", shot);
            for (Path& p : paths) p = Path{p.name, {}};
        }
        // Three lines a round: emptied before it would run beyond what the cart shows.
        if (round % 3 == 0) clear_program_cart();
    }

    program.take_before();
    const double cost = program.read_cost_ms();
    const double gap = std::chrono::duration<double, std::milli>(poll_gap).count();
    std::printf(
        "\nwindow till: %d alternated rounds; ms from the input event to the cart's first changed "
        "pixel\n(the cart read every %.2f ms: %.2f ms a read and compare of %dx%d px, %.2f ms "
        "apart)\n",
        rounds, cost + gap, cost, cart_width, window_height, gap);
    bool complete = true;
    for (const Path& p : paths) {
        for (int who = 0; who < 2; ++who) {
            std::printf("  %-8s %-7s:", p.name, who ? "bare" : "program");
            for (double t : p.times[who]) std::printf(" %.0f", t);
            if (p.lost[who])
                std::printf("  (%d with no change within %lld ms)", p.lost[who],
                            static_cast<long long>(change_timeout.count()));
            std::printf("\n");
        }
    }
    std::printf("%-9s %22s %22s %8s\n", "path", "program median / p95", "bare median / p95",
                "ratio");
    for (const Path& p : paths) {
        if (p.times[0].empty() || p.times[1].empty()) {
            std::printf("%-9s no change seen\n", p.name);
            complete = false;
            continue;
        }
        Stats a = stats(p.times[0]), b = stats(p.times[1]);
        std::printf("%-9s %12.1f / %7.1f %12.1f / %7.1f %7.2fx\n", p.name, a.median, a.p95,
                    b.median, b.p95, a.median / b.median);
    }
    std::printf(
        "goal: click and scan at most 1.2x the bare window (\"scan 2ms\": the digits at a "
        "scanner's 2 ms a key, Enter queued behind them)\n");
    return complete ? 0 : 1;
}

}  // namespace
