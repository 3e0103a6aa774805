#include "base/text_length.h"

#include <unicode/ubrk.h>

#include <limits>
#include <memory>

namespace {

bool pairAt(const QString& text, qsizetype i)
{
    return text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
}

// The ends of the text's characters as the user sees them, in order, up to `count` of them. ICU's
// rules, since Qt's own split a flag that follows a joined emoji sequence.
QList<qsizetype> characterEnds(const QString& text, int count)
{
    QList<qsizetype> ends;
    if (text.isEmpty() || count <= 0)
        return ends;
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaks(
        ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &status),
        &ubrk_close);
    if (U_FAILURE(status)) {
        // Without break rules every code unit stands alone, but a surrogate pair stays whole.
        for (qsizetype i = 0; i < text.size() && ends.size() < count;) {
            i += pairAt(text, i) ? 2 : 1;
            ends.append(i);
        }
        return ends;
    }
    for (int32_t end = ubrk_next(breaks.get()); end != UBRK_DONE && ends.size() < count; end = ubrk_next(breaks.get()))
        ends.append(end);
    return ends;
}

} // namespace

int visibleLength(const QString& text)
{
    return int(characterEnds(text, std::numeric_limits<int>::max()).size());
}

QString visiblePrefix(const QString& text, int count)
{
    const QList<qsizetype> ends = characterEnds(text, count);
    return ends.size() < count ? text : text.left(ends.isEmpty() ? 0 : ends.last());
}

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
