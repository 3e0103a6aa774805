#include "host/host_marks.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

void markHostStep(const char* name)
{
    static const char* const path = std::getenv("DORVO_FRAME_MARKS");
    if (!path || !*path)
        return;
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // One write per mark in append mode: marks from two threads never mix within a line.
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s %lld\n", name, static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000);
        std::fclose(f);
    }
}
