// A stand-in for dorvo-speech in tests: the same frames, scripted by the environment.
//   FAKE_SPEECH_LOG      file that gets "start FOLDER ID LANG", "overlap" lines
//   FAKE_SPEECH_LOAD     "fail": an error text; "silent-fail": the reason on stderr only; "die": exit 255
//                        (the library's own end on a bad model); "killed": SIGKILL while loading (as
//                        the out-of-memory killer); "crash": SIGSEGV while loading
//   FAKE_SPEECH_DELAY_MS time each phrase takes
//   FAKE_SPEECH_DIE_ON   the phrase (from 1) during which it dies
// A phrase's text is "<count>:<first sample × 1000>".
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <signal.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void logLine(const std::string& line)
{
    if (const char* path = std::getenv("FAKE_SPEECH_LOG")) {
        if (FILE* f = std::fopen(path, "a")) {
            std::fprintf(f, "%s\n", line.c_str());
            std::fclose(f);
        }
    }
}

bool readAll(void* data, size_t size)
{
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(0, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

void send(char kind, const std::string& text)
{
    const uint32_t size = uint32_t(text.size());
    std::string frame(1, kind);
    frame.append(reinterpret_cast<const char*>(&size), 4);
    frame += text;
    (void)!::write(1, frame.data(), frame.size());
}

int envInt(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    logLine(std::string("start ") + argv[1] + " " + argv[2] + " " + argv[3]);
    const std::string load = std::getenv("FAKE_SPEECH_LOAD") ? std::getenv("FAKE_SPEECH_LOAD") : "";
    if (load == "fail") {
        send('E', "no such model");
        return 1;
    }
    if (load == "silent-fail") {
        std::fprintf(stderr, "checking the config\nErrors in config\n");
        send('E', "");
        return 1;
    }
    if (load == "die") {
        std::fprintf(stderr, "metadata is missing\n");
        return 255;
    }
    if (load == "killed")
        ::kill(::getpid(), SIGKILL);
    if (load == "crash")
        ::raise(SIGSEGV);
    send('R', "");
    const int delay = envInt("FAKE_SPEECH_DELAY_MS");
    const int dieOn = envInt("FAKE_SPEECH_DIE_ON");
    for (int n = 1;; ++n) {
        uint32_t count = 0;
        if (!readAll(&count, 4))
            return 0;
        std::vector<float> samples(count);
        if (!readAll(samples.data(), count * 4))
            return 0;
        if (n == dieOn) {
            std::fprintf(stderr, "dying on phrase %d\n", n);
            std::fflush(stderr);
            _exit(3);
        }
        if (delay > 0)
            ::usleep(useconds_t(delay) * 1000);
        // Another phrase sent before this one was answered would be waiting here already.
        pollfd in { 0, POLLIN, 0 };
        if (::poll(&in, 1, 0) > 0 && (in.revents & POLLIN))
            logLine("overlap");
        send('T', std::to_string(count) + ":" + std::to_string(count ? int(samples[0] * 1000) : 0));
    }
}
