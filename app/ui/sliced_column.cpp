#include "ui/sliced_column.h"

#include "ui/scroll_memory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <limits>
#include <utility>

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

void SlicedColumn::setDropsFarRows(bool drops)
{
    // A filled column let go of its builder and has nothing to make rows again with; one already
    // sliced no longer knows which item is which row.
    m_drops = drops && m_make && m_keepEntries;
    if (m_drops)
        m_extents.assign(size_t(m_count), 0);
    else
        m_extents = {};
}

qsizetype SlicedColumn::liveRows() const
{
    if (!m_drops)
        return built();
    qsizetype live = 0;
    for (const Entry& entry : m_entries)
        if (entry.widget)
            live += entry.end - entry.first;
    return live;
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
            if (m_keepEntries)
                m_entries.push_back({ m_built - 1, m_built, row, nullptr });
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
    if (shown && added) {
        layOut();
        // Rows let go of and made again are placed from where the others are: those must be right
        // from now on, not once the scroll area's own layout comes round.
        if (m_drops)
            settleLayout();
    }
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
    if (m_drops) {
        // Row by row, so each can be let go of on its own; the column stays short enough that one
        // layout after the slice is all it costs.
        settleLayout();
        const Anchor anchor = anchorAtView();
        const bool shown = isVisible();
        QElapsedTimer clock;
        clock.start();
        m_column->setEnabled(!shown);
        while (m_first > 0) {
            --m_first;
            if (QWidget* row = m_make(m_first)) {
                m_column->insertWidget(0, row);
                m_entries.insert(m_entries.begin(), { m_first, m_first + 1, row, nullptr });
                if (shown && !(row->testAttribute(Qt::WA_WState_ExplicitShowHide) && row->isHidden()))
                    row->show();
            }
            if (budgetMs >= 0 && clock.elapsed() >= budgetMs)
                break;
        }
        m_column->setEnabled(true);
        keepAnchor(anchor);
        return;
    }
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
    const qsizetype end = m_first;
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
    if (m_keepEntries)
        m_entries.insert(m_entries.begin(), { m_first, end, block, nullptr });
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
    if ((m_drops || !isFilled()) && !m_next->isActive() && isVisible())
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
    if (m_drops) {
        const bool wasFilled = isFilled();
        if (!sliceNearView())
            return;
        if (!wasFilled && isFilled())
            Q_EMIT filled();
        schedule();
        return;
    }
    if (std::exchange(m_keepEntries, false))
        m_entries = {}; // only a column that lets rows go needs to know its items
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

// ---- Rows far from the view ---------------------------------------------------------------------

int SlicedColumn::viewTop() const
{
    return mapFrom(m_viewport, QPoint(0, 0)).y();
}

int SlicedColumn::topOf(size_t entry) const
{
    return m_column->itemAt(int(entry))->geometry().top();
}

int SlicedColumn::gapHeight(qsizetype first, qsizetype end) const
{
    int height = 0;
    for (qsizetype i = first; i < end; ++i)
        height += m_extents[size_t(i)];
    return height;
}

int SlicedColumn::topOfRow(qsizetype index) const
{
    auto it = std::upper_bound(
        m_entries.begin(), m_entries.end(), index, [](qsizetype i, const Entry& entry) { return i < entry.first; });
    if (it != m_entries.begin() && index < std::prev(it)->end)
        --it;
    // A row made as none, or hidden, takes no room: it is where the next one starts.
    for (; it != m_entries.end(); ++it) {
        if (it->gap)
            return topOf(size_t(it - m_entries.begin())) + (index > it->first ? gapHeight(it->first, index) : 0);
        if (!it->widget->isHidden())
            return it->widget->geometry().top();
    }
    return -1;
}

SlicedColumn::Anchor SlicedColumn::anchorAtView() const
{
    if (!m_viewport || m_entries.empty())
        return {};
    const int top = viewTop();
    Anchor last;
    for (size_t k = 0; k < m_entries.size(); ++k) {
        const Entry& entry = m_entries[k];
        if (entry.gap) {
            int y = topOf(k);
            last = { entry.first, y - top };
            if (y + entry.gap->geometry().height() <= top)
                continue;
            for (qsizetype i = entry.first; i < entry.end; ++i) {
                if (y + m_extents[size_t(i)] > top)
                    return { i, y - top };
                y += m_extents[size_t(i)];
            }
            continue;
        }
        if (entry.widget->isHidden())
            continue;
        const QRect at = entry.widget->geometry();
        last = { entry.first, at.top() - top };
        if (at.bottom() + 1 > top)
            return last;
    }
    return last;
}

void SlicedColumn::keepAnchor(const Anchor& anchor)
{
    settleLayout();
    if (anchor.index < 0 || !m_scroll)
        return;
    const int now = topOfRow(anchor.index);
    if (now < 0)
        return;
    const int moved = now - viewTop() - anchor.offset;
    if (moved != 0)
        shiftScrollBar(m_scroll->verticalScrollBar(), moved);
}

bool SlicedColumn::holdsFocus(const QWidget* row) const
{
    for (QWidget* focus : { QApplication::focusWidget(), window()->focusWidget() })
        if (focus && (focus == row || row->isAncestorOf(focus)))
            return true;
    return false;
}

bool SlicedColumn::sliceNearView()
{
    if (m_viewport && m_viewport->height() > 0) {
        // The rows' places as the view sees them now, not as a layout still waiting would leave them.
        settleLayout();
        if (dropFarRows() || rebuildNearGap())
            return true;
    }
    if (m_built < m_count && roomAhead() > 0) {
        buildRows(m_count, kSliceMs);
        return true;
    }
    if (m_first > 0 && !farEnoughAbove()) {
        buildRowsAbove(kSliceMs);
        return true;
    }
    return false;
}

bool SlicedColumn::dropFarRows()
{
    const int height = m_viewport->height();
    const int top = viewTop();
    const int keepTop = top - kScreensKept * height;
    const int keepBottom = top + height + kScreensKept * height;
    // Each entry's place; a hidden row is where the one before it ended.
    std::vector<bool> far(m_entries.size());
    int end = 0;
    for (size_t k = 0; k < m_entries.size(); ++k) {
        const Entry& entry = m_entries[k];
        QRect at = entry.gap           ? m_column->itemAt(int(k))->geometry()
            : entry.widget->isHidden() ? QRect(0, end, 0, 0)
                                       : entry.widget->geometry();
        end = at.top() + at.height();
        far[k] = (end < keepTop || at.top() > keepBottom) && !(entry.widget && holdsFocus(entry.widget));
    }
    // Runs of far entries with a row among them become one gap each.
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t k = 0; k < m_entries.size();) {
        if (!far[k]) {
            ++k;
            continue;
        }
        size_t last = k;
        bool rows = false;
        for (; last < m_entries.size() && far[last]; ++last)
            rows = rows || m_entries[last].widget;
        if (rows)
            runs.emplace_back(k, last);
        k = last;
    }
    if (runs.empty())
        return false;
    const Anchor anchor = anchorAtView();
    // From the last run back, so the places of the earlier ones hold.
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        const auto [from, to] = *run;
        const qsizetype first = m_entries[from].first;
        const qsizetype last = m_entries[to - 1].end;
        for (size_t k = from; k < to; ++k) {
            const Entry& entry = m_entries[k];
            if (entry.gap)
                continue;
            // What the row took: its height and the gap the layout left after it.
            const int took = entry.widget->isHidden() ? 0 : entry.widget->height() + m_column->spacing();
            for (qsizetype i = entry.first; i < entry.end; ++i)
                m_extents[size_t(i)] = 0;
            m_extents[size_t(entry.end - 1)] = took;
        }
        for (size_t k = from; k < to; ++k) {
            QLayoutItem* item = m_column->takeAt(int(from));
            delete m_entries[k].widget;
            delete item;
        }
        auto* gap = new QSpacerItem(0, gapHeight(first, last), QSizePolicy::Minimum, QSizePolicy::Fixed);
        m_column->insertItem(int(from), gap);
        m_entries.erase(m_entries.begin() + qptrdiff(from) + 1, m_entries.begin() + qptrdiff(to));
        m_entries[from] = { first, last, nullptr, gap };
    }
    keepAnchor(anchor);
    return true;
}

