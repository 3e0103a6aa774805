/*
 * Builds the list in which tiles are reordered and hidden, and saves the result. Taps, key presses
 * and drops change two key lists, m_order and m_hidden, and render() then rebuilds the rows from
 * them. A drag runs through beginDrag(), dragTo() and endDrag(); the order stays as it was until
 * the drop. editTiles() waits for the sheet, takes the value that the "Done" callback left, and
 * hands it to saveTiles(), which updates the local settings before it asks the server.
 */
#include "features/today/tile_editor.h"

#include "api.h"
#include "base/json.h"
#include "features/today/tile_catalog.h"
#include "l10n/l10n.h"
#include "prefs.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"
#include "ui/tap_surface.h"
#include "ui/tokens.h"

#include <QtCore/QJsonArray>
#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

namespace {

constexpr MaterialIcon kEye { 0xe8f4 }; // visibility
constexpr MaterialIcon kEyeOff { 0xe8f5 }; // visibility_off
constexpr MaterialIcon kDrag { 0xe945 }; // drag_indicator
constexpr int kRowHeight = 56;

// One row of the list; lifted while it is dragged, so it covers the rows it passes over.
class TileRow : public QWidget {
public:
    using QWidget::QWidget;
    void setLifted(bool lifted)
    {
        m_lifted = lifted;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_lifted)
            return;
        const AppTokens& set = tokens(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(set.line, 1));
        painter.setBrush(set.raised);
        // The half-pixel inset centres the 1 px border on 0.5, so it covers exactly the pixel from
        // 0 to 1: it stays sharp and the widget's edge does not cut it.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), AppRadii::card, AppRadii::card);
    }

private:
    // Goes back to false only with a new row: a drop ends in render(), which builds the rows
    // afresh.
    bool m_lifted = false;
};

// The line where a dragged row would land.
class DropMarker : public QWidget {
public:
    explicit DropMarker(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("dropMarker"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedHeight(2);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), tokens(this).accentColor); }
};

// The handle starts a drag as soon as it is pressed; arrow keys move the row for keyboard users.
class DragHandle : public QWidget {
public:
    DragHandle(TileEditor* editor, int index, const QString& label, QWidget* parent)
        : QWidget(parent)
        , m_editor(editor)
        , m_index(index)
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::OpenHandCursor);
        setAccessibleName(label);
        auto* box = new QHBoxLayout(this);
        box->setContentsMargins(AppSpace::sm, AppSpace::sm, AppSpace::sm, AppSpace::sm);
        auto* icon = new IconView(kDrag, 22, &AppTokens::muted, this);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->addWidget(icon);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(e);
        m_dragging = true;
        setCursor(Qt::ClosedHandCursor);
        // Until the release Qt sends the pointer's moves to this widget even when the pointer is
        // outside it. Positions are global because the handle itself travels with its row.
        m_editor->beginDrag(m_index, e->globalPosition().toPoint());
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (!m_dragging)
            return QWidget::mouseMoveEvent(e);
        m_editor->dragTo(e->globalPosition().toPoint());
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (!m_dragging || e->button() != Qt::LeftButton)
            return QWidget::mouseReleaseEvent(e);
        m_dragging = false;
        m_editor->endDrag(e->globalPosition().toPoint());
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        // Slots are counted with the row still in place, so a step down is two slots on: row 1
        // lies between slots 1 and 2, and slot 3 is past the next row. At either end of the list
        // the key goes to the base class.
        if (e->key() == Qt::Key_Up && m_index > 0)
            m_editor->move(m_index, m_index - 1);
        else if (e->key() == Qt::Key_Down && m_index + 1 < m_editor->order().size())
            m_editor->move(m_index, m_index + 2);
        else
            QWidget::keyPressEvent(e);
    }

private:
    TileEditor* m_editor;
    int m_index;
    bool m_dragging = false;
};

// The list's scroll view asks for the whole list's height; the sheet gives it what is left between
// the header and the footer.
class ListView : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // QScrollArea limits its own hint to a size based on the font, which would keep a long list
    // short even where the sheet has room.
    QSize sizeHint() const override
    {
        const QSize list = widget() ? widget()->sizeHint() : QSize();
        return { list.width(), list.height() + 2 * frameWidth() };
    }
};

} // namespace

QStringList moveTileKey(QStringList order, int from, int slot)
{
    if (from < 0 || from >= order.size())
        return order;
    // Slots run from 0 to the number of keys. Taking the key out shifts the later ones back by
    // one, so a slot after it loses one: in a, b, c, moving 0 to slot 2 inserts at 1 and gives b,
    // a, c. Slots `from` and `from` + 1 both leave the order unchanged.
    slot = std::clamp(slot, 0, int(order.size()));
    const QString key = order.takeAt(from);
    order.insert(slot > from ? slot - 1 : slot, key);
    return order;
}

