/*
 * Builds the tile rows of Today from the stored arrangement and the tile data, and rebuilds them
 * whenever the preferences or the seen keys change. A tap sends a tile to _open(), which requests
 * its tab; a hold, a right click or the menu key starts the tile editor. Tiles that do not fit,
 * and hidden ones, are reached through the More row, whose sheet answers with a tile key or with
 * ":edit". Since rows are thrown away on each render and sheets outlive them, callbacks hold
 * copies and guarded pointers instead of a bare this.
 */
#include "features/today/home_tiles.h"

#include "base/async.h"
#include "features/today/tile_editor.h"
#include "features/today/tile_seen.h"
#include "l10n/l10n.h"
#include "nav.h"
#include "prefs.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"
#include "ui/tap_surface.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

namespace {

constexpr MaterialIcon kMoreIcon { 0xe5d3 }; // more_horiz
constexpr MaterialIcon kCustomize { 0xe99b }; // dashboard_customize
// How long the left button must stay down before the editor opens in place of the tile.
constexpr int kHoldMs = 500;
// Rows beyond this count are left to the More sheet.
constexpr int kMaxShown = 8;

// A hairline across the row, centred in `height`.
class Divider : public QWidget {
public:
    explicit Divider(int height, QWidget* parent = nullptr)
        : QWidget(parent)
    {
        setFixedHeight(height);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // For a height of 16 the line is drawn at y = 8; for a height of 1 it fills the widget.
        painter.fillRect(QRect(0, height() / 2, width(), 1), tokens(this).line);
    }
};

// A tap opens the tile; holding it (or the right button, or the menu key) opens the editor.
class TileRow : public TapSurface {
public:
    TileRow(std::function<void()> onHold, QWidget* parent)
        : TapSurface(parent)
        , m_onHold(std::move(onHold))
    {
        // One hold gives one call; a repeating timer would open the editor again while the button
        // stays down.
        m_hold.setSingleShot(true);
        m_hold.setInterval(kHoldMs);
        connect(&m_hold, &QTimer::timeout, this, [this] {
            // Let go of the press so the release is no tap.
            setDown(false);
            m_onHold();
        });
    }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        // Returns before the base class sees the press, so a right click can't turn into a tap.
        if (e->button() == Qt::RightButton) {
            e->accept();
            m_onHold();
            return;
        }
        if (e->button() == Qt::LeftButton)
            m_hold.start();
        TapSurface::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // Stopped first, so a release before 500 ms leaves only the tap and no editor opens
        // afterwards.
        m_hold.stop();
        TapSurface::mouseReleaseEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Menu || (e->key() == Qt::Key_F10 && e->modifiers() & Qt::ShiftModifier)) {
            m_onHold();
            return;
        }
        TapSurface::keyPressEvent(e);
    }

private:
    std::function<void()> m_onHold;
    QTimer m_hold;
};

