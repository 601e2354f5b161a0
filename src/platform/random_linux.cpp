/*
 * Fills a buffer from getrandom, looping because one call may return fewer bytes than asked,
 * retrying after EINTR and failing with the system's error text otherwise.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace kestrova::platform {

Result<void> random_bytes(std::span<std::byte> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(std::string("random source failed: ") + std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return ok();
}

}  // namespace kestrova::platform
