#include "features/chat/view/conversation_list.h"

#include "ui/tokens.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace {
constexpr int kPadTop = 8;
constexpr int kPadBottom = 8;
// Built beyond the screen's edges, so a wheel step rarely meets an unbuilt row.
constexpr int kMargin = 240;
// Hidden widgets kept for scrolling back.
constexpr int kPoolSize = 24;
} // namespace

ConversationList::ConversationList(QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_anim(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("messageList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Opaque, so a scroll moves the drawn pixels and repaints only the strip that comes into view.
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Window);
    verticalScrollBar()->setSingleStep(48);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (m_syncingBar)
            return;
        m_anim->stop();
        m_offset = std::max(0.0, maxOffset() - value);
        relayout();
    });
    m_anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (m_anim->state() != QAbstractAnimation::Running)
            return;
        m_offset = std::clamp(v.toDouble(), 0.0, maxOffset());
        relayout();
    });
}

ConversationList::~ConversationList()
{
    // Rows may call back into the view that owns the factory while they go.
    m_factory = {};
}

void ConversationList::setFactory(Factory factory)
{
    m_factory = std::move(factory);
}

void ConversationList::setRows(QList<Row> rows)
{
    // Scrolled away from the newest end, the row at the bottom of the screen stays where it is when
    // rows come or go below it (a reply, the typing indicator); at the newest end the list follows them.
    std::optional<std::pair<int, quint64>> anchor;
    qint64 anchorGap = 0;
    if (m_offset > 0) {
        for (auto it = m_live.cbegin(); it != m_live.cend(); ++it) {
            const int i = it.key();
            if (m_bottom[i + 1] > m_offset && (!anchor || i < anchor->first))
                anchor = std::pair(i, it->signature);
        }
        if (anchor)
            anchorGap = m_bottom[anchor->first] - qint64(std::lround(m_offset));
    }
    // Every built widget goes back to the pool; rows still present take theirs back by signature.
    for (const Live& live : std::as_const(m_live)) {
        m_pool.insert(live.signature, live);
        m_poolOrder.append(live.signature);
    }
    m_live.clear();
    m_rows = std::move(rows);
    recomputePrefix();
    if (anchor) {
        const int from = std::max(0, anchor->first - 4);
        const int to = std::min(int(m_rows.size()), anchor->first + 64);
        for (int j = from; j < to; ++j)
            if (m_rows[j].signature == anchor->second) {
                m_offset = double(m_bottom[j] - anchorGap);
                break;
            }
    }
    relayout();
}

void ConversationList::setShrinkWrap(bool on)
{
    if (on == m_shrinkWrap)
        return;
    m_shrinkWrap = on;
    relayout();
}

double ConversationList::maxOffset() const
{
    return std::max(0, m_total - viewport()->height());
}

void ConversationList::setOffset(double offset)
{
    m_anim->stop();
    m_offset = std::clamp(offset, 0.0, maxOffset());
    relayout();
}

void ConversationList::animateToNewest(std::chrono::milliseconds duration)
{
    const auto d = AppMotion::duration(this, duration);
    m_anim->stop();
    if (d.count() <= 0 || m_offset <= 0) {
        setOffset(0);
        return;
    }
    m_anim->setStartValue(m_offset);
    m_anim->setEndValue(0.0);
    m_anim->setDuration(int(d.count()));
    m_anim->start();
}

bool ConversationList::isAnimating() const
{
    return m_anim->state() == QAbstractAnimation::Running;
}

QWidget* ConversationList::rowWidget(int index) const
{
    return m_live.value(index).widget;
}

int ConversationList::builtCount() const
{
    return int(m_live.size() + m_pool.size());
}

QRect ConversationList::rowRect(int index) const
{
    if (index < 0 || index >= m_rows.size())
        return {};
    const int h = viewport()->height();
    const int base = m_shrinkWrap && m_total < h ? m_total : h;
    const int top = int(base - (m_bottom[index] + m_heights[index] - m_offset));
    return { 0, top, viewport()->width(), m_heights[index] };
}

void ConversationList::layoutNow()
{
    m_scheduled = false;
    relayout();
}

void ConversationList::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        if (m_scheduled)
            layoutNow();
    });
}

void ConversationList::recomputePrefix()
{
    const int n = int(m_rows.size());
    m_heights.resize(n);
    m_bottom.resize(n + 1);
    qint64 y = kPadBottom;
    for (int i = 0; i < n; ++i) {
        m_heights[i] = m_cache.value(m_rows[i].signature, m_rows[i].estimate);
        m_bottom[i] = y;
        y += m_heights[i];
    }
    m_bottom[n] = y;
    m_total = n == 0 ? 0 : int(y + kPadTop);
}

int ConversationList::measure(Live& live, int width)
{
    QWidget* w = live.widget;
    const int h = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
    live.measuredWidth = width;
    return std::max(0, h);
}

ConversationList::Live ConversationList::takeOrBuild(int index)
{
    const quint64 sig = m_rows[index].signature;
    auto it = m_pool.find(sig);
    if (it != m_pool.end()) {
        Live live = it.value();
        m_pool.erase(it);
        m_poolOrder.removeOne(sig);
        return live;
    }
    Live live;
    live.signature = sig;
    live.widget = m_factory ? m_factory(index) : nullptr;
    if (!live.widget)
        live.widget = new QWidget;
    live.widget->setParent(viewport());
    return live;
}

