#include "base/code_points.h"

namespace {

bool pairAt(const QString& text, qsizetype i)
{
    return text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
}

} // namespace

int codePointCount(const QString& text)
{
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++count)
        i += pairAt(text, i) ? 2 : 1;
    return count;
}

QString firstCodePoints(const QString& text, int count)
{
    qsizetype i = 0;
    for (int taken = 0; taken < count && i < text.size(); ++taken)
        i += pairAt(text, i) ? 2 : 1;
    return text.left(i);
}
