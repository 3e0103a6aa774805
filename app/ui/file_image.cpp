/*
 * Decodes an image once at construction and paints it scaled and centred in the widget's box. A
 * file that cannot be read leaves a null image, which paints nothing.
 */
#include "ui/file_image.h"

#include <QtGui/QImageReader>
#include <QtGui/QPainter>

FileImage::FileImage(const QString& file, Qt::AspectRatioMode fit, std::optional<int> width, std::optional<int> height,
    std::optional<int> cacheWidth, QWidget* parent)
    : QWidget(parent)
    , m_fit(fit)
    , m_width(width)
    , m_height(height)
{
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // Decoding at the shown width keeps a list of thumbnails from holding full-size photos.
    if (cacheWidth && *cacheWidth > 0 && full.isValid() && full.width() > *cacheWidth)
        reader.setScaledSize(QSize(*cacheWidth, qMax(1, full.height() * *cacheWidth / full.width())));
    m_image = reader.read();
    if (m_width)
        setFixedWidth(qMax(0, *m_width));
    if (m_height)
        setFixedHeight(qMax(0, *m_height));
}

QSize FileImage::sizeHint() const
{
    QSize size = m_image.size();
    if (m_width && m_height)
        return QSize(*m_width, *m_height);
    // The missing side follows the picture: 1200 by 800 at width 300 gives a height of 200. The
    // empty check prevents dividing by zero after a failed read.
    if (m_width && !size.isEmpty())
        return QSize(*m_width, size.height() * *m_width / size.width());
    if (m_height && !size.isEmpty())
        return QSize(size.width() * *m_height / size.height(), *m_height);
    return size;
}

void FileImage::paintEvent(QPaintEvent*)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize box = size();
    const QSize scaled = m_image.size().scaled(box, m_fit);
    // Offsets go negative when the picture covers the box: 400 by 300 in a 100 square becomes 133
    // by 100, starting at -16, and the clip crops the rest.
    const QRect target(QPoint((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2), scaled);
    painter.setClipRect(rect());
    painter.drawImage(target, m_image);
}

FileImage* fileImage(const QString& file, Qt::AspectRatioMode fit, std::optional<int> width, std::optional<int> height,
    std::optional<int> cacheWidth, QWidget* parent)
{
    return new FileImage(file, fit, width, height, cacheWidth, parent);
}
