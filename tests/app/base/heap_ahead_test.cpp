// The heap's next pages are mapped before they are used: filling them takes no page faults.
#include "base/heap_ahead.h"

#include <QtCore/QThreadPool>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

long minorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

bool kernelMapsAhead()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false; // the sanitizer's allocator has no heap top to grow
#elif defined(MADV_POPULATE_WRITE)
    const long page = sysconf(_SC_PAGESIZE);
    void* probe = mmap(nullptr, size_t(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED)
        return false;
    const bool ok = madvise(probe, size_t(page), MADV_POPULATE_WRITE) == 0;
    munmap(probe, size_t(page));
    return ok;
#else
    return false;
#endif
}

} // namespace

TEST(HeapAhead, FreshAllocationsLandOnMappedPages)
{
    if (!kernelMapsAhead())
        GTEST_SKIP() << "pages cannot be mapped ahead here";
    constexpr size_t kPiece = 4096;
    constexpr int kPieces = 512; // 2 MiB
    startHeapAhead(4 << 20);
    QThreadPool::globalInstance()->waitForDone();

    std::vector<char*> pieces;
    pieces.reserve(kPieces);
    const long before = minorFaults();
    for (int i = 0; i < kPieces; ++i) {
        auto* piece = static_cast<char*>(std::malloc(kPiece));
        ASSERT_TRUE(piece);
        std::memset(piece, 0x5a, kPiece);
        pieces.push_back(piece);
    }
    const long faults = minorFaults() - before;
    endHeapAhead();
    for (char* piece : pieces)
        std::free(piece);
    // Unmapped, each of the 512 pages would fault once.
    EXPECT_LT(faults, kPieces / 8);
}
