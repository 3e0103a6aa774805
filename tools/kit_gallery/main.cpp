// kit-gallery: renders every component of the UI kit in the light and the dark theme into PNG files,
// one sheet per family, so the kit can be looked at without running the app.
//
//   kit-gallery [output folder]      (default: /tmp/kit-gallery; runs offscreen)
#include "features/health/pill_box.h"
#include "features/progress/level_views.h"
#include "features/progress/rays.h"
#include "l10n/l10n.h"
#include "levels.h"
#include "theme.h"
#include "ui/controls.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/markdown.h"
#include "ui/overlays.h"
#include "ui/rich_text.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <cstdio>

namespace {

// Gives the small heading above a sample. The colour is a pointer to an AppTokens member, so it
// names a role and not a fixed value, and the same call serves the light and the dark sheet. The
// label starts without a parent and gets one from the layout it is added to.
QWidget* caption(const QString& text)
{
    auto* label = new StyledText(text, textStyle(11, QFont::DemiBold, 16), nullptr);
    label->setColor(&AppTokens::faint);
    return label;
}

// A labelled cell of a sheet.
QWidget* cell(const QString& name, QWidget* content, int width = 320)
{
    // The column is installed on the box, so adding the caption and the content makes the box
    // their parent, and deleting the box deletes both. That is why callers may pass a freshly made
    // widget and forget it.
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(caption(name));
    column->addWidget(content);
    // The stretch takes up spare height, so a short sample stays right under its caption.
    column->addStretch(1);
    // A fixed width gives wrapping text a known line length, so a sample doesn't change shape with
    // its neighbours in the grid.
    box->setFixedWidth(width);
    return box;
}

// Line height follows the size at 1.4 times: the default 14 px gives 19.6. Samples that need
// another ratio build a StyledText themselves.
QWidget* text(const QString& s, qreal px = 14, QColor AppTokens::*color = &AppTokens::ink)
{
    auto* t = new StyledText(s, textStyle(px, QFont::Normal, px * 1.4), nullptr);
    t->setColor(color);
    return t;
}

// With no variant the property stays unset, which is what the "Filled" and "Disabled" samples
// show. The variant is a plain Latin-1 name such as "tonal", set before the button is first shown.
QPushButton* button(const QString& label, const char* variant = nullptr)
{
    auto* b = new QPushButton(label);
    if (variant)
        b->setProperty("variant", QString::fromLatin1(variant));
    return b;
}

// Builds one picture: a titled root widget with a grid three columns wide, filled left to right.
// Each sheet function makes one on the stack, adds its cells in reading order and returns the
// root.
class Sheet {
public:
    explicit Sheet(const QString& title)
        : m_root(new QWidget)
    {
        m_root->setAutoFillBackground(true);
        auto* column = new QVBoxLayout(m_root);
        column->setContentsMargins(32, 28, 32, 32);
        column->setSpacing(18);
        column->addWidget(new PageHeader({ .title = title, .subtitle = QStringLiteral("Dorvo UI kit") }));
        m_grid = new QGridLayout;
        m_grid->setHorizontalSpacing(28);
        m_grid->setVerticalSpacing(24);
        // Adding the grid to the root's column puts it under the root widget, so cells added later
        // become the root's children.
        column->addLayout(m_grid);
        column->addStretch(1);
    }
    // Places a cell at the current position and then moves on by its span; a position of 3 or more
    // starts a new row. In healthSheet the spans 3, 2 and 1 give row 0 in full, then row 1 with
    // columns 0 to 1 and column 2. The order of the calls is therefore the order on the picture.
    void add(QWidget* w, int span = 1)
    {
        // Without the alignment the grid would stretch a cell to the height of the tallest one in
        // its row.
        m_grid->addWidget(w, m_row, m_col, 1, span, Qt::AlignTop | Qt::AlignLeft);
        m_col += span;
        if (m_col >= 3) {
            m_col = 0;
            ++m_row;
        }
    }
    // The root has no parent and Sheet has no destructor, so the widget outlives the Sheet that
    // built it. Ownership goes to the caller; main deletes it after rendering.
    QWidget* widget() const { return m_root; }

private:
    QWidget* m_root;
    QGridLayout* m_grid;
    // Row and column of the next cell. Between calls the column is 0, 1 or 2, because add wraps
    // before it returns.
    int m_row = 0;
    int m_col = 0;
};

// Shows each control in its on, off and inert states. The handlers do nothing: they are there
// because a control without one is a sample of its own, as in the row "Inert (no onTap)".
QWidget* controlsSheet()
{
    Sheet s(QStringLiteral("Controls"));
    auto noop = [] {};
    auto* press = new QWidget;
    auto* pressRow = new QVBoxLayout(press);
    pressRow->setContentsMargins(0, 0, 0, 0);
    pressRow->addWidget(new KevaPress({ .child = text(QStringLiteral("Tappable content")), .onTap = noop }));
    auto* focused = new KevaPress({ .child = text(QStringLiteral("Focused (ring)")), .onTap = noop });
    // render looks this object name up and gives the widget keyboard focus before it takes the
    // picture. Renaming it here alone would lose the focus ring from the sheet without any error.
    focused->setObjectName(QStringLiteral("focusMe"));
    pressRow->addWidget(focused);
    pressRow->addWidget(new KevaPress({ .child = text(QStringLiteral("Inert (no onTap)"), 14, &AppTokens::muted) }));
    s.add(cell(QStringLiteral("KevaPress"), press));

    auto* toggles = new QWidget;
    auto* tcol = new QVBoxLayout(toggles);
    tcol->setContentsMargins(0, 0, 0, 0);
    tcol->setSpacing(0);
    tcol->addWidget(new ToggleRow({ .title = QStringLiteral("Long notices"),
        .subtitle = QStringLiteral("Undo stays 10 seconds"),
        .value = true,
        .onChanged = [](bool) {} }));
    tcol->addWidget(new ToggleRow({ .title = QStringLiteral("Sounds"), .value = false, .onChanged = [](bool) {} }));
    // Neither a value nor a handler is passed, which is the case the title names; the row above
    // passes false, which is a real value.
    tcol->addWidget(new ToggleRow({ .title = QStringLiteral("No value (disabled)"), .subtitle = QString() }));
    s.add(cell(QStringLiteral("ToggleRow"), toggles));

    auto* radios = new QWidget;
    auto* rcol = new QVBoxLayout(radios);
    rcol->setContentsMargins(0, 0, 0, 0);
    rcol->setSpacing(0);
    rcol->addWidget(new RadioRow({ .title = QStringLiteral("System"),
        .subtitle = QStringLiteral("Follows the desktop"),
        .selected = true,
        .onTap = noop }));
    rcol->addWidget(new RadioRow({ .title = QStringLiteral("Light"), .selected = false, .onTap = noop }));
    rcol->addWidget(new RadioRow({ .title = QStringLiteral("Dark"),
        .selected = false,
        .onTap = noop,
        .trailing = new Pill({ .label = QStringLiteral("new"), .color = Hue::teal }) }));
    s.add(cell(QStringLiteral("RadioRow"), radios));

    auto* tiles = new QWidget;
    auto* trow = new QHBoxLayout(tiles);
    trow->setContentsMargins(0, 0, 0, 0);
    trow->setSpacing(10);
    trow->addWidget(new OptionTile(
        { .child = text(QStringLiteral("Selected")), .selected = true, .color = Hue::teal, .onTap = noop }));
    trow->addWidget(new OptionTile(
        { .child = text(QStringLiteral("Not selected")), .selected = false, .color = Hue::teal, .onTap = noop }));
    s.add(cell(QStringLiteral("OptionTile"), tiles));

    auto* chips = new QWidget;
    auto* crow = new QHBoxLayout(chips);
    crow->setContentsMargins(0, 0, 0, 0);
    crow->setSpacing(2);
    const QStringList days = { QStringLiteral("M"), QStringLiteral("T"), QStringLiteral("W"), QStringLiteral("T"),
        QStringLiteral("F"), QStringLiteral("S"), QStringLiteral("S") };
    // Selection goes by index, since the labels "T" and "S" each occur twice. Indexes 1 and 3 are
    // the two T's, Tuesday and Thursday.
    for (int i = 0; i < days.size(); ++i)
        crow->addWidget(new DayChip({ .label = days[i], .selected = i == 1 || i == 3, .onTap = noop }));
    crow->addStretch(1);
    s.add(cell(QStringLiteral("DayChip"), chips));

    // These are plain Qt widgets, not classes of the kit, so this cell shows what the
    // application-wide theme alone makes of them.
    auto* stock = new QWidget;
    auto* scol = new QGridLayout(stock);
    scol->setContentsMargins(0, 0, 0, 0);
    scol->setSpacing(8);
    scol->addWidget(button(QStringLiteral("Filled")), 0, 0);
    scol->addWidget(button(QStringLiteral("Tonal"), "tonal"), 0, 1);
    scol->addWidget(button(QStringLiteral("Outlined"), "outlined"), 1, 0);
    scol->addWidget(button(QStringLiteral("Text"), "text"), 1, 1);
    scol->addWidget(button(QStringLiteral("Delete"), "danger"), 2, 0);
    auto* off = button(QStringLiteral("Disabled"));
    off->setEnabled(false);
    scol->addWidget(off, 2, 1);
    auto* edit = new QLineEdit;
    edit->setPlaceholderText(QStringLiteral("Search sections"));
    // The field spans both columns of the small grid, so it is as wide as two buttons side by
    // side.
    scol->addWidget(edit, 3, 0, 1, 2);
    auto* check = new QCheckBox(QStringLiteral("Checked"));
    check->setChecked(true);
    scol->addWidget(check, 4, 0);
    auto* radio = new QRadioButton(QStringLiteral("Radio"));
    radio->setChecked(true);
    scol->addWidget(radio, 4, 1);
    s.add(cell(QStringLiteral("Stock controls (theme)"), stock));
    return s.widget();
}

// Cards, badges, marks and notices, each next to a variant with a tint, an action or an awkward
// value, so the optional arguments can be compared on one picture.
QWidget* surfacesSheet()
{
    Sheet s(QStringLiteral("Surfaces"));
    s.add(cell(QStringLiteral("GlassCard"),
        new GlassCard({ .child = text(QStringLiteral("The standard card: surface fill and a hairline.")) })));
    // The empty handler is what makes this card a tappable one; the card before it passes none.
    s.add(cell(QStringLiteral("GlassCard tinted, tappable"),
        new GlassCard({ .child = text(QStringLiteral("Tinted with teal, whole card tappable.")),
            .tint = Hue::teal,
            .onTap = [] {} })));
    s.add(cell(QStringLiteral("Panel"),
        new Panel({ .child = text(QStringLiteral("Default panel")), .inset = QMargins(12, 10, 12, 10) })));
    s.add(cell(QStringLiteral("Panel tinted"),
        new Panel({ .child = text(QStringLiteral("Tinted with rose")),
            .tint = Hue::rose,
            .inset = QMargins(12, 10, 12, 10) })));

    auto* badges = new QWidget;
    auto* brow = new QHBoxLayout(badges);
    brow->setContentsMargins(0, 0, 0, 0);
    brow->setSpacing(10);
    brow->addWidget(new IconBadge({ .icon = MaterialIcons::church_outlined, .color = Hue::amber, .size = 40 }));
    brow->addWidget(
        new IconBadge({ .icon = MaterialIcons::savings_outlined, .color = Hue::green, .size = 36, .circle = true }));
    brow->addWidget(new IconBadge({ .icon = KevaGlyph::goal, .color = Hue::indigo, .size = 34 }));
    brow->addWidget(new BrandAvatar({ .size = 40 }));
    brow->addWidget(new BrandAvatar({ .size = 28 }));
    brow->addStretch(1);
    s.add(cell(QStringLiteral("IconBadge, BrandAvatar"), badges));

    auto* marks = new QWidget;
    auto* mcol = new QVBoxLayout(marks);
    mcol->setContentsMargins(0, 0, 0, 0);
    mcol->setSpacing(10);
    // The inner row belongs to no widget while it is being filled. Adding it to mcol below makes
    // marks the parent of its pills; the same goes for the row of dots.
    auto* pills = new QHBoxLayout;
    pills->setSpacing(6);
    pills->addWidget(new Pill({ .label = QStringLiteral("Today"), .color = Hue::sky }));
    // A colour may be one of the Hue values or a pointer to an AppTokens member; the pills and
    // dots here use both forms.
    pills->addWidget(new Pill({ .label = QStringLiteral("Overdue"), .color = &AppTokens::danger }));
    auto* longPill
        = new Pill({ .label = QStringLiteral("A pill whose label is far too long to fit"), .color = Hue::orange });
    // The limit forces the label into far less room than it needs, so the sheet shows how a pill
    // copes with text that doesn't fit.
    longPill->setMaximumWidth(110);
    pills->addWidget(longPill);
    pills->addStretch(1);
    mcol->addLayout(pills);
    auto* dots = new QHBoxLayout;
    dots->setSpacing(12);
    dots->addWidget(new Dot({ .color = Hue::green, .size = 8 }));
    dots->addWidget(new Dot({ .color = Hue::rose, .size = 10, .glow = true }));
    dots->addWidget(new Dot({ .color = &AppTokens::accentColor, .size = 12, .glow = true }));
    dots->addStretch(1);
    mcol->addLayout(dots);
    mcol->addWidget(new Bar({ .value = 0.62, .color = Hue::teal, .height = 6 }));
    // This value and the next lie outside the range 0 to 1 on purpose: 1.4 is past the full end
    // and -0.2 is below the empty one. They show the bar's limits next to the ordinary 0.62.
    mcol->addWidget(new Bar({ .value = 1.4, .color = Hue::indigo, .height = 4 }));
    mcol->addWidget(new Bar({ .value = -0.2, .color = Hue::indigo, .height = 4 }));
    s.add(cell(QStringLiteral("Pill, Dot, Bar"), marks));

    auto* stats = new QWidget;
    auto* srow = new QHBoxLayout(stats);
    srow->setContentsMargins(0, 0, 0, 0);
    srow->setSpacing(10);
    srow->addWidget(new StatCard(
        { .label = QStringLiteral("Focus this week"), .value = QStringLiteral("12 h 40 min"), .color = Hue::teal }));
    // A long amount with spaces and a currency sign, in a card that shares the 320 px of the cell
    // with its neighbour, tries the tight case for a value.
    srow->addWidget(new StatCard(
        { .label = QStringLiteral("Spent"), .value = QStringLiteral("1 234 567 890 ₽"), .color = Hue::orange }));
    s.add(cell(QStringLiteral("StatCard"), stats));

    s.add(cell(QStringLiteral("NoticeCard with actions"),
        new NoticeCard({ .icon = KevaGlyph::ring,
            .title = QStringLiteral("The watcher is paused"),
            .color = Hue::amber,
            .trailing = new Pill({ .label = QStringLiteral("2 days"), .color = Hue::amber }),
            .body = text(QStringLiteral("Turn it back on to keep the digest complete."), 14, &AppTokens::muted),
            .actions = { button(QStringLiteral("Later"), "text"), button(QStringLiteral("Turn on"), "tonal") } })));
    s.add(cell(QStringLiteral("NoticeCard without actions"),
        new NoticeCard({ .icon = MaterialIcons::cloud_off_rounded,
            .title = QStringLiteral("Offline since 09:40"),
            .color = Hue::slate,
            .body = text(QStringLiteral("Showing what was saved."), 14, &AppTokens::muted) })));
    return s.widget();
}

// Shows headers, rows, links and a whole sub page. As on the other sheets, leaving out onTap gives
// the inert form of a row or a link.
QWidget* layoutSheet()
{
    Sheet s(QStringLiteral("Layout"));
    auto* headers = new QWidget;
    auto* hcol = new QVBoxLayout(headers);
    hcol->setContentsMargins(0, 0, 0, 0);
    hcol->setSpacing(0);
    auto* more = new QToolButton;
    // The button needs a layout of its own because its icon is a widget and not a QIcon. The
    // layout has to be set first: layout() returns null until then, and the next two lines use it.
    more->setLayout(new QHBoxLayout);
    more->layout()->setContentsMargins(0, 0, 0, 0);
    more->layout()->addWidget(new KevaIcon({ .glyph = KevaGlyph::more, .size = 20 }));
    hcol->addWidget(new PageHeader({ .title = QStringLiteral("Notes"),
        .subtitle = QStringLiteral("Everything you wrote down, newest first."),
        .trailing = more }));
    hcol->addWidget(new SectionTitle({ .title = QStringLiteral("Pinned"),
        .trailing = new TextLink({ .label = QStringLiteral("See all"), .onTap = [] {}, .size = 13 }) }));
    hcol->addWidget(new SectionTitle({ .title = QStringLiteral("Later") }));
    s.add(cell(QStringLiteral("PageHeader, SectionTitle, TextLink"), headers));

    auto* rows = new QWidget;
    auto* rcol = new QVBoxLayout(rows);
    rcol->setContentsMargins(0, 0, 0, 0);
    rcol->setSpacing(0);
    rcol->addWidget(new NavRow({ .label = QStringLiteral("Profile"),
        .detail = QStringLiteral("Name, e-mail, password"),
        .leading = new IconBadge({ .icon = KevaGlyph::profile, .color = Hue::sky, .size = 36 }),
        .onTap = [] {} }));
    rcol->addWidget(new NavRow({ .label = QStringLiteral("Appearance"),
        .leading = new IconBadge({ .icon = KevaGlyph::moon, .color = Hue::indigo, .size = 36 }),
        .trailing = new Pill({ .label = QStringLiteral("Dark"), .color = Hue::indigo }),
        .onTap = [] {} }));
    rcol->addWidget(new NavRow({ .label = QStringLiteral("Version"), .detail = QStringLiteral("0.1 (inert row)") }));
    s.add(cell(QStringLiteral("NavRow"), rows));

    auto* links = new QWidget;
    auto* lrow = new QHBoxLayout(links);
    lrow->setContentsMargins(0, 0, 0, 0);
    lrow->setSpacing(4);
    lrow->addWidget(
        new TextLink({ .label = QStringLiteral("Forgot password?"), .onTap = [] {}, .underline = true, .size = 13 }));
    lrow->addWidget(
        new TextLink({ .label = QStringLiteral("Accent"), .onTap = [] {}, .color = &AppTokens::accentColor }));
    lrow->addWidget(new TextLink({ .label = QStringLiteral("Disabled") }));
    lrow->addStretch(1);
    s.add(cell(QStringLiteral("TextLink"), links));

    auto* sheets = new QWidget;
    auto* shcol = new QVBoxLayout(sheets);
    shcol->setContentsMargins(0, 0, 0, 0);
    shcol->addWidget(new SheetHeader({ .title = QStringLiteral("Choose a model"),
        .subtitle = QStringLiteral("Answers and limits differ by model."),
        .leading = QStringLiteral("Chat") }));
    shcol->addWidget(new SheetHeader(
        { .title = QStringLiteral("Centred"), .subtitle = QStringLiteral("With a subtitle"), .centred = true }));
    s.add(cell(QStringLiteral("SheetHeader"), sheets));

    // A complete page inside a cell. Its refresh handler is a coroutine that finishes at once, and
    // the back handler set below does nothing, so the page has both without needing an app around
    // it.
    auto* page = new SubPage({ .title = QStringLiteral("Sections"),
        .subtitle = QStringLiteral("Pull down to refresh."),
        .children = { new SectionTitle({ .title = QStringLiteral("Installed") }),
            new NavRow({ .label = QStringLiteral("Reading list"), .onTap = [] {} }),
            new NavRow({ .label = QStringLiteral("Recipes"), .onTap = [] {} }) },
        .onRefresh = []() -> QCoro::Task<void> { co_return; } });
    page->setOnBack([] {});
    // The fixed size stands in for the window a page would otherwise fill; 320 is also the default
    // width of a cell.
    page->setFixedSize(320, 360);
    s.add(cell(QStringLiteral("SubPage"), page));
    return s.widget();
}

// Shows what a page displays when it has no content to give: waiting, empty and failed, the last
// with an answer from the server and without one.
QWidget* statesSheet()
{
    Sheet s(QStringLiteral("States"));
    auto* loading = new QWidget;
    auto* lrow = new QHBoxLayout(loading);
    lrow->setContentsMargins(0, 0, 0, 0);
    lrow->addWidget(new Loading({ .inset = QMargins(12, 12, 12, 12) }));
    lrow->addWidget(new Spinner({ .size = 22 }));
    lrow->addWidget(new Spinner({ .size = 16 }));
    lrow->addWidget(new Spinner({ .size = 12, .color = Hue::teal }));
    lrow->addStretch(1);
    s.add(cell(QStringLiteral("Loading, Spinner"), loading));
    s.add(cell(QStringLiteral("EmptyState"),
        new EmptyState({ .icon = KevaGlyph::note,
            .title = QStringLiteral("No notes yet"),
            .text = QStringLiteral("Ask in the chat and I'll keep a note here."),
            .action = button(QStringLiteral("Open chat"), "tonal") })));
    auto* lines = new QWidget;
    auto* lcol = new QVBoxLayout(lines);
    lcol->setContentsMargins(0, 0, 0, 0);
    lcol->addWidget(new EmptyLine({ .text = QStringLiteral("Nothing planned for today.") }));
    lcol->addWidget(new EmptyLine({ .text = QStringLiteral("Centred empty line"), .centred = true }));
    s.add(cell(QStringLiteral("EmptyLine"), lines));
    // The server did answer here, with status 502; the next cell covers the case where no answer
    // came. The empty handler is the box's second argument in both.
    s.add(cell(
        QStringLiteral("ErrorBox (ApiError)"), new ErrorBox(ApiError(QStringLiteral("Server error 502"), 502), [] {})));
    // The failure is wrapped in an exception_ptr, the form a catch block gets from
    // std::current_exception, so the sample needs no throw and catch of its own.
    s.add(cell(QStringLiteral("ErrorBox (no connection)"),
        new ErrorBox(
            std::make_exception_ptr(NetworkFailure(NetworkFailure::Kind::Timeout, QStringLiteral("timed out"))),
            [] {})));
    s.add(cell(QStringLiteral("Note"),
        new Note({ .text = QStringLiteral("The alarm rings only while the app is open."), .icon = KevaGlyph::ring })));
    return s.widget();
}

// Draws the icon set, the categories and the hues by walking through them. Glyphs and hues follow
// their count constants, while the category keys are listed by hand.
QWidget* iconsSheet()
{
    Sheet s(QStringLiteral("Icons"));
    auto* glyphs = new QWidget;
    auto* grid = new QGridLayout(glyphs);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(10);
    // The cast from the counter relies on the glyph values running from 0 to kKevaGlyphCount - 1
    // without gaps.
    for (int i = 0; i < kKevaGlyphCount; ++i) {
        auto* box = new QWidget;
        auto* col = new QVBoxLayout(box);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(4);
        col->addWidget(new KevaIcon({ .glyph = KevaGlyph(i), .size = 24 }), 0, Qt::AlignHCenter);
        auto* name = new StyledText(glyphName(KevaGlyph(i)), textStyle(11, QFont::Normal, 14), box);
        name->setColor(&AppTokens::muted);
        name->setAlignment(Qt::AlignHCenter);
        col->addWidget(name);
        // Nine boxes of 64 px and eight gaps of 18 px make 576 + 144 = 720, exactly the width
        // given to the cell below. Change one of these numbers and the others have to follow.
        box->setFixedWidth(64);
        // Nine to a row: glyph 20 goes to row 20 / 9 = 2, column 20 % 9 = 2.
        grid->addWidget(box, i / 9, i % 9);
    }
    s.add(cell(QStringLiteral("KevaGlyph (24 px)"), glyphs, 720), 3);

    auto* cats = new QWidget;
    auto* cgrid = new QGridLayout(cats);
    cgrid->setContentsMargins(0, 0, 0, 0);
    cgrid->setSpacing(10);
    // The last four keys are spheres and the others are categories. A sphere added here must also
    // be added to the test in the loop, or it is looked up among the categories.
    const char* keys[] = { "work", "study", "sport", "church", "commute", "food", "rest", "social", "chores", "sleep",
        "projects", "other", "faith", "health", "money", "growth" };
    int n = 0;
    for (const char* key : keys) {
        const QString k = QString::fromLatin1(key);
        const Cat& cat = (k == QLatin1String("faith") || k == QLatin1String("health") || k == QLatin1String("money")
                             || k == QLatin1String("growth"))
            ? Cat::sphere(k)
            : Cat::of(k);
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        h->addWidget(new IconBadge({ .icon = cat.icon, .color = cat.hue, .size = 34 }));
        h->addWidget(text(cat.name(), 13), 0, Qt::AlignVCenter);
        h->addStretch(1);
        row->setFixedWidth(220);
        // Four to a row, so the twelve categories fill rows 0 to 2 and the spheres have row 3 to
        // themselves: "health" is number 13 and lands in row 3, column 1. Four boxes of 220 px
        // with three gaps of 10 px take 910 of the cell's 940 px.
        cgrid->addWidget(row, n / 4, n % 4);
        ++n;
    }
    s.add(cell(QStringLiteral("Cat (categories and spheres)"), cats, 940), 3);

    auto* hues = new QWidget;
    auto* hrow = new QHBoxLayout(hues);
    hrow->setContentsMargins(0, 0, 0, 0);
    hrow->setSpacing(6);
    for (int i = 0; i < kHueCount; ++i)
        hrow->addWidget(new Dot({ .color = Hue(i), .size = 22 }));
    hrow->addStretch(1);
    s.add(cell(QStringLiteral("Hue"), hues, 720), 3);
    return s.widget();
}

// A small window with a page in it and an overlay opened over that page, as a picture: overlays attach
// to the top-level window, so each gets a window of its own.
QWidget* overlayShot(const std::function<void(QWidget* page)>& open, QSize size = { 320, 400 })
{
    // The window lives on the stack and goes away on return, together with its page and the
    // overlay. Only the pixmap is kept, so the picture on the sheet has no live controls in it.
    QWidget window;
    window.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(20, 8, 20, 0);
    column->setSpacing(0);
    auto* header = new PageHeader({ .title = QStringLiteral("Notes"), .subtitle = QStringLiteral("3 today") });
    column->addWidget(header);
    for (const char* label : { "Groceries", "Reading list", "Trip to Porto" })
        column->addWidget(new NavRow({ .label = QString::fromUtf8(label), .onTap = [] {} }));
    column->addStretch(1);
    window.resize(size);
    window.show();
    // The page must be shown and laid out before the overlay opens, as the overlay is placed over
    // a window that already has its real size.
    QCoreApplication::processEvents();
    // The callback has to return while its overlay is still up, because the picture is taken
    // afterwards. The header is handed over as a widget inside the window, from which the overlay
    // can find that window.
    open(header);
    // Handling one event can post others, such as a layout request after a child is added. A few
    // passes let such follow-ups run; the number is fixed, so the loop ends even if events keep
    // coming.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    auto* shot = new QLabel;
    // grab draws the window and its child widgets, so the overlay is in the picture because it is
    // a child of this window. One opened as a window of its own would be missing.
    shot->setPixmap(window.grab());
    shot->setFixedSize(size);
    return shot;
}

// The overlays are drawn into pixmaps while this sheet is being built, not when render shows it.
// The theme must therefore be applied before this function runs, or the pictures keep the colours
// of the theme before.
QWidget* overlaysSheet()
{
    Sheet s(QStringLiteral("Overlays"));
    s.add(cell(QStringLiteral("toast"),
        overlayShot([](QWidget* page) { toast(page, QStringLiteral("Saved. The note is in your workspace now.")); })));
    s.add(cell(QStringLiteral("toast with an action (stays)"), overlayShot([](QWidget* page) {
        // The three seconds don't matter to the picture: it is taken after a few passes of the
        // event loop, without waiting for the time to run out.
        toast(page, QStringLiteral("Task ticked off"),
            { .action = ToastAction { QStringLiteral("Undo"), [] {} }, .duration = std::chrono::seconds(3) });
    })));
    s.add(cell(QStringLiteral("toast, long text"), overlayShot([](QWidget* page) {
        toast(page,
            QStringLiteral("Could not reach the server. What you changed is kept on this device and will be sent "
                           "once you are back online."),
            { .action = ToastAction { QStringLiteral("Retry"), [] {} } });
    })));
    s.add(cell(QStringLiteral("confirm"), overlayShot([](QWidget* page) {
        // The answer isn't read. The question only has to be on screen when the callback returns.
        confirm(page, QStringLiteral("Delete"), QStringLiteral("Delete this note?"));
    })));
    s.add(cell(QStringLiteral("confirm, destructive with a title"), overlayShot([](QWidget* page) {
        confirm(page, QStringLiteral("Sign out"), QStringLiteral("You can sign in again at any time."),
            { .destructive = true, .title = QStringLiteral("Sign out of Dorvo?") });
    })));
    s.add(cell(QStringLiteral("showAppSheet"), overlayShot([](QWidget* page) {
        // The builder makes the content and returns it to the sheet. It sets the margins itself,
        // with the app's own sheet spacing.
        showAppSheet(page, [](AppSheet*) {
            auto* content = new QWidget;
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(AppSpace::sheet);
            column->setSpacing(0);
            column->addWidget(new SheetHeader(
                { .title = QStringLiteral("Choose a model"), .subtitle = QStringLiteral("Answers differ by model.") }));
            column->addWidget(new RadioRow({ .title = QStringLiteral("Fast"), .selected = true, .onTap = [] {} }));
            column->addWidget(new RadioRow({ .title = QStringLiteral("Thorough"),
                .subtitle = QStringLiteral("Slower, better at long plans"),
                .onTap = [] {} }));
            return content;
        });
    })));
    return s.widget();
}

// One sample for many constructs: four heading levels, numbered, ticked and nested lists, a table
// with three alignments, a quote, a code block, a rule and raw HTML. The blank lines are part of
// it, since they separate the blocks. Only the closing mark with "md" ends the literal, so quotes
// and brackets need no escaping.
const char* const kLongMarkdown = R"md(# Plan for the week

Here is what I suggest, based on your **calendar**, your *energy notes* and the tasks you marked _urgent_.
Soft line breaks stay line breaks, so this sentence starts a new line.

## Monday

1. Finish the quarterly report (`report-q3.docx`).
2. Call the dentist ~~on Friday~~ before noon.
3. Read [the guide](https://example.com/guide) or https://example.org/short.

### Checklist

- [x] Book the train
- [ ] Pack the charger
- Nested list:
  - one
  - two

#### Numbers

| Day | Focus | Meetings |
|---|:-:|---:|
| Mon | 3 h 20 min | 2 |
| Tue | 1 h 05 min | 5 |

> Small steps every day beat one big push on Sunday.
> Remember that from last month.

```
total = sum(hours for day in week)
print(f"{total:.1f} h")
```

---

Raw HTML stays text: <b>not bold</b> &amp; entities decode.
)md";

// Four columns with long cells, more than a 320 px cell can show at full width. It is used twice:
// drawn as Markdown and turned into plain text.
const char* const kWideTable = R"md(| Item | Qty | Where | Note |
|---|---|---|---|
| Green tea, loose leaf | 2 | The shop on the corner | ask for the spring harvest |
| Oat milk | 1 | Supermarket | barista edition |
)md";

