#pragma once
// dorvo-speech --kws FOLDER: spots the wake phrase with the keyword model in FOLDER (its transducer,
// "tokens.txt" and "keywords.txt") in the audio the app sends, until the app closes its input. A
// corrupt model ends this process, never the app's listener.
//
// Frames in: one byte kind, a 32-bit little-endian count of samples, then the samples as 32-bit
// floats (16 kHz mono). 'A' hands the samples to the stream and decodes what is ready; 'Z' (no
// samples) resets the stream.
// Frames out (frames.h): 'R' ready, 'E' error text (empty: the library said why on standard error),
// 'K' a keyword: a 32-bit little-endian count of the resets received before it, then its label. The
// stream is reset after each keyword.
int spotKeywords(int argc, char** argv);
