#pragma once
// Length limits of typed texts count code points: an emoji or any other character beyond the basic
// plane counts once and is never cut in half.
#include <QtCore/QString>

// How many code points the text holds; a lone surrogate counts as one.
int codePointCount(const QString& text);
// The first `count` code points of the text; a surrogate pair is never split.
QString firstCodePoints(const QString& text, int count);
