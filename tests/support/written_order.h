#pragma once
// Whether text is drawn in the order it is written: each caret position of a laid-out line lies at or
// to the right of the one before. A direction override that slipped through turns a run around.
#include <QtGui/QTextLine>

namespace testsupport {

inline bool inWrittenOrder(const QTextLine& line)
{
    qreal last = -1;
    for (int i = line.textStart(); i <= line.textStart() + line.textLength(); ++i) {
        const qreal x = line.cursorToX(i);
        if (x < last)
            return false;
        last = x;
    }
    return true;
}

} // namespace testsupport
