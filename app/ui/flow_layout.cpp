/*
 * Arranges items in lines, breaking where the next would not fit. One routine, place, serves both
 * heightForWidth and setGeometry, so the height promised to the parent matches the lines laid out.
 */
#include "ui/flow_layout.h"

#include <QtWidgets/QWidget>

FlowLayout::FlowLayout(QWidget* parent, int spacing, Qt::Alignment alignment)
    : QLayout(parent)
    , m_gap(spacing)
    , m_align(alignment)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items and must delete them here; takeAt hands each over and returns null
    // when none remain.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

int FlowLayout::heightForWidth(int width) const
{
    return place(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::sizeHint() const
{
    // Prefers everything on a single line; the wrapped height comes from heightForWidth.
    int w = 0, h = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize s = item->sizeHint();
        w += (w > 0 ? m_gap : 0) + s.width();
        h = qMax(h, s.height());
    }
    const QMargins m = contentsMargins();
    return QSize(w + m.left() + m.right(), h + m.top() + m.bottom());
}

QSize FlowLayout::minimumSize() const
{
    // The largest single item sets the minimum, since the others can wrap below it.
    QSize size;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    place(rect, true);
}

int FlowLayout::place(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int y = area.y();
    int i = 0;
    const int n = int(m_items.size());
    while (i < n) {
        // Gather one line.
        int lineWidth = 0, lineHeight = 0, j = i;
        for (; j < n; ++j) {
            if (m_items[j]->isEmpty())
                continue;
            const QSize s = m_items[j]->sizeHint();
            const int next = lineWidth + (lineWidth > 0 ? m_gap : 0) + s.width();
            // An item wider than the area still gets a line of its own; without the second test
            // the outer loop would never advance. In a width of 100 with a gap of 10, items of 40,
            // 40 and 30 reach 40, 90 and 130, so the third wraps.
            if (next > area.width() && lineWidth > 0)
                break;
            lineWidth = next;
            lineHeight = qMax(lineHeight, s.height());
        }
        if (apply) {
            int x = area.x();
            if (m_align & Qt::AlignRight)
                x = area.right() + 1 - lineWidth;
            else if (m_align & Qt::AlignHCenter)
                x = area.x() + (area.width() - lineWidth) / 2;
            for (int k = i; k < j; ++k) {
                if (m_items[k]->isEmpty())
                    continue;
                const QSize s = m_items[k]->sizeHint();
                m_items[k]->setGeometry(QRect(QPoint(x, y + (lineHeight - s.height()) / 2), s));
                x += s.width() + m_gap;
            }
        }
        y += lineHeight;
        i = j;
        // A line breaks only at a visible item, so trailing hidden ones add no gap.
        if (i < n)
            y += m_gap;
    }
    // The top margin is already counted, because y started inside it.
    return y - rect.y() + contentsMargins().bottom();
}
