#pragma once
// JPEG bytes with full-resolution colour: every component sampled 1×1 (4:4:4). Qt's own writer always
// halves the chroma (4:2:0) and has no setting for it, which smears coloured edges and text.
#include <QtCore/QByteArray>

class QImage;

// Empty for a null image or when the encoder fails. Transparent parts are laid on white.
QByteArray encodeJpeg444(const QImage& image, int quality = 100);
