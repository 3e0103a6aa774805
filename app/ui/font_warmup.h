#pragma once
// The first use of a font is slow: it is matched, its file opened and its shaping tables read. The
// start-up waits for the stored session with the main thread mostly idle, so the fonts of the text
// styles the first screens use are loaded then, one per turn of the event loop: whatever becomes
// ready in the meantime runs first, and a font not loaded yet loads on first use as before.

// Starts loading them: the font list and the icon font on a pool thread, then the faces on this
// thread; returns at once.
void warmFonts();
// Stops the loading that is still to come (the first screen is about to be built).
void stopWarmingFonts();