bool SlicedColumn::rebuildNearGap()
{
    const int height = m_viewport->height();
    const int top = viewTop();
    const int bottom = top + height;
    const int nearTop = top - kScreensAhead * height;
    const int nearBottom = bottom + kScreensAhead * height;
    for (size_t k = 0; k < m_entries.size(); ++k) {
        const Entry& entry = m_entries[k];
        if (!entry.gap)
            continue;
        const QRect at = m_column->itemAt(int(k))->geometry();
        if (at.top() + at.height() < nearTop || at.top() > nearBottom)
            continue;
        // The gap's rows that reach into the near part of the column.
        qsizetype from = -1;
        qsizetype to = entry.first;
        qsizetype atView = -1;
        int y = at.top();
        for (qsizetype i = entry.first; i < entry.end && y <= nearBottom; ++i) {
            const int next = y + m_extents[size_t(i)];
            if (next >= nearTop) {
                if (from < 0)
                    from = i;
                to = i + 1;
                if (atView < 0 && next > top)
                    atView = i;
            }
            y = next;
        }
        if (from < 0)
            continue;
        // Nearest the view first: a slice cut short leaves the far rows to the next.
        if (at.top() + at.height() <= top)
            rebuildGap(k, from, to, true, kSliceMs);
        else
            rebuildGap(k, atView >= 0 && atView < to ? qMax(from, atView) : from, to, false, kSliceMs);
        return true;
    }
    return false;
}