void ConversationList::relayout()
{
    if (m_inLayout)
        return;
    m_inLayout = true;
    // Measuring can correct heights below the screen, which moves the window once more.
    for (int pass = 0; pass < 4 && layoutPass(); ++pass) { }
    m_inLayout = false;
    syncBar();
    const std::pair<double, double> now { m_offset, maxOffset() };
    if (!m_reported || *m_reported != now) {
        m_reported = now;
        Q_EMIT scrolled(now.first, now.second);
    }
}

bool ConversationList::layoutPass()
{
    QWidget* vp = viewport();
    // The view can be left with its updates off while the list has them back (a stacked layout
    // switching the page around it turns them off for a moment): rows made then would never paint.
    if (updatesEnabled() && !vp->updatesEnabled())
        vp->setUpdatesEnabled(true);
    const int width = vp->width();
    const int height = vp->height();
    if (width != m_cacheWidth) {
        m_cache.clear();
        m_cacheWidth = width;
        recomputePrefix();
    }
    m_offset = std::clamp(m_offset, 0.0, maxOffset());
    // Moving by blitting what is already drawn: only the newly exposed strip repaints.
    const double moved = m_offset - m_laidOffset;
    if (moved != 0 && std::abs(moved) < height && !m_live.isEmpty() && vp->isVisible())
        vp->scroll(0, int(std::lround(m_offset) - std::lround(m_laidOffset)));
    m_laidOffset = m_offset;

    const int n = int(m_rows.size());
    const qint64 lo = qint64(m_offset) - kMargin;
    const qint64 hi = qint64(m_offset) + height + kMargin;
    // The first row whose top edge lies above the low end.
    const int first = int(std::upper_bound(m_bottom.begin() + 1, m_bottom.end(), lo) - m_bottom.begin()) - 1;
    QHash<int, Live> keep;
    bool changed = false;
    double shift = 0;
    qint64 y = first < n ? m_bottom[std::max(0, first)] : 0;
    int i = std::max(0, first);
    for (; i < n && y <= hi; ++i) {
        Live live
            = m_live.contains(i) && m_live.value(i).signature == m_rows[i].signature ? m_live.take(i) : takeOrBuild(i);
        int h = m_heights[i];
        if (live.measuredWidth != width || m_remeasure) {
            h = measure(live, width);
            m_cache.insert(m_rows[i].signature, h);
        } else {
            h = m_cache.value(m_rows[i].signature, h);
        }
        if (h != m_heights[i]) {
            // A row wholly below the screen changed: keep the shown rows where they are.
            if (y + m_heights[i] <= m_offset && m_offset > 0)
                shift += h - m_heights[i];
            m_heights[i] = h;
            changed = true;
        }
        y += h;
        keep.insert(i, live);
    }
    m_remeasure = false;
    // What left the window goes to the pool.
    for (auto it = m_live.begin(); it != m_live.end(); ++it) {
        it->widget->hide();
        m_pool.insert(it->signature, *it);
        m_poolOrder.append(it->signature);
    }
    m_live = std::move(keep);
    if (changed) {
        recomputePrefix();
        m_offset = std::clamp(m_offset + shift, 0.0, maxOffset());
    }
    const int base = m_shrinkWrap && m_total < height ? m_total : height;
    for (auto it = m_live.begin(); it != m_live.end(); ++it) {
        const int idx = it.key();
        const int top = int(base - (m_bottom[idx] + m_heights[idx] - std::lround(m_offset)));
        it->widget->setGeometry(0, top, width, m_heights[idx]);
        if (!it->widget->isVisibleTo(vp))
            it->widget->show();
    }
    trimPool();
    return changed && shift != 0;
}

void ConversationList::trimPool()
{
    // Pool entries are hidden; the oldest go first.
    while (m_poolOrder.size() > kPoolSize) {
        const quint64 sig = m_poolOrder.takeFirst();
        auto it = m_pool.find(sig);
        if (it == m_pool.end())
            continue;
        QWidget* w = it->widget;
        m_pool.erase(it);
        w->hide();
        w->deleteLater();
    }
    for (const Live& live : std::as_const(m_pool))
        if (live.widget->isVisibleTo(viewport()))
            live.widget->hide();
}

void ConversationList::syncBar()
{
    QScrollBar* bar = verticalScrollBar();
    m_syncingBar = true;
    const int most = int(maxOffset());
    bar->setRange(0, most);
    bar->setPageStep(viewport()->height());
    bar->setValue(most - int(std::lround(m_offset)));
    m_syncingBar = false;
}

void ConversationList::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    relayout();
}

void ConversationList::showEvent(QShowEvent* e)
{
    QAbstractScrollArea::showEvent(e);
    relayout();
}

bool ConversationList::viewportEvent(QEvent* e)
{
    // A row's content changed size (a picture arrived): measure the built rows again.
    if (e->type() == QEvent::LayoutRequest) {
        m_remeasure = true;
        schedule();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(e);
}

void ConversationList::wheelEvent(QWheelEvent* e)
{
    m_anim->stop();
    QAbstractScrollArea::wheelEvent(e);
}
