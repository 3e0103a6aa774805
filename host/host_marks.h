#pragma once
// For the start-up benchmark: with DORVO_FRAME_MARKS naming a file, the host appends its own steps
// to it as "<name> <microseconds since the epoch>", beside the application's. Without the variable
// nothing is written. Safe from any thread and before the application object exists.
void markHostStep(const char* name);
