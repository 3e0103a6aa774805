/*
 * Walks the marker segments that follow the two-byte start marker and gathers frame and table
 * facts into one struct, stopping at the scan header, at a byte that is not a marker, or at the
 * end of the data.
 */
#pragma once
// Reads what a JPEG says about itself: the baseline frame's components with their sampling, and the
// quantisation tables' entries.
#include <QtCore/QByteArray>
#include <QtCore/QList>

namespace jpegprobe {

struct Component {
    int id = 0;
    int h = 0;
    int v = 0;
};

struct Probe {
    bool baseline = false;
    int width = 0;
    int height = 0;
    QList<Component> components;
    QList<int> quantisers;
};

inline Probe probe(const QByteArray& jpeg)
{
    Probe out;
    // An index past the end reads as 0, so a truncated segment yields zeros.
    const auto byte = [&jpeg](qsizetype i) { return i < jpeg.size() ? int(quint8(jpeg[i])) : 0; };
    qsizetype i = 2;
    while (i + 4 <= jpeg.size() && byte(i) == 0xFF) {
        const int marker = byte(i + 1);
        const int length = (byte(i + 2) << 8) | byte(i + 3);
        const qsizetype body = i + 4;
        if (marker == 0xDA)
            break;
        if (marker == 0xC0) {
            out.baseline = true;
            out.height = (byte(body + 1) << 8) | byte(body + 2);
            out.width = (byte(body + 3) << 8) | byte(body + 4);
            const int n = byte(body + 5);
            for (int c = 0; c < n; ++c) {
                const int s = byte(body + 7 + c * 3);
                // Both sampling factors share one byte: 0x21 gives h 2 and v 1.
                out.components.append({ byte(body + 6 + c * 3), s >> 4, s & 15 });
            }
        } else if (marker == 0xDB) {
            qsizetype at = body;
            // One segment may carry several tables. With 8-bit entries each takes 1 + 64 bytes,
            // with 16-bit entries 1 + 128.
            while (at < i + 2 + length) {
                const bool wide = (byte(at) >> 4) != 0;
                ++at;
                for (int k = 0; k < 64; ++k) {
                    out.quantisers.append(wide ? (byte(at) << 8) | byte(at + 1) : byte(at));
                    at += wide ? 2 : 1;
                }
            }
        }
        // The length counts its own two bytes but not the marker's two.
        i += 2 + length;
    }
    return out;
}

} // namespace jpegprobe
