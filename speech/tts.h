#pragma once
// dorvo-speech --tts MODEL TOKENS OUT SPEAKER: renders the UTF-8 text on standard input with a VITS
// voice into the wave file OUT, then ends. One line per process: a voice model that the library
// cannot take ends the process, and with it nothing of the app.
//
// Exit status: 0 written, 1 the engine could not be made, 2 wrong arguments or input, 3 no samples,
// 4 the wave file could not be written.
int renderSpeech(int argc, char** argv);
