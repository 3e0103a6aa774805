#include "base/heap_ahead.h"

#include <QtCore/QThreadPool>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

#if defined(__GLIBC__) && defined(MADV_POPULATE_WRITE)
// Below the allocator's threshold for a mapping of its own, so each piece comes from the heap.
constexpr std::size_t kPiece = 120 * 1024;
// The allocator's own default.
constexpr int kDefaultTrim = 128 * 1024;
#endif

} // namespace

void startHeapAhead(std::size_t bytes)
{
#if defined(__GLIBC__) && defined(MADV_POPULATE_WRITE)
    mallopt(M_TRIM_THRESHOLD, int(std::min<std::size_t>(bytes * 2, 1 << 30)));
    std::vector<void*> pieces;
    pieces.reserve(bytes / kPiece + 1);
    for (std::size_t taken = 0; taken < bytes; taken += kPiece)
        pieces.push_back(std::malloc(kPiece));
    std::uintptr_t low = UINTPTR_MAX;
    for (void* piece : pieces) {
        if (piece)
            low = std::min(low, reinterpret_cast<std::uintptr_t>(piece));
    }
    const auto high = reinterpret_cast<std::uintptr_t>(sbrk(0));
    // Back to the top of the heap, where the next allocations are cut from.
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
        std::free(*it);
    if (low >= high || high - low > 2 * bytes)
        return; // not the heap's top: nothing to map ahead
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    low &= ~(page - 1);
    QThreadPool::globalInstance()->start([low, high] {
        // Maps the pages without writing to them: the main thread may be using them already. A
        // kernel without this advice maps them on first use, as before.
        madvise(reinterpret_cast<void*>(low), high - low, MADV_POPULATE_WRITE);
    });
#else
    (void)bytes;
#endif
}

void endHeapAhead()
{
#if defined(__GLIBC__) && defined(MADV_POPULATE_WRITE)
    mallopt(M_TRIM_THRESHOLD, kDefaultTrim);
#endif
}
