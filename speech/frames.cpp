/*
 * Writes frames to a private copy of standard output and moves whole buffers through descriptors,
 * however the system splits them. takeFrameOutput() must come first, because send() writes to the
 * descriptor it stores.
 */
#include "frames.h"

#include <cerrno>
#include <cstdint>
#include <unistd.h>

namespace {
int g_out = -1;
}

bool takeFrameOutput()
{
    // Copied before the redirect: after dup2 descriptor 1 means standard error, and the original
    // output would be out of reach.
    g_out = ::dup(STDOUT_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    return g_out >= 0;
}

bool writeAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool readAll(int fd, void* data, size_t size)
{
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is end of input, so a buffer cut short fails just like a read error.
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool send(char kind, const std::string& text)
{
    const uint32_t size = uint32_t(text.size());
    // Lowest byte first: a size of 300 goes out as 44, 1, 0, 0.
    unsigned char head[5] = { static_cast<unsigned char>(kind), static_cast<unsigned char>(size & 0xff),
        static_cast<unsigned char>((size >> 8) & 0xff), static_cast<unsigned char>((size >> 16) & 0xff),
        static_cast<unsigned char>((size >> 24) & 0xff) };
    return writeAll(g_out, head, sizeof head) && writeAll(g_out, text.data(), text.size());
}
