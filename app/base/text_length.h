#pragma once
// Lengths of typed texts. A field's limit counts characters as the user sees them: an emoji with its
// skin tone, a flag or a letter with its accents counts once, and a text is never cut inside one. Some
// rules count code points instead; those never split a surrogate pair.
#include <QtCore/QString>

// How many characters, as the user sees them, the text holds.
int visibleLength(const QString& text);
// The first `count` such characters of the text, each whole.
QString visiblePrefix(const QString& text, int count);

// How many code points the text holds; a lone surrogate counts as one.
int codePointCount(const QString& text);
// The first `count` code points of the text; a surrogate pair is never split.
QString firstCodePoints(const QString& text, int count);
