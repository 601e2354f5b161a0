/*
 * Wraps pthread creation. create heap-allocates a Start holding the name and body and hands it to
 * trampoline, which takes ownership on the new thread, names the thread, runs the body and frees
 * the Start. Stack size and detach state are set through thread attributes. Every failure returns
 * strerror's text.
 */
#include "platform/threads.h"

#include <pthread.h>

#include <cstring>
#include <memory>

namespace kestrova::platform {

namespace {

struct Start {
    std::string name;
    std::function<void()> body;
};

void* trampoline(void* arg) {
    std::unique_ptr<Start> start(static_cast<Start*>(arg));
    if (!start->name.empty()) {
        // Linux allows thread names of 16 bytes including the terminator, so longer names are cut
        // to 15 characters.
        std::string cut = start->name.substr(0, 15);
        pthread_setname_np(pthread_self(), cut.c_str());
    }
    start->body();
    return nullptr;
}

Result<pthread_t> create(std::string name, std::size_t stack_bytes, std::function<void()> body,
                         bool detached) {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return fail(std::strerror(rc));
    int rc = 0;
    // default_stack (0) leaves the system's stack size in place.
    if (stack_bytes != default_stack) rc = pthread_attr_setstacksize(&attr, stack_bytes);
    if (rc == 0 && detached) rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t tid{};
    if (rc == 0) {
        auto* start = new Start{std::move(name), std::move(body)};
        rc = pthread_create(&tid, &attr, trampoline, start);
        // If pthread_create fails, no thread took ownership of start, so it is freed here.
        if (rc != 0) delete start;
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) return fail(std::strerror(rc));
    return tid;
}

}  // namespace

Result<void> spawn_detached(std::string name, std::size_t stack_bytes, std::function<void()> body) {
    auto t = create(std::move(name), stack_bytes, std::move(body), true);
    if (!t) return fail(t.error());
    return ok();
}

Result<void> run_and_join(std::string name, std::size_t stack_bytes, std::function<void()> body) {
    auto t = create(std::move(name), stack_bytes, std::move(body), false);
    if (!t) return fail(t.error());
    if (int rc = pthread_join(*t, nullptr); rc != 0) return fail(std::strerror(rc));
    return ok();
}

std::string current_thread_name() {
    char buf[32] = {};
    // The buffer is larger than the system's 16-byte name limit; on failure the name is empty.
    if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) return {};
    return buf;
}

}  // namespace kestrova::platform