void SlicedColumn::rebuildGap(size_t entry, qsizetype from, qsizetype to, bool backwards, int budgetMs)
{
    const Entry gap = m_entries[entry];
    const Anchor anchor = anchorAtView();
    const bool shown = isVisible();
    QElapsedTimer clock;
    clock.start();
    std::vector<Entry> made;
    qsizetype low = backwards ? to : from;
    qsizetype high = low;
    while (backwards ? low > from : high < to) {
        const qsizetype i = backwards ? --low : high++;
        if (QWidget* row = m_make(i))
            made.push_back({ i, i + 1, row, nullptr });
        if (budgetMs >= 0 && clock.elapsed() >= budgetMs)
            break;
    }
    if (backwards)
        std::reverse(made.begin(), made.end());

    std::vector<Entry> replacing;
    m_column->setEnabled(!shown);
    delete m_column->takeAt(int(entry));
    int at = int(entry);
    if (gap.first < low) {
        auto* above = new QSpacerItem(0, gapHeight(gap.first, low), QSizePolicy::Minimum, QSizePolicy::Fixed);
        m_column->insertItem(at++, above);
        replacing.push_back({ gap.first, low, nullptr, above });
    }
    for (const Entry& row : made) {
        m_column->insertWidget(at++, row.widget);
        replacing.push_back(row);
        if (shown && !(row.widget->testAttribute(Qt::WA_WState_ExplicitShowHide) && row.widget->isHidden()))
            row.widget->show();
    }
    if (high < gap.end) {
        auto* below = new QSpacerItem(0, gapHeight(high, gap.end), QSizePolicy::Minimum, QSizePolicy::Fixed);
        m_column->insertItem(at++, below);
        replacing.push_back({ high, gap.end, nullptr, below });
    }
    for (qsizetype i = low; i < high; ++i)
        m_extents[size_t(i)] = 0;
    m_entries.erase(m_entries.begin() + qptrdiff(entry));
    m_entries.insert(m_entries.begin() + qptrdiff(entry), replacing.begin(), replacing.end());
    m_column->setEnabled(true);
    keepAnchor(anchor);
}