TileEditor::TileEditor(bool progressEnabled, std::function<void(QJsonObject)> onDone, QWidget* parent)
    : QWidget(parent)
    , m_progressEnabled(progressEnabled)
    , m_onDone(std::move(onDone))
{
    setObjectName(QStringLiteral("tileEditor"));
    // Hidden tiles go after the shown ones here. A tile hidden during editing keeps its place
    // until the editor is opened again.
    const TileArrangement arranged = arrangeTiles(AppPrefs::instance().current().value(u"home_tiles"), progressEnabled);
    for (const TileSpec& tile : arranged.shown)
        m_order << tile.key;
    for (const TileSpec& tile : arranged.hidden) {
        m_order << tile.key;
        m_hidden << tile.key;
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new SheetHeader({ .title = t()->homeTilesEditTitle(), .subtitle = t()->homeTilesEditHint() }, this);
    auto* headerBox = new QVBoxLayout;
    headerBox->setContentsMargins(AppSpace::xl, 0, AppSpace::xl, 0);
    headerBox->addWidget(header);
    column->addLayout(headerBox);

    m_view = new ListView(this);
    m_view->setObjectName(QStringLiteral("tileEditorView"));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setWidgetResizable(true);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("tileEditorList"));
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(AppSpace::md, 0, AppSpace::md, 0);
    m_rows->setSpacing(0);
    m_view->setWidget(m_list);
    // A child of the list but not in its layout: it shares the rows' coordinates and scrolls with
    // them, yet dragTo() can place it freely.
    m_marker = new DropMarker(m_list);
    column->addWidget(m_view, 1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(18, 4, 18, 12);
    auto* resetButton = new QPushButton(t()->homeTilesReset(), this);
    resetButton->setObjectName(QStringLiteral("tilesReset"));
    resetButton->setProperty("variant", QStringLiteral("text"));
    resetButton->setCursor(Qt::PointingHandCursor);
    connect(resetButton, &QPushButton::clicked, this, [this] { reset(); });
    auto* done = new QPushButton(t()->homeTilesDone(), this);
    done->setObjectName(QStringLiteral("tilesDone"));
    done->setDefault(true);
    done->setCursor(Qt::PointingHandCursor);
    connect(done, &QPushButton::clicked, this, [this] {
        if (m_onDone)
            m_onDone(value());
    });
    footer->addWidget(resetButton);
    footer->addStretch(1);
    footer->addWidget(done);
    column->addLayout(footer);
    render();
}

QJsonObject TileEditor::value() const
{
    return { { QStringLiteral("order"), QJsonArray::fromStringList(m_order) },
        { QStringLiteral("hidden"), QJsonArray::fromStringList(m_hidden) } };
}

// Keeps the tile's place in m_order. Hiding a tile again puts it last in m_hidden: with a, b
// hidden, two toggles of a leave b, a.
void TileEditor::toggle(const QString& key)
{
    if (!m_hidden.removeOne(key))
        m_hidden << key;
    render();
}

void TileEditor::move(int from, int slot)
{
    // Read before the move, since afterwards `from` may point at another key.
    const QString key = m_order.value(from);
    m_order = moveTileKey(m_order, from, slot);
    render();
    // Keyboard moves keep the focus on the moved row's handle.
    if (auto* handle = m_list->findChild<QWidget*>(QStringLiteral("drag-") + key))
        handle->setFocus(Qt::OtherFocusReason);
}

void TileEditor::reset()
{
    m_order.clear();
    for (const TileSpec& tile : tileCatalog())
        if (m_progressEnabled || tile.key != u"progress")
            m_order << tile.key;
    m_hidden.clear();
    render();
}

bool TileEditor::hasHeightForWidth() const
{
    // The list scrolls within whatever height the sheet gives; what the editor would like is its
    // size hint.
    return false;
}

int TileEditor::heightForWidth(int) const
{
    return -1;
}

QSize TileEditor::sizeHint() const
{
    QLayout* column = layout();
    // The height is taken at the current width, where the header's text may wrap differently. The
    // view's share is the full list, through ListView::sizeHint().
    const int w = width() > 0 ? width() : column->sizeHint().width();
    return { column->sizeHint().width(),
        column->hasHeightForWidth() ? column->totalHeightForWidth(w) : column->totalSizeHint().height() };
}

// Swaps the view's share for one row: a hint of 710 with a list of 560 gives 710 - 560 + 56 = 206.
QSize TileEditor::minimumSizeHint() const
{
    // The header, the footer and a row: less than that and the sheet itself scrolls.
    return { QWidget::minimumSizeHint().width(), sizeHint().height() - m_view->sizeHint().height() + kRowHeight };
}

void TileEditor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The header's wrapped hint takes another height at another width.
    if (event->oldSize().width() != event->size().width())
        updateGeometry();
}