// The long sample takes two grid columns; the small ones are stacked in a single widget in the
// third, so the tall sample doesn't push them apart into rows of their own.
QWidget* markdownSheet()
{
    Sheet s(QStringLiteral("Markdown"));
    s.add(cell(QStringLiteral("ChatMarkdown (long sample)"),
              new ChatMarkdown({ .text = QString::fromUtf8(kLongMarkdown) }), 640),
        2);
    auto* side = new QWidget;
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addWidget(cell(QStringLiteral("four columns: natural widths, scrolls"),
        new ChatMarkdown({ .text = QString::fromUtf8(kWideTable), .size = 14, .height = 1.45 })));
    column->addWidget(cell(QStringLiteral("ChatMarkdown 14 px, muted"),
        new ChatMarkdown({ .text = QStringLiteral("A *quiet* answer with `code` and a [link](https://example.com)."),
            .size = 14,
            .height = 1.45,
            .color = &AppTokens::muted })));
    // Holds the cases that are easy to get wrong: asterisks between digits that aren't emphasis,
    // and a bare address with a full stop right after it.
    column->addWidget(cell(QStringLiteral("richText"),
        new RichTextView(QStringLiteral("### Today\n* **Bold**, *italic*, _italic_ and `code`\n- 2*3*4 stays plain\n"
                                        "See https://example.com/docs. or [the guide](https://example.com/g)."),
            textStyle(15, QFont::Normal, 21))));
    // One line of text per line of the result, so its line ends show as they are.
    auto* plain = new QWidget;
    auto* lines = new QVBoxLayout(plain);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    // The table text already ends with a line break, so the one added here makes an empty line. It
    // ends the table; without it the list items would follow the last row directly.
    const QString flat = markdownToPlain(QString::fromUtf8(kWideTable) + QStringLiteral("\n- one\n- two"));
    // An empty line is shown as a single space, so its label still has text to lay out and the gap
    // between the blocks can be seen.
    for (const QString& line : flat.split(QLatin1Char('\n')))
        lines->addWidget(new StyledText(line.isEmpty() ? QStringLiteral(" ") : line, textStyle(13, QFont::Normal, 18)));
    column->addWidget(cell(QStringLiteral("markdownToPlain"), plain));
    s.add(side);
    return s.widget();
}

