// Starts a window program and measures how long it takes until one pixel of its window titled
// NAME (or NAME and more after a blank) shows the colour RRGGBB; prints the milliseconds and ends
// the program.
//
//   kestrova_pixel_wait NAME X Y RRGGBB TIMEOUT_MS -- PROGRAM [ARGS...]
//
// With PIXEL_WAIT_THEN set, that command runs (through sh, with WINDOW set to the window's id)
// once the colour is there and before the program is ended: the screenshot step of the tests.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "x11_find.h"

extern char** environ;

namespace {

int ignore_errors(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 8 || std::strcmp(argv[6], "--") != 0) {
        std::fprintf(stderr, "usage: %s NAME X Y RRGGBB TIMEOUT_MS -- PROGRAM [ARGS...]\n",
                     argv[0]);
        return 2;
    }
    const char* name = argv[1];
    const int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
    const unsigned long want = std::strtoul(argv[4], nullptr, 16);
    const auto timeout = std::chrono::milliseconds(std::atol(argv[5]));

    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(ignore_errors);  // the window may vanish or be unmapped between calls

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (int rc = posix_spawnp(&pid, argv[7], nullptr, nullptr, argv + 7, environ); rc != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv[7], std::strerror(rc));
        return 1;
    }

    int code = 1;
    unsigned long last = 0;
    Window win = 0;
    while (std::chrono::steady_clock::now() - start < timeout) {
        if (!win) win = kestrova::x11::find_named(d, DefaultRootWindow(d), name);
        if (win) {
            if (XImage* img = XGetImage(d, win, x, y, 1, 1, AllPlanes, ZPixmap)) {
                last = XGetPixel(img, 0, 0) & 0xffffff;
                XDestroyImage(img);
                if (last == want) {
                    auto ms = std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - start)
                                  .count();
                    std::printf("%.1f\n", ms);
                    std::fflush(stdout);
                    code = 0;
                    break;
                }
            }
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "%s ended before the colour appeared\n", argv[7]);
            XCloseDisplay(d);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (code != 0)
        std::fprintf(stderr, "timed out: window %s, pixel (%d, %d) is %06lx, not %06lx\n",
                     win ? "found" : "not found", x, y, last, want);
    if (const char* then = std::getenv("PIXEL_WAIT_THEN"); then && code == 0) {
        std::string cmd = "WINDOW=" + std::to_string(win) + " sh -c \"$PIXEL_WAIT_THEN\"";
        if (std::system(cmd.c_str()) != 0) code = 1;
    }
    XCloseDisplay(d);
    kill(pid, SIGTERM);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return code;
}