// Gives one more boundary than there are rows, or none for an empty list. During a drag it returns
// the positions saved at the start, because the lifted row's own y follows the pointer.
QList<int> TileEditor::rowTops() const
{
    if (!m_dragTops.isEmpty())
        return m_dragTops;
    QList<int> tops;
    for (QWidget* row : m_rowViews)
        tops << row->y();
    if (!m_rowViews.isEmpty())
        tops << m_rowViews.last()->geometry().bottom() + 1;
    return tops;
}

// A point in a row's upper half means the slot before it, in the lower half the slot after it.
// Three 56 px rows have boundaries 0, 56, 112 and 168: 30 is past the first middle, 28, but before
// the second, 84, so slot 1; 150 is past the last middle, 140, so slot 3.
int TileEditor::slotAt(int y) const
{
    // Row boundaries as the layout placed them: the dragged row's own place counts as still there.
    const QList<int> tops = rowTops();
    const int inList = y - m_list->mapTo(this, QPoint(0, 0)).y();
    for (int i = 0; i + 1 < tops.size(); ++i) {
        if (inList < (tops[i] + tops[i + 1]) / 2)
            return i;
    }
    return int(m_rowViews.size());
}

void TileEditor::beginDrag(int index, QPoint global)
{
    if (index < 0 || index >= m_rowViews.size())
        return;
    m_dragTops = rowTops();
    m_dragIndex = index;
    auto* row = static_cast<TileRow*>(m_rowViews[index]);
    // Where the pointer holds the row: pressed at list y 70 in a row at 56, the grab is 14, and a
    // pointer at 100 puts the row at 86.
    m_dragGrab = m_list->mapFromGlobal(global).y() - row->y();
    row->setLifted(true);
    row->raise();
    m_marker->setFixedWidth(row->width());
    m_marker->raise();
    dragTo(global);
}

void TileEditor::dragTo(QPoint global)
{
    if (m_dragIndex < 0)
        return;
    // Near an edge of the view the list scrolls under the pointer.
    QScrollBar* bar = m_view->verticalScrollBar();
    // Scrolling comes first because it shifts the list under the pointer, and the list positions
    // below must include that shift. Each move scrolls by the distance past the edge: 12 px above
    // the view scrolls up by 12, within the bar's range.
    const int inView = m_view->viewport()->mapFromGlobal(global).y();
    if (inView < 0)
        bar->setValue(bar->value() + inView);
    else if (inView > m_view->viewport()->height())
        bar->setValue(bar->value() + inView - m_view->viewport()->height());

    QWidget* row = m_rowViews[m_dragIndex];
    const int y = m_list->mapFromGlobal(global).y() - m_dragGrab;
    // Half the row may pass either end: among three 56 px rows its top stays between -28 and 140.
    row->move(row->x(), std::clamp(y, -row->height() / 2, m_dragTops.last() - row->height() / 2));
    // slotAt() expects editor coordinates and subtracts the list's offset, so it is added here.
    const int slot = slotAt(m_list->mapFromGlobal(global).y() + m_list->mapTo(this, QPoint(0, 0)).y());
    // The 2 px marker straddles the boundary, starting at 55 for 56. At slot 0 it starts on the
    // boundary, since the list's edge would cut off a line starting at -1.
    m_marker->move(row->x(), m_dragTops[slot] - (slot == 0 ? 0 : m_marker->height() / 2));
    m_marker->show();
    m_marker->raise();
}

void TileEditor::endDrag(QPoint global)
{
    if (m_dragIndex < 0)
        return;
    // Must come before m_dragTops is cleared; after that rowTops() would read the lifted row where
    // the pointer left it.
    const int slot = slotAt(m_list->mapFromGlobal(global).y() + m_list->mapTo(this, QPoint(0, 0)).y());
    const int from = m_dragIndex;
    m_dragIndex = -1;
    m_dragTops.clear();
    m_marker->hide();
    // The move is queued even when the order stays the same, because its render() also puts the
    // lifted row back.
    QPointer<TileEditor> self(this);
    // The rows, the handle that reported this with them, are rebuilt by the move.
    QMetaObject::invokeMethod(
        this, [self, from, slot] { self ? self->move(from, slot) : void(); }, Qt::QueuedConnection);
}