// A demo week: capsules, softgels, round tablets, halves, a recorded intake and today in the middle.
PillBox::Args demoWeek(bool compact)
{
    // The softgel has no portion, so it shows the default; the others give 2, 1.5 and 0.5 to cover
    // several pieces, a whole with a half, and a half alone. Doses refer to these entries by id.
    const QList<QJsonObject> meds {
        { { "id", "omega" }, { "name", "Omega-3" }, { "kind", "softgel" }, { "color", "amber" } },
        { { "id", "amox" }, { "name", "Amoxicillin" }, { "kind", "capsule" }, { "color", "rose" }, { "portion", 2 } },
        { { "id", "mag" }, { "name", "Magnesium" }, { "kind", "round" }, { "color", "indigo" }, { "portion", 1.5 } },
        { { "id", "d3" }, { "name", "Vitamin D" }, { "kind", "round" }, { "color", "sky" }, { "portion", 0.5 } },
    };
    QList<QJsonObject> days;
    // Seven days with today at index 3. Today has the softgel taken and the capsule and the half
    // tablet still open, so one day shows both states; the days after it have nothing taken.
    for (int d = 0; d < 7; ++d) {
        QJsonArray doses;
        const bool past = d < 3;
        const bool today = d == 3;
        doses.append(QJsonObject { { "id", "omega" }, { "taken", past || today } });
        if (d < 5)
            doses.append(QJsonObject { { "id", "amox" }, { "taken", past } });
        // Falls on days 0, 2, 4 and 6. Day 2 is past but left untaken, which gives the week one
        // missed dose; only day 0 counts as taken.
        if (d % 2 == 0)
            doses.append(QJsonObject { { "id", "mag" }, { "taken", past && d != 2 } });
        if (d == 1 || d == 3)
            doses.append(QJsonObject { { "id", "d3" }, { "taken", d == 1 } });
        // The day number is padded to two digits: d = 0 gives 2024-03-04 and d = 3 gives
        // 2024-03-07. The latter must equal the today value passed below, or the marked day no
        // longer matches the doses.
        QJsonObject day { { "date", QStringLiteral("2024-03-%1").arg(4 + d, 2, 10, QLatin1Char('0')) },
            { "meds", doses } };
        // The id "zinc" is in none of the medicines above, so the first day also shows an intake
        // without a planned dose.
        if (d == 0)
            day.insert("history", QJsonArray { "zinc" });
        days << day;
    }
    PillBox::Args args { .days = days, .meds = MedsById(meds), .today = "2024-03-07", .compact = compact };
    args.onDose = [](const QString&, const QString&, bool) {};
    // Only the full-size box gets a handler for a tap on a day; the compact one leaves it unset.
    if (!compact)
        args.onDay = [](const QJsonObject&) {};
    return args;
}

