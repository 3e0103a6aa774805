#pragma once
// Building the first screen grows the heap by several megabytes, and the main thread would stop
// for a page fault at every fresh 4 KiB of it. The heap is grown first and its pages are mapped on
// a pool thread while the start-up waits for the stored session.
#include <cstddef>

// Grows the heap by about `bytes` and has a pool thread map its pages; returns at once. Until
// endHeapAhead(), memory freed at the top of the heap is kept rather than handed back.
void startHeapAhead(std::size_t bytes);
// Memory freed at the top of the heap goes back to the system again.
void endHeapAhead();
