#include "ui/sliced_column.h"

#include "ui/scroll_memory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <limits>

SlicedColumn::SlicedColumn(
    qsizetype count, MakeRow make, int spacing, QWidget* parent, qsizetype firstRows, qsizetype startAt)
    : QWidget(parent)
    , m_count(qMax<qsizetype>(0, count))
    , m_first(std::clamp<qsizetype>(startAt, 0, m_count))
    , m_built(m_first)
    , m_make(std::move(make))
    , m_column(new QVBoxLayout(this))
    , m_next(new QTimer(this))
{
    setObjectName(QStringLiteral("slicedColumn"));
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(spacing);
    m_next->setSingleShot(true);
    m_next->setInterval(0);
    connect(m_next, &QTimer::timeout, this, &SlicedColumn::slice);
    buildRows(qMin(m_count, m_first + firstRows), -1);
    if (isFilled())
        m_make = nullptr; // let go of what the builder holds
}

void SlicedColumn::buildRows(qsizetype upTo, int budgetMs)
{
    QElapsedTimer clock;
    clock.start();
    // A row shown in a shown column lays out the column and every layout above it at once, so showing
    // rows one by one costs the whole column per row. Their layout is held off while a slice adds rows,
    // and the column is laid out once when the slice ends; meanwhile the rows' own heights tell when
    // the slice has built far enough.
    const bool shown = isVisible();
    int room = budgetMs >= 0 ? roomAhead() : std::numeric_limits<int>::max();
    bool added = false;
    m_column->setEnabled(!shown);
    while (m_built < upTo && room > 0) {
        QWidget* row = m_make(m_built);
        ++m_built;
        if (row) {
            m_column->addWidget(row);
            // Shown now rather than from the event queue: a row waiting to be shown takes no room,
            // and the next slice would find the column shorter than it is and build on.
            if (shown && !(row->testAttribute(Qt::WA_WState_ExplicitShowHide) && row->isHidden())) {
                row->show();
                if (room != std::numeric_limits<int>::max())
                    room -= heightOf(row) + m_column->spacing();
            }
            added = true;
        }
        if (budgetMs >= 0 && clock.elapsed() >= budgetMs)
            break;
    }
    m_column->setEnabled(true);
    if (shown && added)
        layOut();
}

int SlicedColumn::heightOf(QWidget* row) const
{
    const int wanted = row->hasHeightForWidth() ? row->heightForWidth(width()) : row->sizeHint().height();
    return qBound(row->minimumHeight(), wanted, row->maximumHeight());
}

void SlicedColumn::layOut()
{
    // As a shown row would have, from this column up to the window, but once for the whole slice.
    for (QWidget* w = this; w && w->isVisible(); w = w->parentWidget()) {
        if (QLayout* layout = w->layout())
            layout->activate();
        if (w->isWindow())
            break;
    }
}

void SlicedColumn::buildRowsAbove(int budgetMs)
{
    // The first row built so far stays where the view shows it.
    settleLayout();
    QWidget* anchor = m_column->count() > 0 ? m_column->itemAt(0)->widget() : nullptr;
    QWidget* content = m_scroll ? m_scroll->widget() : nullptr;
    const int before = anchor && content ? anchor->mapTo(content, QPoint(0, 0)).y() : 0;
    // One slice's rows go in as one block: each row shown on its own would lay the whole column out
    // again, and a column grown long makes that the slice's whole cost.
    auto* block = new QWidget;
    auto* rows = new QVBoxLayout(block);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(m_column->spacing());
    QElapsedTimer clock;
    clock.start();
    while (m_first > 0) {
        --m_first;
        if (QWidget* row = m_make(m_first))
            rows->insertWidget(0, row);
        if (budgetMs >= 0 && clock.elapsed() >= budgetMs)
            break;
    }
    if (rows->isEmpty()) {
        delete block;
        return;
    }
    m_column->insertWidget(0, block);
    if (isVisible())
        block->show();
    if (!anchor || !content)
        return;
    settleLayout();
    const int moved = anchor->mapTo(content, QPoint(0, 0)).y() - before;
    if (moved != 0)
        shiftScrollBar(m_scroll->verticalScrollBar(), moved);
}

void SlicedColumn::settleLayout()
{
    if (!m_scroll)
        return;
    // Every layout from the column up to the scroll area's own widget, then the scroll area: the rows
    // take their places now, before anything paints, rather than a turn of the event loop later.
    for (QWidget* w = this; w && w != m_viewport; w = w->parentWidget())
        if (QLayout* layout = w->layout())
            layout->activate();
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(m_scroll, &request);
}

bool SlicedColumn::event(QEvent* e)
{
    const bool handled = QWidget::event(e);
    if (e->type() == QEvent::Show || e->type() == QEvent::ParentChange) {
        findScrollArea();
        schedule();
    }
    return handled;
}

void SlicedColumn::findScrollArea()
{
    QScrollArea* found = nullptr;
    for (QWidget* w = parentWidget(); w && !found; w = w->parentWidget())
        found = qobject_cast<QScrollArea*>(w);
    if (found == m_scroll)
        return;
    if (m_scroll)
        m_scroll->verticalScrollBar()->disconnect(this);
    if (m_viewport)
        m_viewport->removeEventFilter(this);
    m_scroll = found;
    m_viewport = found ? found->viewport() : nullptr;
    if (m_scroll) {
        // Scrolling towards the end, or a taller view, asks for more rows.
        connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &SlicedColumn::schedule);
        connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &SlicedColumn::schedule);
        m_viewport->installEventFilter(this);
    }
}

bool SlicedColumn::eventFilter(QObject* watched, QEvent* e)
{
    if (watched && watched == m_viewport && e->type() == QEvent::Resize)
        schedule();
    return QWidget::eventFilter(watched, e);
}

void SlicedColumn::schedule()
{
    if (!isFilled() && !m_next->isActive() && isVisible())
        m_next->start();
}

int SlicedColumn::roomAhead() const
{
    if (!m_viewport)
        return std::numeric_limits<int>::max();
    if (m_built == 0)
        return 1;
    const QWidget* view = m_viewport;
    // Where the built rows end, in the view's coordinates: the layout has not placed the newest rows
    // yet, so the column's own size hint says how tall they make it.
    const int end = mapTo(view, QPoint(0, 0)).y() + qMax(height(), sizeHint().height());
    return view->height() * (1 + kScreensAhead) - end;
}

bool SlicedColumn::farEnoughAbove() const
{
    if (!m_viewport || m_built == m_first)
        return false;
    return mapTo(m_viewport, QPoint(0, 0)).y() < -m_viewport->height() * kScreensAhead;
}

void SlicedColumn::slice()
{
    if (isFilled())
        return;
    if (m_built < m_count && roomAhead() > 0)
        buildRows(m_count, kSliceMs);
    else if (m_first > 0 && !farEnoughAbove())
        buildRowsAbove(kSliceMs);
    else
        return;
    if (isFilled()) {
        m_make = nullptr;
        Q_EMIT filled();
        return;
    }
    schedule();
}
