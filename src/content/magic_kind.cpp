/*
 * Asks libmagic for the MIME type of a byte sample and falls back to a fixed kind when the library
 * cannot be opened, finds nothing or gets no bytes.
 */
#include "content/magic_kind.h"

#include <magic.h>

namespace opl {

namespace {

constexpr const char* UNKNOWN_KIND = "application/octet-stream";

// One cookie per thread, loaded on first use: libmagic's handles are not shared.
class MagicCookie {
public:
    MagicCookie() : cookie_(magic_open(MAGIC_MIME_TYPE | MAGIC_ERROR)) {
        // A failed load leaves a null cookie, which magicMimeType and the destructor both test
        // for.
        if (cookie_ != nullptr && magic_load(cookie_, nullptr) != 0) {
            magic_close(cookie_);
            cookie_ = nullptr;
        }
    }
    ~MagicCookie() {
        if (cookie_ != nullptr) magic_close(cookie_);
    }
    // A copy would close the same handle twice.
    MagicCookie(const MagicCookie&) = delete;
    MagicCookie& operator=(const MagicCookie&) = delete;
    magic_t get() const { return cookie_; }

private:
    magic_t cookie_;
};

}  // namespace

std::string magicMimeType(ByteView bytes) {
    thread_local MagicCookie cookie;
    if (cookie.get() == nullptr || bytes.size() == 0) return UNKNOWN_KIND;
    const char* found = magic_buffer(cookie.get(), bytes.data(), bytes.size());
    return found != nullptr && found[0] != '\0' ? std::string(found) : std::string(UNKNOWN_KIND);
}

}  // namespace opl