// The spans 3, 2 and 1 put the full week on a row of its own and the compact one beside the icons.
QWidget* healthSheet()
{
    Sheet s(QStringLiteral("Pill box"));
    s.add(cell(QStringLiteral("PillBox (full size)"), new PillBox(demoWeek(false)), 720), 3);
    s.add(cell(QStringLiteral("PillBox (compact)"), new PillBox(demoWeek(true)), 420), 2);
    auto* icons = new QWidget;
    auto* row = new QHBoxLayout(icons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    // All four tuples must have the same type to form one list, so a whole portion is written 1.0
    // and not 1.
    for (const auto& [kind, portion, taken] :
        { std::tuple { "capsule", 2.5, true }, std::tuple { "softgel", 1.0, false }, std::tuple { "round", 1.5, true },
            std::tuple { "round", 0.5, false } })
        row->addWidget(
            new PillIcon({ .med = QJsonObject { { "kind", kind }, { "portion", portion }, { "color", "teal" } },
                .taken = taken,
                .size = 30 }));
    row->addStretch(1);
    s.add(cell(QStringLiteral("PillIcon (30 px)"), icons, 280));
    return s.widget();
}

// A progress document as the server sends one: levels, experience and eight months of history.
QWidget* progressSheet()
{
    Sheet s(QStringLiteral("Progress"));
    // Levels by position: entry i belongs to levels::sphereOrder()[i]. The loops below run to 9,
    // so this list must have nine entries, and a new order there moves the levels to other
    // spheres.
    const QList<int> levelsNow { 4, 6, 3, 5, 7, 4, 2, 5, 1 };
    SphereMap spheres;
    LevelMap seen;
    LevelMap current;
    current.set(QStringLiteral("hero"), 7);
    for (int i = 0; i < 9; ++i) {
        const QString id = levels::sphereOrder()[i];
        spheres.insert(id, QJsonObject { { "id", id }, { "level", levelsNow[i] }, { "frac", 0.1 * i } });
        // The level last seen trails the current one by 0, 1 or 2, but never goes below 1. Sphere
        // 1 goes from 5 to 6 and sphere 2 from 1 to 3, while sphere 0 is unchanged, so the card
        // has both risen and steady spheres.
        seen.set(id, std::max(1, levelsNow[i] - (i % 3)));
        current.set(id, levelsNow[i]);
    }
    auto* hero = new HeroCard({ .hero = QJsonObject { { "level", 7 } }, .spheres = spheres, .seen = seen });
    s.add(cell(QStringLiteral("HeroCard"), hero, 420), 2);
    auto* side = new QWidget;
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // The ids listed here are the ones announced; each has its level in current, where the hero
    // was set apart from the spheres.
    column->addWidget(new LevelUp({ "hero", "money", "health" }, current, nullptr));
    // The figures agree with each other: 210 inside the level and 110 to the next make the cost of
    // 320. Keep that sum when changing one of them.
    column->addWidget(new XpCard(QJsonObject { { "cost", 320 }, { "inside", 210 }, { "total", 2140 },
                                     { "to_next", 110 }, { "week", 45 }, { "month", 180 } },
        7));
    s.add(cell(QStringLiteral("LevelUp, XpCard"), side, 560), 2);
    QJsonArray history;
    // Eight months from May to December 2024, oldest first. Starting on the first of the month
    // keeps addMonths from having to shorten a date.
    for (int m = 0; m < 8; ++m) {
        // Levels fall back by (7 - m) / 2 in whole numbers: 3, 3, 2, 2, 1, 1, 0, 0. A sphere now
        // at 7 thus reads 4, 4, 5, 5, 6, 6, 7, 7, and the last month equals levelsNow. The lower
        // limit of 1 holds the weak spheres.
        QJsonObject sphereLevels;
        for (int i = 0; i < 9; ++i)
            sphereLevels.insert(levels::sphereOrder()[i], std::max(1, levelsNow[i] - (7 - m) / 2));
        history.append(QJsonObject { { "month", QDate(2024, 5, 1).addMonths(m).toString(QStringLiteral("yyyy-MM")) },
            { "hero", 3 + m / 2 }, { "spheres", sphereLevels } });
    }
    s.add(cell(QStringLiteral("LevelPath"), new LevelPath(history), 620), 3);
    return s.widget();
}

// Shows the sheet, fits its height, draws it to a file and hides it again. Returns false if the
// picture couldn't be saved. The sheet still belongs to the caller.
bool render(QWidget* sheet, const QString& path)
{
    // The width comes first because the height of wrapped text depends on it; the height below is
    // asked for this same 1060.
    sheet->setFixedWidth(1060);
    sheet->show();
    QCoreApplication::processEvents();
    // Tall enough for every wrapped line at this width.
    sheet->setFixedHeight(sheet->heightForWidth(1060));
    // The new height only reaches the children once the layout has run again, so events are
    // handled before the focus and the picture.
    QCoreApplication::processEvents();
    // Show a focus ring where the sheet asks for one.
    if (auto* focus = sheet->findChild<QWidget*>(QStringLiteral("focusMe"))) {
        // A widget has keyboard focus only in the active window, so the window is activated before
        // the focus is set.
        sheet->activateWindow();
        focus->setFocus(Qt::TabFocusReason);
        // As if the user had pressed a key: focus is shown in keyboard use only.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
        // sendEvent delivers at once, so the event can live on the stack. Shift alone types
        // nothing and taps nothing, so the sample isn't triggered.
        QApplication::sendEvent(focus, &key);
    }
    QCoreApplication::processEvents();
    // The file type follows from the .png ending of the path. A folder that is missing or can't be
    // written to shows up here as false.
    const bool ok = sheet->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    // A click ends keyboard use, so the next sheet shows no focus of its own.
    QMouseEvent click(
        QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The point (1, 1) lies in the sheet's outer margin, and the event goes to the sheet itself,
    // so no sample receives the click.
    QApplication::sendEvent(sheet, &click);
    sheet->hide();
    return ok;
}

} // namespace

// Renders nine sheets in two themes, 18 files named like controls-light.png. The exit code is 0
// only if all were written.
int main(int argc, char** argv)
{
    // The platform is chosen when QApplication is constructed, so the variable has to be set
    // before that. A value given by the user is kept, which allows a run on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/kit-gallery");
    // The result isn't looked at here: if the folder can't be made, saving fails and render
    // reports it for each file.
    QDir().mkpath(out);
    // The language is set before the first sheet is built, since widgets take their texts while
    // they are being made.
    setTextLanguage(QStringLiteral("en"));
    AppMotion::setReducedOverride(true); // still pictures

    bool ok = true;
    for (const auto& [name, set] :
        { std::pair { "light", &AppTokens::light }, std::pair { "dark", &AppTokens::dark } }) {
        // The theme is applied before its sheets are built; the overlay pictures depend on this
        // order.
        applyTheme(buildTheme(*set));
        // The table holds functions and not widgets, so each sheet is made only when its turn
        // comes, under the theme just applied. The name becomes the first part of the file name.
        const std::pair<const char*, QWidget* (*)()> sheets[] = {
            { "controls", controlsSheet },
            { "surfaces", surfacesSheet },
            { "layout", layoutSheet },
            { "states", statesSheet },
            { "icons", iconsSheet },
            { "overlays", overlaysSheet },
            { "markdown", markdownSheet },
            { "health", healthSheet },
            { "progress", progressSheet },
        };
        for (const auto& [sheetName, make] : sheets) {
            QWidget* sheet = make();
            // render stands to the left of && so that it runs even after a failure. One sheet that
            // can't be saved makes the result false for good, but the rest are still written.
            ok = render(sheet,
                     QStringLiteral("%1/%2-%3.png").arg(out, QString::fromLatin1(sheetName), QString::fromLatin1(name)))
                && ok;
            // The sheet has no parent, so nothing else would free it. Deleting it here takes its
            // cells along and leaves only one sheet alive at a time.
            delete sheet;
        }
    }
    return ok ? 0 : 1;
}
