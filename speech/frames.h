#pragma once
// The helper's frames to the app: one byte kind, a 32-bit little-endian length, then that many bytes.
// They go to a descriptor of their own, since the library's chatter goes to standard output.
#include <cstddef>
#include <string>

// Moves standard output aside for the frames and sends the library's output to standard error.
// False when that fails.
bool takeFrameOutput();
bool send(char kind, const std::string& text);
bool writeAll(int fd, const void* data, size_t size);
bool readAll(int fd, void* data, size_t size);
