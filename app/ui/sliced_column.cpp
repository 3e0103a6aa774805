#include "ui/sliced_column.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

SlicedColumn::SlicedColumn(qsizetype count, MakeRow make, int spacing, QWidget* parent, qsizetype firstRows)
    : QWidget(parent)
    , m_count(qMax<qsizetype>(0, count))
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
    buildRows(qMin(m_count, firstRows), -1);
    if (isFilled())
        m_make = nullptr; // let go of what the builder holds
}

void SlicedColumn::buildRows(qsizetype upTo, int budgetMs)
{
    QElapsedTimer clock;
    clock.start();
    while (m_built < upTo) {
        QWidget* row = m_make(m_built);
        ++m_built;
        if (row) {
            m_column->addWidget(row);
            // Shown now rather than from the event queue: a row waiting to be shown takes no room,
            // and the next slice would find the column shorter than it is and build on.
            if (isVisible() && !(row->testAttribute(Qt::WA_WState_ExplicitShowHide) && row->isHidden()))
                row->show();
        }
        if (budgetMs >= 0 && clock.elapsed() >= budgetMs)
            break;
    }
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

bool SlicedColumn::farEnoughAhead() const
{
    if (!m_viewport || m_built == 0)
        return false;
    const QWidget* view = m_viewport;
    // Where the built rows end, in the view's coordinates: the layout has not placed the newest rows
    // yet, so the column's own size hint says how tall they make it.
    const int end = mapTo(view, QPoint(0, 0)).y() + qMax(height(), sizeHint().height());
    return end > view->height() * (1 + kScreensAhead);
}

void SlicedColumn::slice()
{
    if (isFilled() || farEnoughAhead())
        return;
    buildRows(m_count, kSliceMs);
    if (isFilled()) {
        m_make = nullptr;
        Q_EMIT filled();
        return;
    }
    schedule();
}