// Rebuilds all rows after a change, since each handle keeps the index and each eye the state it
// was built with.
void TileEditor::render()
{
    clearLayout(m_rows);
    m_rowViews.clear();
    for (int i = 0; i < m_order.size(); ++i) {
        const QString key = m_order[i];
        const TileSpec* tile = tileSpec(key);
        if (!tile)
            continue;
        const bool hidden = m_hidden.contains(key);
        const QString label = tile->label();
        auto* row = new TileRow(m_list);
        row->setObjectName(QStringLiteral("tileRow-") + key);
        row->setMinimumHeight(kRowHeight);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, AppSpace::xs, 0, AppSpace::xs);
        line->setSpacing(AppSpace::md);
        auto* badge = new IconBadge({ .icon = tile->icon, .color = tile->hue, .size = 40 }, row);
        if (hidden) {
            auto* dim = new QGraphicsOpacityEffect(badge);
            dim->setOpacity(0.4);
            badge->setGraphicsEffect(dim);
        }
        line->addWidget(badge);
        auto* name = new StyledText(label, textStyle(15, QFont::DemiBold, 20), row);
        name->setObjectName(QStringLiteral("tileLabel"));
        name->setColor(hidden ? &AppTokens::muted : &AppTokens::ink);
        line->addWidget(name, 1, Qt::AlignVCenter);

        auto* eye = new TapSurface(row);
        eye->setObjectName(QStringLiteral("eye-") + key);
        eye->setCheckable(true);
        eye->setChecked(!hidden);
        eye->setFocusPolicy(Qt::StrongFocus);
        eye->setFeedbackShape(0, 20);
        eye->setFixedSize(40, 40);
        eye->setAccessibleName(label);
        eye->setProperty("crossed", hidden);
        auto* eyeBox = new QHBoxLayout(eye);
        eyeBox->setContentsMargins(0, 0, 0, 0);
        auto* eyeIcon = new IconView(hidden ? kEyeOff : kEye, 22, hidden ? &AppTokens::muted : &AppTokens::ink, eye);
        eyeIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
        eyeBox->addWidget(eyeIcon, 0, Qt::AlignCenter);
        // The tap carries the key and not the index, so it still names the same tile if the order
        // changes before the queued call runs.
        QPointer<TileEditor> self(this);
        // Queued: the rows, this button too, are rebuilt by the change.
        eye->setOnTap([self, key] {
            QMetaObject::invokeMethod(
                self, [self, key] { self ? self->toggle(key) : void(); }, Qt::QueuedConnection);
        });
        line->addWidget(eye);

        auto* handle = new DragHandle(this, i, label, row);
        handle->setObjectName(QStringLiteral("drag-") + key);
        line->addWidget(handle);
        m_rows->addWidget(row);
        m_rowViews << row;
    }
}

QCoro::Task<void> saveTiles(QJsonObject value)
{
    AppPrefs& prefs = AppPrefs::instance();
    // With no settings document there is nothing to publish into, but the patch is still sent.
    if (prefs.state()) {
        QJsonObject document = *prefs.state();
        QJsonObject current = asMap(document.value(u"current"));
        current.insert(QStringLiteral("home_tiles"), value);
        document.insert(QStringLiteral("current"), current);
        prefs.setState(document);
    }
    // Only this setting is sent; the reply then replaces the whole published document.
    const QJsonObject patch { { QStringLiteral("home_tiles"), value } };
    try {
        const QJsonObject reply = co_await Api::instance().saveSettings(patch);
        AppPrefs::instance().setState(reply);
    } catch (...) {
        // Silent: what was published stays until the settings are read again.
    }
}

QCoro::Task<void> editTiles(QWidget* context, bool progressEnabled)
{
    // A medium haptic belongs here; desktops have none.
    auto value = std::make_shared<QJsonObject>();
    SheetBuilder builder = [progressEnabled, value](AppSheet* sheet) -> QWidget* {
        sheet->setObjectName(QStringLiteral("tileEditorSheet"));
        QPointer<AppSheet> guard(sheet);
        auto* editor = new TileEditor(progressEnabled, [guard, value](QJsonObject chosen) {
            if (!guard)
                return;
            *value = std::move(chosen);
            // The value is set before this call, as finishing lets editTiles() go on and read it.
            guard->finish(true);
        });
        return editor;
    };
    const QVariant confirmed = co_await showAppSheet(context, builder);
    if (confirmed.toBool())
        co_await saveTiles(*value);
}