QWidget* tileRow(
    const TileSpec& tile, const TileStatus& status, bool dot, std::function<void()> onTap, std::function<void()> onHold)
{
    // Made without a parent: the layout that render() adds it to gives it one, and with it an
    // owner.
    auto* row = new TileRow(std::move(onHold), nullptr);
    row->setObjectName(QStringLiteral("tile-") + tile.key);
    row->setMinimumHeight(52);
    row->setFocusPolicy(Qt::StrongFocus);
    // A screen reader gets the status along with the name, as the row itself takes the focus.
    row->setAccessibleName(
        status.subtitle.isEmpty() ? tile.label() : tile.label() + QStringLiteral(", ") + status.subtitle);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(AppSpace::xs, AppSpace::sm, AppSpace::xs, AppSpace::sm);
    line->setSpacing(AppSpace::md);
    auto* icon = new IconView(tile.icon, 20, &AppTokens::muted, row);
    line->addWidget(icon, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(AppSpace::xxs);
    auto* label = new StyledText(tile.label(), textStyle(15, QFont::Medium, 20), row);
    label->setObjectName(QStringLiteral("tileLabel"));
    texts->addWidget(label);
    // The dot sits beside the subtitle, so a tile without a status line shows no dot even when one
    // is asked for.
    if (!status.subtitle.isEmpty()) {
        auto* sub = new QHBoxLayout;
        sub->setSpacing(AppSpace::sm);
        if (dot) {
            auto* mark = new Dot({ .color = tile.hue, .size = 8 }, row);
            mark->setObjectName(QStringLiteral("tileDot"));
            sub->addWidget(mark, 0, Qt::AlignVCenter);
        }
        // Server text, shown as it is: never markup.
        auto* subtitle = new StyledText(status.subtitle, textStyle(13, QFont::Normal, 18), row);
        subtitle->setObjectName(QStringLiteral("tileSubtitle"));
        subtitle->setColor(&AppTokens::muted);
        subtitle->setMaxLines(1);
        sub->addWidget(subtitle, 1);
        texts->addLayout(sub);
    }
    line->addLayout(texts, 1);
    auto* chevron = new KevaIcon({ .glyph = KevaGlyph::right, .color = &AppTokens::muted, .size = 18 }, row);
    line->addWidget(chevron, 0, Qt::AlignVCenter);
    // Mouse events pass through the icon and texts to the row; otherwise a press on the label
    // would miss the tap and the hold timer. It must run after all the children are made.
    for (QWidget* child : row->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->setOnTap(std::move(onTap));
    return row;
}

// A row of the More sheet: the tile's badge and its name.
QWidget* moreRow(const TileSpec& tile, std::function<void()> onTap)
{
    auto* row = new TapSurface;
    row->setObjectName(QStringLiteral("more-") + tile.key);
    row->setFocusPolicy(Qt::StrongFocus);
    row->setAccessibleName(tile.label());
    row->setMinimumHeight(56);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, AppSpace::xs, 0, AppSpace::xs);
    line->setSpacing(AppSpace::md);
    line->addWidget(new IconBadge({ .icon = tile.icon, .color = tile.hue, .size = 40 }, row));
    line->addWidget(new StyledText(tile.label(), textStyle(15, QFont::DemiBold, 20), row), 1, Qt::AlignVCenter);
    // As in tileRow(), the children let the mouse through so the whole row is one target.
    for (QWidget* child : row->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->setOnTap(std::move(onTap));
    return row;
}

} // namespace

HomeTiles::HomeTiles(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("homeTiles"));
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    TileSeen& seen = TileSeen::instance();
    // The data is handed over before the load starts. The render() below does not wait for that
    // load: it draws without dots, and keysChanged draws the rows again once the keys are there.
    seen.setData(m_args.data);
    detach(seen.load(), "tile seen load");
    connect(&AppPrefs::instance(), &AppPrefs::stateChanged, this, [this] { render(); });
    connect(&seen, &TileSeen::keysChanged, this, [this] { render(); });
    render();
}

void HomeTiles::_open(const TileSpec& tile)
{
    // A tile without a tab of its own is ignored.
    if (const std::optional<int> tab = tileTab(tile))
        tabRequest().setValue(*tab);
}

bool HomeTiles::_shown(const QString& key, const TileData& data, const QDateTime& now)
{
    // The dot needs three things: a status that asks for attention, seen keys that are loaded, and
    // a fresh key not yet recorded for this tile. When the state changes so that its fresh key
    // does too, the dot can come back after the user has looked.
    if (!tileStatus(key, data, now).attention)
        return false;
    const TileSeen& seen = TileSeen::instance();
    // Not loaded yet means unknown, and an unknown state shows no dot, so dots don't flash up and
    // vanish at start.
    if (!seen.keys())
        return false;
    return !seen.seen(key, tileFreshKey(key, data, now));
}

