#pragma once
#include <functional>

class QWidget;

// For the start-up benchmark: with DORVO_FRAME_MARKS naming a file, marks are appended to it as
// "<name> <microseconds since the epoch>". Without the variable nothing is written or watched.

// The moment the first frame that paints `widget` has gone to the window.
void markFirstFrame(QWidget* widget, const char* name);
// This moment: the steps on the way to the first frame.
void markStep(const char* name);

// Runs `then` once, after the first frame that paints `widget` (or anything inside it) has gone to
// the window; not at all when the widget goes first. Always on: work that can wait for the first
// frame starts here.
void afterFirstFrame(QWidget* widget, std::function<void()> then);
