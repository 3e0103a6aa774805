/*
 * Removes direction controls from text, leaving all other characters in order.
 */
#include "base/bidi_controls.h"

#include <algorithm>

bool isDirectionControl(char16_t c)
{
    // Both ranges lie outside the surrogates, so testing single UTF-16 units cannot split a pair.
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

QString withoutDirectionControls(QStringView text)
{
    const auto isControl = [](QChar c) { return isDirectionControl(c.unicode()); };
    const auto first = std::find_if(text.begin(), text.end(), isControl);
    if (first == text.end())
        return text.toString();
    QString out;
    out.reserve(text.size());
    // The part before the first control is copied in one piece.
    out.append(QStringView(text.begin(), first));
    for (auto it = first; it != text.end(); ++it) {
        if (!isControl(*it))
            out.append(*it);
    }
    return out;
}