void HomeTiles::render()
{
    clearLayout(m_rows);
    // Taken once, so every row's status and dot are judged at the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    const TileArrangement arranged
        = arrangeTiles(AppPrefs::instance().current().value(u"home_tiles"), m_args.progressEnabled);
    // Copied for the callbacks, which then need only the guarded pointer to open the editor or the
    // sheet.
    const bool progressEnabled = m_args.progressEnabled;
    QPointer<HomeTiles> self(this);
    for (qsizetype i = 0; i < std::min<qsizetype>(kMaxShown, arranged.shown.size()); ++i) {
        // A copy, because the tap callback outlives the local arrangement.
        const TileSpec tile = arranged.shown[i];
        m_rows->addWidget(new Divider(1, this));
        const TileStatus status = tileStatus(tile.key, m_args.data, now);
        m_rows->addWidget(tileRow(
            tile, status, _shown(tile.key, m_args.data, now), [tile] { _open(tile); },
            [self, progressEnabled] {
                if (self)
                    detach(editTiles(self, progressEnabled), "tile editor");
            }));
    }
    // With 10 shown tiles, 8 get rows and More appears; with 8 shown and none hidden there is no
    // More row. A single hidden tile is enough to bring it up.
    if (arranged.shown.size() > kMaxShown || !arranged.hidden.isEmpty()) {
        m_rows->addWidget(new Divider(1, this));
        auto* more = new NavRow({ .label = t()->homeTileMore(),
            .leading = new IconView(kMoreIcon, 20, &AppTokens::muted),
            .onTap = [self, progressEnabled] {
                if (self)
                    detach(_more(self, progressEnabled), "tile more");
            } });
        more->setObjectName(QStringLiteral("tilesMore"));
        m_rows->addWidget(more);
    }
}

QCoro::Task<void> HomeTiles::_more(QWidget* context, bool progressEnabled)
{
    // Arranged anew from the current preferences. The sheet lists the tiles that already have rows
    // too, not just the ones left over.
    const TileArrangement arranged = arrangeTiles(AppPrefs::instance().current().value(u"home_tiles"), progressEnabled);
    QList<TileSpec> tiles = arranged.shown;
    tiles << arranged.hidden;
    // The context may be destroyed while the sheet is open, so it is checked again before the
    // editor uses it.
    QPointer<QWidget> guard(context);
    SheetBuilder builder = [tiles](AppSheet* sheet) -> QWidget* {
        sheet->setObjectName(QStringLiteral("tilesMoreSheet"));
        // Rows answer by finishing the sheet with a key; the guard makes a late tap on a sheet
        // already gone do nothing.
        QPointer<AppSheet> owner(sheet);
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(AppSpace::sheet);
        column->setSpacing(0);
        column->addWidget(new SheetHeader({ .title = t()->homeMoreTitle() }, box));
        for (const TileSpec& tile : tiles)
            column->addWidget(moreRow(tile, [owner, key = tile.key] {
                if (owner)
                    owner->finish(key);
            }));
        column->addWidget(new Divider(16, box));
        auto* edit = new NavRow({ .label = t()->homeMoreEdit(),
            .leading = new IconView(kCustomize, 20, &AppTokens::muted),
            .trailing = new QWidget,
            .onTap = [owner] {
                // Shares the answer with the tile keys; the leading colon sets it apart from them.
                if (owner)
                    owner->finish(QStringLiteral(":edit"));
            } });
        edit->setObjectName(QStringLiteral("tilesEdit"));
        column->addWidget(edit);
        return box;
    };
    const QVariant chosen = co_await showAppSheet(context, builder);
    // No valid answer means the sheet was dismissed without a choice.
    if (!chosen.isValid())
        co_return;
    // The sheet has closed by now; then the tab switches or the editor opens.
    const QString key = chosen.toString();
    if (key == u":edit") {
        if (guard)
            co_await editTiles(guard, progressEnabled);
        co_return;
    }
    // The key is looked up again and an unknown one is ignored. _open() is static, so this works
    // even if the context has gone.
    if (const TileSpec* tile = tileSpec(key))
        _open(*tile);
}
