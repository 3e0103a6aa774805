// The UI kit's components: geometry, states and what a tap does.
#include "l10n/l10n.h"
#include "support/keys.h"
#include "support/temp_dir.h"
#include "support/written_order.h"
#include "theme.h"
#include "ui/controls.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/page_navigator.h"
#include "ui/sliced_column.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include <QCoro/QCoroSignal>
#include <QtCore/QFile>
#include <QtGui/QAccessible>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtGui/QWheelEvent>
#include <QtSvg/QSvgRenderer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <cmath>

#include <gtest/gtest.h>

namespace {

// A window holding one component, shown offscreen, with the light set in force.
struct Stage {
    QWidget window;
    // The layout gives the content to the window as its child, so the content is deleted when the
    // stage ends. Callers therefore create it with `new`, and must not use their pointer after the
    // stage has gone.
    explicit Stage(QWidget* content, QSize size = { 360, 200 })
    {
        TokensOf::install(&window, &AppTokens::light);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        // The stretch takes the spare height, so a component with a height of its own keeps it
        // instead of being pulled down to the window's end.
        layout->addStretch(1);
        window.resize(size);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Only an active window gives a widget real keyboard focus, so tests that look at focus call
    // this first.
    void activate()
    {
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

// Overrides the reduced-motion setting for a block. The end clears the override rather than
// bringing back an earlier one, so two of these must not be nested.
struct MotionScope {
    explicit MotionScope(bool reduced) { AppMotion::setReducedOverride(reduced); }
    ~MotionScope() { AppMotion::setReducedOverride(std::nullopt); }
};

struct English {
    // Member initialisers run before the constructor's body, so this holds the former language by
    // the time English is set.
    QString before = textLanguage();
    English() { setTextLanguage(QStringLiteral("en")); }
    ~English() { setTextLanguage(before); }
};

// ---- KevaPress

QWidget* sized()
{
    auto* w = new QWidget;
    // The fixed minimum makes sure that the points the tests press, such as (10, 10), fall on the
    // component.
    w->setMinimumSize(120, 40);
    return w;
}

TEST(KevaPress, ReducedMotionNeverScales)
{
    MotionScope motion(true);
    int taps = 0;
    auto* press = new KevaPress({ .child = sized(), .onTap = [&] { ++taps; } });
    Stage stage(press);
    QTest::mousePress(press, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(press->isPressed());
    // Long enough for a shrinking animation to have moved the scale, had one been started.
    QTest::qWait(120);
    EXPECT_DOUBLE_EQ(press->currentScale(), 1.0);
    EXPECT_EQ(press->graphicsEffect(), nullptr);
    QTest::mouseRelease(press, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_DOUBLE_EQ(press->currentScale(), 1.0);
    EXPECT_EQ(taps, 1);
}

TEST(KevaPress, ShrinksWhileHeldAndSpringsBack)
{
    MotionScope motion(false);
    auto* press = new KevaPress({ .child = sized(), .onTap = [] {} });
    Stage stage(press);
    QTest::mousePress(press, Qt::LeftButton, {}, QPoint(10, 10));
    // The scale approaches 0.98 over time, so the test polls for up to two seconds instead of
    // relying on a fixed delay.
    EXPECT_TRUE(testsupport::waitUntil([&] { return std::abs(press->currentScale() - 0.98) < 1e-6; }, 2000));
    EXPECT_NE(press->graphicsEffect(), nullptr);
    QTest::mouseRelease(press, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(testsupport::waitUntil([&] { return press->currentScale() == 1.0; }, 2000));
    // The graphics effect exists only while the component is scaled. It must be gone once the
    // scale is back at exactly 1.
    EXPECT_EQ(press->graphicsEffect(), nullptr);
}

TEST(KevaPress, InertWithoutTapAndFocusRingOnlyWhileTappable)
{
    MotionScope motion(true);
    int taps = 0;
    auto* press = new KevaPress({ .child = sized(), .onTap = [&] { ++taps; } });
    Stage stage(press);
    stage.activate();

    press->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(press->isFocusShown()) << "no ring until the keyboard is in use";
    // Focus that arrives with the Tab reason does not show the ring by itself. Any key press
    // counts as using the keyboard, even Shift alone.
    QTest::keyClick(press, Qt::Key_Shift);
    EXPECT_TRUE(press->isFocusShown());
    QTest::mousePress(press, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(press->isPressed());

    // Rebuilt without a tap in the middle of a press: back to rest.
    press->setArgs({ .child = press->child() });
    // Taking the callback away has to undo everything that depended on it: the press in progress,
    // the focus, the ring and the focus policy. Left over, they would show a control that no
    // longer does anything.
    EXPECT_FALSE(press->isPressed());
    EXPECT_FALSE(press->hasFocus());
    EXPECT_FALSE(press->isFocusShown());
    EXPECT_EQ(press->focusPolicy(), Qt::NoFocus);
    // This release belongs to the press that was cancelled above, and the click after it finds no
    // callback. Neither may reach the old one, which would raise `taps`.
    QTest::mouseRelease(press, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(press, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(taps, 0);
    press->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(press->isFocusShown());

    // Keyboard activation while tappable.
    press->setArgs({ .child = press->child(), .onTap = [&] { ++taps; } });
    // The focus policy must have come back together with the callback, or the key press would have
    // no effect.
    press->setFocus(Qt::TabFocusReason);
    QTest::keyClick(press, Qt::Key_Return);
    EXPECT_EQ(taps, 1);
}

// ---- ToggleRow, RadioRow

TEST(ToggleRow, ValueAndCallbackDecideWhetherItTakesInput)
{
    struct Case {
        std::optional<bool> value;
        bool withCallback;
        bool shownOn;
        bool enabled;
        std::optional<bool> reported;
    };
    // Input needs both a known value and a callback. Without a value the switch shows off and is
    // disabled, even with a callback; with a value alone it shows the value but stays disabled.
    // With both, a click reports the opposite of the value, so a row that is off reports true.
    const Case cases[] = {
        { std::nullopt, true, false, false, std::nullopt },
        { std::nullopt, false, false, false, std::nullopt },
        { true, false, true, false, std::nullopt },
        { false, true, false, true, true },
        { true, true, true, true, false },
    };
    for (const Case& c : cases) {
        std::vector<bool> calls;
        // Stays empty unless the case asks for a callback, and an empty function is what the row
        // sees as having none.
        std::function<void(bool)> onChanged;
        if (c.withCallback)
            onChanged = [&calls](bool v) { calls.push_back(v); };
        auto* row = new ToggleRow({ .title = QStringLiteral("Sounds"), .value = c.value, .onChanged = onChanged });
        Stage stage(row);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, row->height() / 2));
        EXPECT_EQ(row->toggle()->isOn(), c.shownOn);
        EXPECT_EQ(row->isEnabled(), c.enabled);
        if (c.reported)
            EXPECT_EQ(calls, std::vector<bool> { *c.reported });
        else
            EXPECT_TRUE(calls.empty());
        // The row never flips its own value.
        EXPECT_EQ(row->toggle()->isOn(), c.shownOn);
    }
}

TEST(Rows, EmptySubtitleShowsOneLine)
{
    // No subtitle and an empty one have to look the same, since callers may pass on text that
    // turns out to be blank.
    for (const std::optional<QString>& subtitle : { std::optional<QString>(), std::optional<QString>(QString()) }) {
        auto* toggle = new ToggleRow({ .title = QStringLiteral("Title"), .subtitle = subtitle, .value = true });
        auto* radio = new RadioRow({ .title = QStringLiteral("Title"), .subtitle = subtitle });
        auto* both = new QWidget;
        auto* column = new QVBoxLayout(both);
        column->addWidget(toggle);
        column->addWidget(radio);
        Stage stage(both, { 360, 300 });
        // The subtitle widget is there in both cases and merely hidden, so it can be looked up by
        // its object name.
        EXPECT_FALSE(toggle->findChild<StyledText*>(QStringLiteral("subtitle"))->isVisible());
        EXPECT_FALSE(radio->findChild<StyledText*>(QStringLiteral("subtitle"))->isVisible());
        EXPECT_EQ(radio->titleText()->textStyle().font.weight(), QFont::Normal);
        // The one line stands level with the mark.
        const QWidget* mark = radio->findChild<QWidget*>(QStringLiteral("mark"));
        EXPECT_NEAR(radio->titleText()->geometry().center().y(), mark->geometry().center().y(), 2);
    }
    auto* radio = new RadioRow({ .title = QStringLiteral("Title"), .subtitle = QStringLiteral("More") });
    Stage stage(radio);
    EXPECT_TRUE(radio->findChild<StyledText*>(QStringLiteral("subtitle"))->isVisible());
    // The title's weight follows from the subtitle: semi-bold above a second line, normal when it
    // stands alone.
    EXPECT_EQ(radio->titleText()->textStyle().font.weight(), QFont::DemiBold);
}

TEST(RadioRow, TapRunsCallbackWithoutChangingSelection)
{
    int taps = 0;
    auto* row = new RadioRow({ .title = QStringLiteral("Dark"), .selected = false, .onTap = [&] { ++taps; } });
    Stage stage(row);
    const auto* mark = row->findChild<IconView*>(QStringLiteral("mark"));
    // The mark's tint tells the state: faint while unselected, ink once selected.
    EXPECT_EQ(mark->tint(), AppTokens::light.faint);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(100, row->height() / 2));
    EXPECT_EQ(taps, 1);
    // The row only reports the tap. Its selection changes when the caller sets it, so that of
    // several rows the owner decides which one is on.
    EXPECT_FALSE(row->isSelected());
    row->setSelected(true);
    EXPECT_EQ(mark->tint(), AppTokens::light.ink);
    EXPECT_EQ(*mark->icon().material(), MaterialIcons::radio_button_checked_rounded);
    EXPECT_GE(row->height(), 48);
}

// ---- Tiles and chips

TEST(OptionTile, SelectedTakesTheColour)
{
    MotionScope motion(true);
    auto* on = new OptionTile({ .child = new QWidget, .selected = true, .color = Hue::teal });
    auto* off = new OptionTile({ .child = new QWidget, .selected = false, .color = Hue::teal });
    auto* both = new QWidget;
    auto* row = new QHBoxLayout(both);
    row->addWidget(on);
    row->addWidget(off);
    Stage stage(both);
    // The fill is the tile's colour at 9 % opacity, so the comparison includes alpha. The border
    // is compared without it.
    EXPECT_EQ(on->fillColor().rgba(), withOpacity(AppTokens::light.teal, 0.09).rgba());
    EXPECT_EQ(on->borderColor().rgb(), AppTokens::light.teal.rgb());
    EXPECT_DOUBLE_EQ(on->borderWidth(), 1.4);
    EXPECT_EQ(off->fillColor().rgb(), AppTokens::light.surfaceHigh.rgb());
    EXPECT_EQ(off->borderColor().rgb(), AppTokens::light.line.rgb());
    EXPECT_DOUBLE_EQ(off->borderWidth(), 1.0);
    // The border must have its new width within this very call, as no animation may run.
    off->setSelected(true);
    EXPECT_DOUBLE_EQ(off->borderWidth(), 1.4) << "no animation under reduced motion";
}

TEST(DayChip, AnnouncesAButtonWithItsSelectedState)
{
    int taps = 0;
    auto* chip = new DayChip({ .label = QStringLiteral("M"), .selected = true, .onTap = [&] { ++taps; } });
    Stage stage(chip);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(chip);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_TRUE(a->state().checked);
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(chip->isSelected()) << "a tap leaves the selection to the caller";
    chip->setSelected(false);
    // The interface obtained earlier reads the chip's current state, so it need not be queried
    // again after a change.
    EXPECT_FALSE(a->state().checked);
    // A chip with a single letter is still at least 44 px wide, to be easy to hit.
    EXPECT_GE(chip->width(), 44);
}

// ---- Surfaces

TEST(GlassCard, BorderFromTintElseLine)
{
    auto* plain = new GlassCard({ .child = new QWidget });
    auto* tinted = new GlassCard({ .child = new QWidget, .tint = Hue::rose });
    auto* both = new QWidget;
    auto* column = new QVBoxLayout(both);
    column->addWidget(plain);
    column->addWidget(tinted);
    Stage stage(both);
    EXPECT_EQ(plain->borderColor(), AppTokens::light.line);
    // The tint appears in the border alone, at 20 % opacity; the card's fill stays the ordinary
    // surface.
    EXPECT_EQ(tinted->borderColor().rgba(), withOpacity(AppTokens::light.rose, 0.20).rgba());
    EXPECT_EQ(tinted->fillColor(), AppTokens::light.surface);
    EXPECT_EQ(plain->inset(), QMargins(16, 16, 16, 16));
    // Not tappable without a callback, so it lets clicks through.
    EXPECT_FALSE(plain->isTappable());
    EXPECT_EQ(plain->focusPolicy(), Qt::NoFocus);
}

TEST(GlassCard, TintFadesOnlyOnScreen)
{
    MotionScope motion(false);
    // A page being built sets its cards' tints before it is shown: they paint it from the first frame.
    auto* built = new GlassCard({ .child = new QWidget });
    built->setTint(Hue::rose);
    // This card has no window and no token set installed, so it takes the dark set's colours,
    // whereas the staged one below takes the light set's.
    EXPECT_EQ(built->borderColor().rgba(), withOpacity(AppTokens::dark.rose, 0.20).rgba());

    auto* shown = new GlassCard({ .child = new QWidget });
    Stage stage(shown);
    shown->setTint(Hue::rose);
    const QColor target = withOpacity(AppTokens::light.rose, 0.20);
    // Straight after the call the fade has only begun, so the target must not be reached yet. The
    // check after it keeps polling until it is.
    EXPECT_NE(shown->borderColor().rgba(), target.rgba()) << "a card on screen fades to its new tint";
    QTRY_COMPARE(shown->borderColor().rgba(), target.rgba());
    // This card was never given a parent, so nothing else deletes it.
    delete built;
}

// A change made while a widget is off screen has nothing to move from; one on screen moves unless
// motion is reduced.
TEST(AppMotion, AChangeMovesOnlyOnScreen)
{
    using namespace std::chrono_literals;
    QWidget hidden;
    auto* shown = new QWidget;
    Stage stage(shown);
    // Of the four combinations only one yields the full 200 ms: a shown widget with motion
    // allowed.
    for (const bool reduced : { false, true }) {
        MotionScope motion(reduced);
        EXPECT_EQ(AppMotion::forChange(&hidden, 200ms), 0ms) << reduced;
        EXPECT_EQ(AppMotion::forChange(shown, 200ms), reduced ? 0ms : 200ms) << reduced;
    }
}

TEST(Panel, TintedOrPlain)
{
    Panel plain({});
    Panel tinted({ .tint = Hue::amber });
    // The token sets are installed after construction, so the colours have to be looked up when
    // asked for and not fixed in the constructor.
    TokensOf::install(&plain, &AppTokens::dark);
    TokensOf::install(&tinted, &AppTokens::dark);
    EXPECT_EQ(plain.fillColor(), AppTokens::dark.surfaceHigh);
    // An invalid colour stands for having no border at all.
    EXPECT_FALSE(plain.borderColor().isValid());
    EXPECT_EQ(tinted.fillColor().rgba(), withOpacity(AppTokens::dark.amber, 0.10).rgba());
    EXPECT_EQ(tinted.borderColor().rgba(), withOpacity(AppTokens::dark.amber, 0.30).rgba());
}

TEST(IconBadge, CornersAndIconScaleWithSize)
{
    struct Case {
        int size;
        bool circle;
        qreal radius;
        qreal icon;
    };
    // The corner is 0.32 of the size and the icon 0.52: for 40 that gives 12.8 and 20.8, for 34 it
    // gives 10.88 and 17.68. A circle takes half the size as its radius, 20, and leaves the icon
    // as it is.
    const Case cases[] = {
        { 40, false, 12.8, 20.8 },
        { 40, true, 20, 20.8 },
        { 34, false, 10.88, 17.68 },
    };
    for (const Case& c : cases) {
        IconBadge badge({ .icon = KevaGlyph::goal, .color = Hue::teal, .size = c.size, .circle = c.circle });
        EXPECT_NEAR(badge.cornerRadius(), c.radius, 1e-9);
        EXPECT_NEAR(badge.iconSize(), c.icon, 1e-9);
        EXPECT_EQ(badge.sizeHint(), QSize(c.size, c.size));
    }
}

TEST(Bar, ValueIsClampedToTheTrack)
{
    struct Case {
        qreal value;
        qreal width;
    };
    // Values outside 0 to 1 stop at the ends of the 200 px track. NaN compares false with either
    // end, so an ordinary clamp would let it through; it has to count as 0.
    const Case cases[] = { { 1.4, 200 }, { -0.2, 0 }, { 0.5, 100 }, { 0, 0 }, { 1, 200 }, { std::nan(""), 0 } };
    for (const Case& c : cases) {
        Bar bar({ .value = c.value, .color = Hue::green, .height = 6 });
        bar.resize(200, 6);
        EXPECT_DOUBLE_EQ(bar.fillRect().width(), c.width) << c.value;
        EXPECT_DOUBLE_EQ(bar.fillRect().left(), 0);
    }
    Bar rtl({ .value = 0.25, .height = 4 });
    // Right to left, the filled part is 0.25 * 200 = 50 px wide and ends at the right edge, so it
    // starts at 150.
    rtl.setLayoutDirection(Qt::RightToLeft);
    rtl.resize(200, 4);
    EXPECT_DOUBLE_EQ(rtl.fillRect().left(), 150) << "fills from the start edge";
}

TEST(NoticeCard, BottomInsetDependsOnActions)
{
    struct Case {
        int actions;
        int bottom;
    };
    // A card with actions has a bottom inset of 4 instead of 16, whether there is one action or
    // two.
    for (const Case& c : { Case { 0, 16 }, Case { 1, 4 }, Case { 2, 4 } }) {
        QList<QWidget*> actions;
        for (int i = 0; i < c.actions; ++i)
            actions.append(new QPushButton(QStringLiteral("Act")));
        NoticeCard card({ .icon = KevaGlyph::ring,
            .title = QStringLiteral("Paused"),
            .color = Hue::amber,
            .body = new QWidget,
            .actions = actions });
        EXPECT_EQ(card.inset(), QMargins(16, 16, 12, c.bottom));
        // Without actions their container is not created at all, rather than left empty.
        EXPECT_EQ(card.findChild<QWidget*>(QStringLiteral("actions")) != nullptr, c.actions > 0);
    }
}

TEST(StatCard, ValueShrinksToFitButNeverGrows)
{
    MotionScope motion(true);
    auto* small = new StatCard(
        { .label = QStringLiteral("Spent"), .value = QStringLiteral("1 234 567 890 ₽"), .color = Hue::orange });
    auto* fits = new StatCard({ .label = QStringLiteral("Spent"), .value = QStringLiteral("9"), .color = Hue::orange });
    small->setFixedWidth(120);
    fits->setFixedWidth(120);
    auto* both = new QWidget;
    auto* row = new QHBoxLayout(both);
    row->addWidget(small);
    row->addWidget(fits);
    row->addStretch(1);
    Stage stage(both);
    // Both cards get the same 120 px. The long amount has to be scaled down to fit, while the
    // single digit stays at its normal size although there is room to spare.
    EXPECT_LT(small->valueText()->drawScale(), 1.0);
    EXPECT_DOUBLE_EQ(fits->valueText()->drawScale(), 1.0);
    EXPECT_EQ(small->labelText()->color(), AppTokens::light.orange);
}

TEST(Spinner, StrokeBySize)
{
    // The stroke changes in one step at size 16: 15 still has 2.0 and 16 already has 2.2.
    const std::pair<int, qreal> cases[] = { { 12, 2.0 }, { 14, 2.0 }, { 15, 2.0 }, { 16, 2.2 }, { 22, 2.2 } };
    for (const auto& [size, stroke] : cases) {
        Spinner spinner({ .size = size });
        EXPECT_DOUBLE_EQ(spinner.strokeWidth(), stroke) << size;
        EXPECT_EQ(spinner.sizeHint(), QSize(size, size));
    }
    Spinner tinted({ .size = 16, .color = Hue::teal });
    TokensOf::install(&tinted, &AppTokens::dark);
    EXPECT_EQ(tinted.color(), AppTokens::dark.teal);
    Spinner plain({ .size = 16 });
    TokensOf::install(&plain, &AppTokens::dark);
    EXPECT_EQ(plain.color(), AppTokens::dark.ink) << "the theme's progress colour";
}

// ---- Layout

TEST(NavRow, EndShowsTrailingElseChevronWhenTappableElseNothing)
{
    int taps = 0;
    auto* inert = new NavRow({ .label = QStringLiteral("Version"), .detail = QString() });
    auto* tappable = new NavRow(
        { .label = QStringLiteral("Profile"), .detail = QStringLiteral("Name"), .onTap = [&] { ++taps; } });
    auto* trailing = new QWidget;
    auto* withTrailing
        = new NavRow({ .label = QStringLiteral("Theme"), .trailing = trailing, .onTap = [&] { ++taps; } });
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->addWidget(inert);
    layout->addWidget(tappable);
    layout->addWidget(withTrailing);
    Stage stage(column, { 360, 300 });

    EXPECT_EQ(inert->chevron(), nullptr);
    // No icon widget of any kind may be left in the row, not even a hidden chevron, since an arrow
    // would promise a page behind it.
    EXPECT_TRUE(inert->findChildren<KevaIcon*>().isEmpty());
    EXPECT_FALSE(inert->detailText()->isVisible()) << "an empty detail shows one line";
    QTest::mouseClick(inert, Qt::LeftButton);
    EXPECT_FALSE(inert->isPressed());

    ASSERT_NE(tappable->chevron(), nullptr);
    EXPECT_TRUE(tappable->chevron()->isVisible());
    EXPECT_EQ(tappable->chevron()->glyph(), KevaGlyph::right);
    EXPECT_EQ(tappable->chevron()->tint(), AppTokens::light.muted);
    EXPECT_TRUE(tappable->detailText()->isVisible());
    QTest::mouseClick(tappable, Qt::LeftButton);
    EXPECT_EQ(taps, 1);

    // The trailing widget takes the place of the chevron even though this row can be tapped.
    EXPECT_EQ(withTrailing->chevron(), nullptr);
    EXPECT_TRUE(trailing->isVisible());
    EXPECT_GE(inert->height(), 52);

    // A detail that arrives later goes under the label, not over it.
    inert->detailText()->setText(QStringLiteral("Anna · female · English"));
    inert->detailText()->show();
    // Showing the detail only asks for a new layout. The positions are right once the pending
    // events have been handled.
    QCoreApplication::processEvents();
    // Both positions are turned into the row's coordinates before they are compared, as the texts
    // need not share a parent. The detail must start no higher than the label ends.
    EXPECT_GE(inert->detailText()->mapTo(inert, QPoint()).y(),
        inert->labelText()->mapTo(inert, QPoint(0, inert->labelText()->height())).y());
}

TEST(Headers, OptionalLinesAndHeadingRole)
{
    PageHeader bare({ .title = QStringLiteral("Notes") });
    // Without a subtitle there is no widget for it, so callers must expect null here.
    EXPECT_EQ(bare.subtitleText(), nullptr);
    EXPECT_EQ(bare.layout()->contentsMargins(), QMargins(0, 8, 0, 16));
    EXPECT_EQ(bare.titleText()->textStyle().font.pixelSize(), 26);
    PageHeader styled({ .title = QStringLiteral("Today"),
        .subtitle = QStringLiteral("Tuesday"),
        .style = AppTokens::dark.styles().workspaceTitle() });
    // The style passed in replaces the usual 26 px title with one of 32 px.
    EXPECT_EQ(styled.titleText()->textStyle().font.pixelSize(), 32);
    ASSERT_NE(styled.subtitleText(), nullptr);
    EXPECT_EQ(styled.subtitleText()->maximumWidth(), 520);

    SectionTitle section({ .title = QStringLiteral("Pinned") });
    // An empty subtitle counts as none, just like one that was never given.
    SheetHeader sheet({ .title = QStringLiteral("Model"), .subtitle = QString() });
    EXPECT_EQ(sheet.subtitleText(), nullptr);
    for (StyledText* title : { bare.titleText(), section.titleText(), sheet.titleText() })
        EXPECT_EQ(QAccessible::queryAccessibleInterface(title)->role(), QAccessible::Heading);
}

TEST(Headers, ALongSubtitleWrapsWithinItsWidthLimit)
{
    const QString text = QStringLiteral("Hier siehst du, wofür deine Zeit in dieser Woche draufgegangen ist, was "
                                        "geplant war und was davon wirklich passiert ist, Tag für Tag.");
    // Wider than the limit, narrower than it, and a short subtitle that keeps its one line.
    for (const auto& [width, subtitle] :
        { std::pair { 900, text }, std::pair { 320, text }, std::pair { 900, QStringLiteral("Tuesday") } }) {
        auto* header = new PageHeader({ .title = QStringLiteral("Zeit"), .subtitle = subtitle });
        Stage stage(header, { width, 400 });
        StyledText* line = header->subtitleText();
        // The lines are counted at the width the text really received, not at the window's width.
        const int lines = line->lineCountFor(line->width());
        EXPECT_LE(line->width(), 520) << width;
        EXPECT_EQ(line->height(), line->heightForWidth(line->width())) << width << " every line shows";
        // The long text wraps in both windows, for different reasons: at 900 the limit of 520 px
        // holds it back, at 320 the window does. The short one must stay on one line.
        EXPECT_EQ(lines > 1, subtitle == text) << width;
        // The header has to make room for the wrapped height: its top margin of 8, the title, a
        // gap of 4, all lines of the subtitle and the bottom margin of 16. A height worked out for
        // a single line would cut the rest off.
        EXPECT_GE(header->height(), header->titleText()->height() + 8 + 4 + line->height() + 16) << width;
    }
}

TEST(TextLink, DisabledWithoutTap)
{
    int taps = 0;
    auto* off = new TextLink({ .label = QStringLiteral("Later") });
    auto* on
        = new TextLink({ .label = QStringLiteral("Now"), .onTap = [&] { ++taps; }, .underline = true, .size = 13 });
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->addWidget(off);
    layout->addWidget(on);
    Stage stage(row);
    EXPECT_FALSE(off->isEnabled());
    QTest::mouseClick(on, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(on->labelText()->textStyle().font.underline());
    // The area that takes the tap is at least 48 by 40 px, however short the word is.
    EXPECT_GE(on->width(), 48);
    EXPECT_GE(on->height(), 40);
}

// Stands for the end of a refresh: the refresh waits for the signal, so the test decides when it
// finishes. The class lives in a .cpp with Q_OBJECT, which is why the generated moc source has to
// be included further down.
class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// The pointers are copied into the coroutine's own storage, so it does not depend on the lambda
// that called it. Both objects must live until it has finished. The count rises before the wait,
// so a refresh is counted when it starts.
QCoro::Task<void> waitForGate(Gate* gate, int* calls)
{
    ++*calls;
    co_await qCoro(gate, &Gate::opened);
}

void wheel(QWidget* target, int notchesUp)
{
    // Qt counts one notch of an ordinary wheel as 120, and a positive value turns it up, away from
    // the user. At the top of a list that is the pulling direction.
    QWheelEvent ev(QPointF(20, 20), target->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, 120 * notchesUp),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // `sendEvent` delivers the event before it returns, so the page's state can be checked
    // directly afterwards.
    QApplication::sendEvent(target, &ev);
}

TEST(SubPage, PullsToRefreshOnlyWithACallback)
{
    Gate gate;
    int calls = 0;
    auto* plain = new SubPage({ .title = QStringLiteral("Plain"), .children = { new QWidget } });
    auto* pullable = new SubPage(
        { .title = QStringLiteral("Pullable"), .onRefresh = [g = &gate, c = &calls] { return waitForGate(g, c); } });
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->addWidget(plain);
    layout->addWidget(pullable);
    Stage stage(row, { 700, 500 });

    // Short lists don't scroll.
    EXPECT_EQ(plain->scrollArea()->verticalScrollBar()->maximum(), 0);
    // Three notches would be more than enough to start a refresh on the other page. Here there is
    // no callback, so not even the pull may show.
    wheel(plain->scrollArea()->viewport(), 3);
    EXPECT_EQ(plain->pullDistance(), 0);
    EXPECT_FALSE(plain->isRefreshing());

    // Even a list shorter than the page can be pulled; one pull, one refresh, spinning until it ends.
    wheel(pullable->scrollArea()->viewport(), 1);
    // One notch pulls the list but stays under the distance that starts a refresh; the second
    // notch passes it.
    EXPECT_GT(pullable->pullDistance(), 0);
    EXPECT_FALSE(pullable->isRefreshing());
    wheel(pullable->scrollArea()->viewport(), 1);
    EXPECT_TRUE(pullable->isRefreshing());
    // More pulling during a refresh must not start another, so the count stays at 1.
    wheel(pullable->scrollArea()->viewport(), 3);
    EXPECT_EQ(calls, 1);
    emit gate.opened();
    // The page hears of the end through the waiting coroutine, so the test waits for the state
    // instead of expecting it right after the signal.
    EXPECT_TRUE(testsupport::waitUntil([&] { return !pullable->isRefreshing(); }));
    EXPECT_EQ(pullable->pullDistance(), 0);

    // A drag with the mouse pulls as well.
    QWidget* viewport = pullable->scrollArea()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(50, 10));
    // The pointer moves 190 px down in one go, well past the starting distance, and the refresh
    // starts by the time the button is released.
    QTest::mouseMove(viewport, QPoint(50, 200));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(50, 200));
    EXPECT_TRUE(pullable->isRefreshing());
    EXPECT_EQ(calls, 2);
    emit gate.opened();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !pullable->isRefreshing(); }));

    // The keyboard refreshes too, once while it runs; the plain page has nothing to refresh.
    row->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(row));
    QTest::keyClick(row, Qt::Key_F5);
    EXPECT_TRUE(pullable->isRefreshing());
    // The refresh begun with F5 is still running, so this key adds nothing: wheel, drag and F5
    // make three calls. The same key starts the fourth once that refresh has ended.
    QTest::keyClick(row, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(calls, 3);
    emit gate.opened();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !pullable->isRefreshing(); }));
    QTest::keyClick(row, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(calls, 4);
    EXPECT_FALSE(plain->isRefreshing());
    // The last refresh is finished as well, so that no coroutine is still waiting when the gate
    // goes out of scope.
    emit gate.opened();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !pullable->isRefreshing(); }));
}

TEST(SubPage, EscapeAndTheSystemsBackLeaveAPushedPage)
{
    auto* first = new SubPage({ .title = QStringLiteral("Settings") });
    auto* navigator = new PageNavigator(first);
    Stage stage(navigator, { 600, 500 });
    // A page of its own (no back) starts with its heading; a pushed one has the bar with the arrow.
    EXPECT_TRUE(first->findChild<QWidget*>(QStringLiteral("appBar"))->isHidden());
    EXPECT_EQ(first->header()->mapTo(first, QPoint()).y(), 0);

    struct Way {
        const char* name;
        std::function<void(QWidget*)> press;
        // Where the focus is: a text field passes Escape on; it keeps Alt+Left for itself.
        bool inField;
    };
    const Way ways[] = {
        { "escape", [](QWidget* in) { QTest::keyClick(in, Qt::Key_Escape); }, true },
        { "the system's back", [](QWidget* in) { testsupport::pressBack(in); }, false },
    };
    for (const Way& way : ways) {
        auto* pushed = new SubPage(
            { .title = QStringLiteral("Accessibility"), .children = { new QLineEdit, new QPushButton("Off") } });
        // The navigator takes the page over and shows it on top. Each way gets a new page, since
        // leaving one closes it.
        navigator->push(pushed);
        QCoreApplication::processEvents();
        EXPECT_FALSE(pushed->findChild<QWidget*>(QStringLiteral("appBar"))->isHidden()) << way.name;
        // The cast gives both branches one common type, which the conditional operator needs.
        QWidget* focus
            = way.inField ? static_cast<QWidget*>(pushed->findChild<QLineEdit*>()) : pushed->findChild<QPushButton*>();
        focus->setFocus();
        way.press(focus);
        // Only the first page is left, so the key has closed the pushed one.
        EXPECT_FALSE(navigator->canPop()) << way.name;
        // The first page never leaves.
        way.press(first);
        EXPECT_EQ(navigator->top(), first) << way.name;
    }
    // A page without a back arrow is not closed by a key.
    auto* plain = new QLineEdit;
    // A bare text field serves as a page without an app bar. Escape must leave it in place, so the
    // navigator still has something to pop.
    navigator->push(plain);
    QTest::keyClick(plain, Qt::Key_Escape);
    EXPECT_TRUE(navigator->canPop());
}

// A page whose focused widget goes, with nothing else in the window to take the focus, still closes
// with Escape: the focus comes back to the page shown.
TEST(SubPage, EscapeLeavesAPageWhoseFocusedWidgetWent)
{
    auto* navigator = new PageNavigator(new QWidget);
    Stage stage(navigator, { 600, 500 });
    // The test depends on where the real focus goes, so the window must be active.
    stage.activate();
    auto* button = new QPushButton("Save");
    navigator->push(new SubPage({ .title = QStringLiteral("Note"), .children = { button } }));
    QCoreApplication::processEvents();
    button->setFocus();
    ASSERT_TRUE(button->hasFocus());
    delete button;
    // Gives the page the chance to take the focus back after its holder has been deleted.
    QCoreApplication::processEvents();
    // The key goes to the native window rather than to a chosen widget, so it arrives wherever the
    // focus really is. Sent to the page directly, it would work even if the focus had been lost.
    QTest::keyClick(stage.window.windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(navigator->canPop());
}

TEST(SubPage, PageGoneMidRefreshIsHarmless)
{
    Gate gate;
    int calls = 0;
    auto* page = new SubPage(
        { .title = QStringLiteral("Going"), .onRefresh = [g = &gate, c = &calls] { return waitForGate(g, c); } });
    {
        // The stage ends with this block and deletes the page while its refresh is still waiting.
        // The gate was declared outside, so it can still emit afterwards.
        Stage stage(page);
        wheel(page->scrollArea()->viewport(), 3);
        EXPECT_TRUE(page->isRefreshing());
    }
    // This resumes the coroutine whose page no longer exists. Whatever follows the refresh must
    // notice that and leave the page alone.
    emit gate.opened();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

TEST(SubPage, AWideWindowCentresTheColumnANarrowOneKeepsTheScreenMargin)
{
    auto* page = new SubPage({ .title = QStringLiteral("Chats") });
    Stage stage(page);
    for (const int width : { 1440, 700 }) {
        stage.window.resize(width, 600);
        QCoreApplication::processEvents();
        // The figures below rest on the page having taken the new width, so the test stops if the
        // window refused it.
        ASSERT_EQ(page->width(), width);
        const QRect header = page->header()->geometry();
        const int column = std::min(width, kPageMaxWidth);
        // The column is as wide as the page allows and centred in what is left. Once the window is
        // no wider than the limit, the first term becomes 0 and only the screen margin remains.
        EXPECT_EQ(header.left(), (width - column) / 2 + AppSpace::screen.left()) << width;
        EXPECT_EQ(header.width(), column - AppSpace::screen.left() - AppSpace::screen.right()) << width;
    }
}

// ---- States

TEST(ErrorBox, ServerTextForApiErrorsOfflineTextOtherwiseOneRetry)
{
    English english;
    struct Case {
        const char* name;
        // Builds the box from an error in the form of its case, either the error itself or a
        // caught exception, so both constructors are covered.
        std::function<ErrorBox*(std::function<void()>)> make;
        QString title;
        QString text;
    };
    const QString unreachable = t()->widgetsUnreachableTitle(QStringLiteral("Dorvo"));
    // An `ApiError` means that the server answered, so its own text is shown, also when it arrives
    // as a caught exception. A time-out or any other exception gets the general offline text; its
    // own words, such as "socket", are not shown.
    const Case cases[] = {
        { "ApiError", [](auto retry) { return new ErrorBox(ApiError(QStringLiteral("Server error 502"), 502), retry); },
            unreachable, QStringLiteral("Server error 502") },
        { "ApiError caught",
            [](auto retry) {
                return new ErrorBox(
                    std::make_exception_ptr(ApiError(QStringLiteral("The server refused (403)"), 403)), retry);
            },
            unreachable, QStringLiteral("The server refused (403)") },
        { "time-out",
            [](auto retry) {
                return new ErrorBox(
                    std::make_exception_ptr(NetworkFailure(NetworkFailure::Kind::Timeout, QStringLiteral("timed out"))),
                    retry);
            },
            QStringLiteral("No connection yet"), t()->widgetsOfflineText() },
        { "other",
            [](auto retry) { return new ErrorBox(std::make_exception_ptr(std::runtime_error("socket")), retry); },
            QStringLiteral("No connection yet"), t()->widgetsOfflineText() },
    };
    // Ties the composed title to its English wording, since the cases compare with the same call
    // that produced it.
    EXPECT_EQ(unreachable, QStringLiteral("Couldn't reach Dorvo"));
    for (const Case& c : cases) {
        int retries = 0;
        ErrorBox* box = c.make([&] { ++retries; });
        Stage stage(box, { 400, 320 });
        EXPECT_EQ(box->titleText()->text(), c.title) << c.name;
        EXPECT_EQ(box->bodyText()->text(), c.text) << c.name;
        const auto buttons = box->findChildren<QPushButton*>();
        // There must be exactly one button, and the check also protects the `first()` calls that
        // follow.
        ASSERT_EQ(buttons.size(), 1) << c.name;
        EXPECT_EQ(buttons.first(), box->retryButton());
        EXPECT_EQ(buttons.first()->text(), QStringLiteral("Retry"));
        QTest::mouseClick(buttons.first(), Qt::LeftButton);
        EXPECT_EQ(retries, 1) << c.name;
    }
}

TEST(States, EmptyLineAndNote)
{
    EmptyLine start({ .text = QStringLiteral("Nothing yet") });
    EmptyLine centred({ .text = QStringLiteral("Nothing yet"), .centred = true });
    EXPECT_EQ(start.layout()->contentsMargins(), QMargins(0, 12, 0, 12));
    // The line height grows with the font in the proportion 18 to 13: a font of 13.5 gets about
    // 18.69.
    EXPECT_NEAR(start.line()->lineHeight(), 13.5 * 18 / 13, 1e-9);
    EXPECT_EQ(start.line()->alignment(), Qt::AlignLeft);
    EXPECT_EQ(centred.line()->alignment(), Qt::AlignHCenter);
    // No token set is installed on this widget, so the expected colour is taken from whichever set
    // applies to it.
    EXPECT_EQ(start.line()->color(), tokens(&start).muted);

    Note note({ .text = QStringLiteral("Rings only while open") });
    TokensOf::install(&note, &AppTokens::dark);
    auto* text = note.findChild<StyledText*>(QStringLiteral("text"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->color(), AppTokens::dark.amber);
    EXPECT_EQ(note.borderColor().rgba(), withOpacity(AppTokens::dark.amber, 0.30).rgba());
}

// ---- Icons

TEST(KevaIcon, EveryGlyphHasItsDrawing)
{
    EXPECT_EQ(glyphAssetPath(KevaGlyph::done), QStringLiteral(":/assets/icons/done.svg"));
    EXPECT_EQ(glyphAssetPath(KevaGlyph::brand), QStringLiteral(":/assets/icons/brand.svg"));
    // Every number below the count is turned into a glyph, so the enumerators have to run from 0
    // without gaps. A new glyph is covered as soon as the count includes it.
    for (int i = 0; i < kKevaGlyphCount; ++i) {
        const QString path = glyphAssetPath(KevaGlyph(i));
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
        // An existing file is not enough: it must also parse as SVG, or the icon would be blank.
        EXPECT_TRUE(QSvgRenderer(path).isValid()) << path.toStdString();
    }
}

// The widget's own painting on a transparent image, without any background.
QImage paintedBy(QWidget* w)
{
    QImage image(w->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Naming `DrawChildren` alone leaves out the default flag that paints the window background,
    // which would otherwise fill every pixel and hide what the widget draws itself.
    w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(KevaIcon, DrawsTheAssetTintedInOneColour)
{
    auto* icon = new KevaIcon({ .glyph = KevaGlyph::done, .color = QColor(200, 30, 40), .size = 24 });
    Stage stage(icon, { 24, 24 });
    const QImage drawn = paintedBy(icon);

    // The same asset rendered directly gives the same coverage.
    QImage expected(drawn.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    {
        // The painter has to end before the pixels are read, hence the block around it.
        QPainter p(&expected);
        QSvgRenderer(QStringLiteral(":/assets/icons/done.svg")).render(&p, QRectF(0, 0, 24, 24));
    }
    int painted = 0, mismatched = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor d = drawn.pixelColor(x, y);
            // The alpha of the directly drawn asset says how much of each pixel the shape covers.
            // Partly covered pixels are not compared, as blending may round them differently.
            const int coverage = qAlpha(expected.pixel(x, y));
            // Where the drawing covers fully, the pixel is the tint; where it covers nothing, nothing is painted.
            if (coverage == 255) {
                ++painted;
                mismatched += d.rgb() != QColor(200, 30, 40).rgb();
            } else if (coverage == 0) {
                mismatched += d.alpha() != 0;
            }
        }
    // An empty drawing would have no mismatches either, so a minimum of painted pixels is asked
    // for.
    EXPECT_GT(painted, 10);
    EXPECT_EQ(mismatched, 0);

    // Without a colour it takes the surrounding text colour.
    auto* plain = new KevaIcon({ .glyph = KevaGlyph::done, .size = 24 });
    Stage other(plain, { 24, 24 });
    QPalette pal = plain->palette();
    // The text colour changes after the icon was built, and the tint has to follow it.
    pal.setColor(QPalette::WindowText, QColor(10, 120, 200));
    plain->setPalette(pal);
    EXPECT_EQ(plain->tint(), QColor(10, 120, 200));
}

TEST(MaterialIcons, FontFromDebianOrBlank)
{
    // The font package is installed on these machines; without it icons stay blank rather than fail.
    if (materialIconFamily().isEmpty())
        GTEST_SKIP() << "fonts-material-design-icons-iconfont not installed";
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        AppIcon(MaterialIcons::cloud_off_rounded).paint(p, QRectF(0, 0, 32, 32), 24, Qt::black);
    }
    int painted = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            painted += qAlpha(image.pixel(x, y)) > 0;
    // Any glyph at 24 px touches more than 30 pixels; an icon that stayed blank touches none.
    EXPECT_GT(painted, 30);
}

TEST(TintedIcon, DrawnOnceForEachIconColourAndSize)
{
    const QColor red(200, 30, 40);
    const QIcon edit = tintedIcon(KevaGlyph::edit, red);
    // Two icons with the same cache key share their contents, which shows that the second call
    // returned the stored icon and drew nothing anew.
    EXPECT_EQ(tintedIcon(KevaGlyph::edit, red).cacheKey(), edit.cacheKey());
    // Anything that changes the picture is another icon, a glyph and a font icon of one number too.
    const QIcon others[]
        = { tintedIcon(KevaGlyph::edit, QColor(200, 30, 41)), tintedIcon(KevaGlyph::edit, QColor(200, 30, 40, 128)),
              tintedIcon(KevaGlyph::edit, red, 20), tintedIcon(MaterialIcon { char16_t(int(KevaGlyph::edit)) }, red) };
    for (const QIcon& other : others)
        EXPECT_NE(other.cacheKey(), edit.cacheKey());

    const QImage image = edit.pixmap(QSize(18, 18), 2.0).toImage();
    // 18 logical pixels at a device ratio of 2 give 36 real ones, so the icon is drawn sharply and
    // not stretched.
    EXPECT_EQ(image.size(), QSize(36, 36));
    int inRed = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Only fully opaque pixels are counted, since smoothed edges can carry rounded
            // colours.
            inRed += pixel.alpha() == 255 && pixel.red() == 200 && pixel.green() == 30;
        }
    EXPECT_GT(inRed, 20);
}

} // namespace

#include "kit_test.moc"

namespace {

// The lines a wrapping text takes at a width, laid out the long way.
int laidOutLines(const QString& text, const QFont& font, qreal width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    // `createLine` returns an invalid line once all the text is placed. Every line needs its width
    // before the next is created, because the width decides where the next one begins.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The half pixel keeps a text from breaking when its width was merely rounded down. The
        // label has to break at the same point, or the two would disagree around the natural
        // width. The lower limit of 1 avoids a width of zero.
        line.setLineWidth(std::max<qreal>(1, width + 0.5));
        ++lines;
    }
    layout.endLayout();
    return lines;
}

} // namespace

TEST(StyledText, WrappedHeightMatchesTheLayoutAroundItsNaturalWidthAndFollowsNewText)
{
    const TextStyle style = textStyle(15, QFont::Normal, 20);
    StyledText label(QString(), style);
    label.setWrap(true);
    const QString texts[] = {
        QStringLiteral("Plan the week"),
        QStringLiteral("A longer sentence that wraps over several lines when the column is narrow enough"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        label.setText(text);
        const int natural = label.sizeHint().width();
        // The widths crowd around the natural one because a rounding error of a single pixel there
        // turns one line into two.
        for (const int width : { 40, natural / 2, natural - 2, natural - 1, natural, natural + 1, natural + 40 }) {
            const int expected = laidOutLines(text, style.font, width);
            // Each line takes 20 px, so a text of three lines must ask for 60.
            EXPECT_EQ(label.heightForWidth(width), int(std::ceil(20.0 * expected))) << "width " << width;
        }
    }
    // A longer text at the same width is measured again.
    label.setText(QStringLiteral("short"));
    const int width = label.sizeHint().width() + 2;
    // This also makes the label remember a height for this width. After the next text the same
    // width must not answer with the old 20.
    EXPECT_EQ(label.heightForWidth(width), 20);
    label.setText(QStringLiteral("short, and then a good deal longer than it was"));
    EXPECT_GT(label.heightForWidth(width), 20);
}

namespace {

// Whether a line of text is drawn in the order it is written: every caret position lies at or to the
// right of the one before.
bool drawnInWrittenOrder(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // The line is far wider than the text, so nothing wraps and one line holds all of it.
    line.setLineWidth(1e6);
    layout.endLayout();
    return testsupport::inWrittenOrder(line);
}

} // namespace

TEST(StyledText, AHugeUnbrokenTextIsCutAndLaidOutOncePerWidth)
{
    // With no space in 100 KB of text there is no word boundary to break at, which makes laying it
    // out in full expensive.
    const QString huge(100 * 1024, QLatin1Char('a'));
    // 0 sets no limit on the lines, so both the free and the limited layout are tried.
    for (const int maxLines : { 0, 2 }) {
        SCOPED_TRACE(maxLines);
        auto* label = new StyledText(huge, textStyle(15, QFont::Normal, 20));
        label->setMaxLines(maxLines);
        Stage stage(label);
        EXPECT_EQ(label->text(), huge);
        // The text drawn is cut to the maximum and ends in an ellipsis, which accounts for the one
        // extra character. `text()` still returns everything that was set.
        EXPECT_LE(label->shownText().size(), StyledText::kMaxShownChars + 1);
        EXPECT_TRUE(label->shownText().endsWith(QChar(0x2026)));
        label->grab();

        // Layout passes ask for a handful of widths many times: each width is laid out once.
        const qint64 before = StyledText::layoutCount();
        int height = 0;
        for (int round = 0; round < 20; ++round) {
            for (const int width : { 120, 240, label->width() })
                height = label->heightForWidth(width);
            label->grab();
        }
        // Three widths are asked for in each round, but the label's own width was already laid out
        // for the grab above. That leaves 120 and 240, once each, in twenty rounds.
        EXPECT_LE(StyledText::layoutCount() - before, 2);
        EXPECT_GT(height, 0);
        if (maxLines > 0)
            EXPECT_EQ(label->heightForWidth(120), 2 * 20);
    }
}

TEST(StyledText, DirectionControlsInATextNeverTurnTheLineAround)
{
    const QFont font = textStyle(15, QFont::Normal, 20).font;
    // A contact named so that "(mail)" would read "(liam)", in a line that follows it.
    const QString name = QStringLiteral("Bob \u202E(liam)");
    for (const QString& line : { name, QStringLiteral("Draft → ") + name + QStringLiteral(" · sent") }) {
        SCOPED_TRACE(line.toStdString());
        // Shows first that the raw line really is turned around. Otherwise the check on the shown
        // text would prove nothing.
        EXPECT_FALSE(drawnInWrittenOrder(line, font));
        StyledText label(line, textStyle(15, QFont::Normal, 20));
        // The stored text keeps the control character. Only what is drawn goes without its effect.
        EXPECT_EQ(label.text(), line);
        EXPECT_TRUE(drawnInWrittenOrder(label.shownText(), font));
    }
    // A right-to-left name keeps its own letters' direction.
    EXPECT_EQ(StyledText(QStringLiteral("שלום"), textStyle(15, QFont::Normal, 20)).shownText(), QStringLiteral("שלום"));
}

namespace {

// A column that counts how often the layouts around it work out its size anew.
class AskedColumn : public SlicedColumn {
public:
    using SlicedColumn::SlicedColumn;
    // Mutable, because the size functions that count are const. The test sets it back to zero
    // before each turn.
    mutable int asked = 0;
    // The comma raises the counter first and then returns the base class's answer, so the layout
    // behaves as it would without counting.
    QSize sizeHint() const override { return ++asked, SlicedColumn::sizeHint(); }
    QSize minimumSizeHint() const override { return ++asked, SlicedColumn::minimumSizeHint(); }
    int heightForWidth(int width) const override { return ++asked, SlicedColumn::heightForWidth(width); }
};

} // namespace

TEST(SlicedColumn, FirstRowsAtOnceTheRestAsTheListIsScrolledInOrderLaidOutOncePerSlice)
{
    int made = 0;
    auto* column = new AskedColumn(1500, [&made](qsizetype i) {
        ++made;
        auto* row = new QWidget;
        row->setObjectName(QString::number(i));
        // At 10 px each the full list is 15000 px high against a view of 400, so it cannot all be
        // needed at once.
        row->setFixedHeight(10);
        return row;
    });
    EXPECT_EQ(column->count(), 1500);
    EXPECT_EQ(column->built(), SlicedColumn::kFirstRows);
    EXPECT_EQ(made, SlicedColumn::kFirstRows);
    // The spy is attached after construction, while the list still has most of its rows to build.
    QSignalSpy filled(column, &SlicedColumn::filled);

    // In a page, with something below it, as lists are.
    auto* page = new QWidget;
    auto* pageColumn = new QVBoxLayout(page);
    pageColumn->addWidget(column);
    pageColumn->addWidget(new QPushButton(QStringLiteral("below")));
    QScrollArea area;
    area.setWidgetResizable(true);
    area.setWidget(page);
    area.resize(300, 400);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    // Left alone it builds a few screens ahead of the view, then waits.
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
    EXPECT_GT(column->built(), SlicedColumn::kFirstRows);
    // 500 rows would be 5000 px, more than twelve times the view, so staying below that shows that
    // the column stops when nobody scrolls.
    EXPECT_LT(column->built(), 500);

    // However many rows a slice adds, the page works out the list's size a few times for it, never
    // once for each row.
    int slices = 0;
    int mostAsked = 0;
    // The limit on the rounds ends the test if the list never fills.
    for (int round = 0; round < 2000 && !column->isFilled(); ++round) {
        // Each slice makes the page longer and so moves the end, which is why the view is sent
        // there again in every round.
        area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
        const qsizetype before = column->built();
        column->asked = 0;
        QCoreApplication::processEvents();
        if (column->built() > before) {
            ++slices;
            mostAsked = std::max(mostAsked, column->asked);
        }
    }
    EXPECT_TRUE(column->isFilled());
    // The signal comes once for the whole list, not once per slice.
    EXPECT_EQ(filled.size(), 1);
    EXPECT_EQ(made, 1500);
    // Looks at eleven rows from 0 to 1490. Their names show that the slices were added in order.
    for (int i = 0; i < 1500; i += 149)
        EXPECT_EQ(column->column()->itemAt(i)->widget()->objectName(), QString::number(i));
    // If no slice had been seen, the highest count would still be 0 and the next check would pass
    // for nothing.
    EXPECT_GT(slices, 0);
    EXPECT_LE(mostAsked, 8);
}

TEST(SlicedColumn, GoneWhileFillingBuildsNothingMore)
{
    int made = 0;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Outside a scroll area it fills on its own, a slice at a time.
    auto* column = new SlicedColumn(100000, [&made](qsizetype) {
        ++made;
        return new QWidget;
    });
    layout->addWidget(column);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Waits until at least one slice has followed the first rows, so the deletion falls in the
    // middle of the filling.
    QTRY_VERIFY(made > SlicedColumn::kFirstRows);
    EXPECT_LT(made, 100000);
    delete column;
    const int before = made;
    // A slice that was still due would run during these turns and raise the count.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(made, before);
}

namespace {

// Rows of five heights, each named by its index, in a scrolled page under a heading and above a
// button; rows made after `scale` changes are that much taller.
struct FarRows {
    static constexpr int kSpacing = 4;
    static constexpr int kHeading = 50;
    QScrollArea area;
    // The page owns the column, and the scroll area owns the page. The row factory keeps a pointer
    // to this struct, so an object of it must stay where it was made.
    SlicedColumn* column;
    int scale = 1;

    explicit FarRows(qsizetype count)
    {
        // A row takes its height from `scale` at the moment it is made, so a change affects later
        // rows and leaves the live ones alone.
        column = new SlicedColumn(
            count,
            [this](qsizetype i) {
                auto* row = new QPushButton(QString::number(i));
                row->setObjectName(QString::number(i));
                row->setFixedHeight(heightOf(i) * scale);
                return row;
            },
            kSpacing);
        column->setDropsFarRows(true);
        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* heading = new QWidget;
        heading->setFixedHeight(kHeading);
        layout->addWidget(heading);
        layout->addWidget(column);
        layout->addWidget(new QPushButton(QStringLiteral("below")));
        area.setWidgetResizable(true);
        area.setWidget(page);
        area.resize(300, 400);
        area.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&area));
    }
    // Heights repeat as 10, 16, 22, 28 and 34, so a place guessed from an average row would be
    // visibly off.
    static int heightOf(qsizetype i) { return 10 + int(i % 5) * 6; }
    QScrollBar* bar() const { return area.verticalScrollBar(); }
    int viewHeight() const { return area.viewport()->height(); }
    // The row at a height of the view, or the first below it within the spacing; null over a gap
    // (or the spacing at the view's lower edge).
    QWidget* rowAt(int y) const
    {
        // `childAt` may return something inside a row, so the search climbs until it meets a
        // direct child of the column. Looking up to 4 px further down bridges the gap between two
        // rows.
        for (int dy = 0; dy <= kSpacing; ++dy)
            for (QWidget* w = area.viewport()->childAt(5, y + dy); w; w = w->parentWidget())
                if (w->parentWidget() == column)
                    return w;
        return nullptr;
    }
    // Measured from the view's top edge, so a row that starts above the view has a negative value.
    int yOf(const QWidget* row) const { return row->mapTo(area.viewport(), QPoint()).y(); }
    QList<QPushButton*> live() const { return column->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly); }
    // Every part of the view that shows the column shows a row.
    bool viewShowsRows() const
    {
        const int columnTop = column->mapTo(area.viewport(), QPoint()).y();
        const int columnEnd = columnTop + column->height();
        // Near the view's lower edge `rowAt` can land in a gap and find nothing. A height
        // therefore counts as empty only if the step before it finds no row either.
        for (int y = qMax(0, columnTop); y < qMin(viewHeight(), columnEnd - kSpacing); y += kSpacing)
            if (!rowAt(y) && !rowAt(y - kSpacing))
                return false;
        return true;
    }
    // The rows the view shows, top to bottom, each once.
    QList<qsizetype> shownRows() const
    {
        QList<qsizetype> rows;
        // Goes down pixel by pixel and adds a row only when it differs from the last one, so tall
        // rows are not repeated.
        for (int y = 0; y < viewHeight(); ++y)
            if (QWidget* row = rowAt(y); row && (rows.isEmpty() || rows.last() != row->objectName().toLongLong()))
                rows << row->objectName().toLongLong();
        return rows;
    }
    // Where row `i` starts in the page when every row above it takes its own height.
    static int placeOf(qsizetype i)
    {
        // Starts below the heading and adds each row above with its spacing: row 2 lies at 50 + 14
        // + 20 = 84.
        int y = kHeading;
        for (qsizetype j = 0; j < i; ++j)
            y += heightOf(j) + kSpacing;
        return y;
    }
    // Down a screen at a time until the view's top is at `value`, the rows built as they come.
    bool scrollDownTo(int value)
    {
        // The number of steps is limited, so a list that stops growing cannot hold the test
        // forever.
        for (int step = 0; step < 10000 && bar()->value() < value; ++step) {
            // At the end of what is built, the next rows first.
            if (!testsupport::waitUntil([&] { return bar()->maximum() > bar()->value(); }))
                return false;
            // Never goes past the target. The rows must appear before the next step, so each
            // screen on the way is really built.
            bar()->setValue(qMin(value, bar()->value() + bar()->pageStep()));
            if (!testsupport::waitUntil([&] { return viewShowsRows(); }))
                return false;
        }
        return bar()->value() == value;
    }
    void turns(int n) const
    {
        for (int i = 0; i < n; ++i)
            QCoreApplication::processEvents();
    }
};

} // namespace

TEST(SlicedColumn, FarRowsGoAsTheViewPassesAndComeBackInTheirPlaces)
{
    FarRows rows(5000);
    QScrollBar* bar = rows.bar();
    qsizetype most = 0;
    // Being filled is not enough to stop: the view must also have reached the end, so that every
    // row has been passed.
    for (int step = 0; step < 5000 && !(rows.column->isFilled() && bar->value() == bar->maximum()); ++step) {
        bar->setValue(bar->value() + bar->pageStep());
        ASSERT_TRUE(testsupport::waitUntil([&] { return rows.viewShowsRows(); })) << "step " << step;
        // Rows let go of above the view move nothing the view shows.
        const QPointer<QWidget> top = rows.rowAt(0);
        // The guarded pointer turns null if the row is deleted, which the check after the turns
        // would reveal.
        ASSERT_TRUE(top);
        const int y = rows.yOf(top);
        rows.turns(8);
        ASSERT_TRUE(top) << "step " << step;
        ASSERT_EQ(rows.yOf(top), y) << "step " << step;
        most = qMax(most, rows.live().size());
        // The column's own count has to match the row widgets that really exist.
        ASSERT_EQ(rows.live().size(), rows.column->liveRows());
    }
    EXPECT_TRUE(rows.column->isFilled());
    // A few screens of rows at any time, not the five thousand scrolled through.
    const int screen = rows.viewHeight() / (10 + FarRows::kSpacing);
    // Allows the kept screens above and below the view, plus three more for the view itself and a
    // slice under way.
    EXPECT_LE(most, (2 * SlicedColumn::kScreensKept + 3) * screen);
    EXPECT_EQ(rows.shownRows().constLast(), 4999);

    // Back at the start and then halfway, in one jump each: the rows there are made again, in order, at
    // the places they had.
    for (const int to : { 0, bar->maximum() / 2 }) {
        bar->setValue(to);
        ASSERT_TRUE(testsupport::waitUntil([&] { return rows.viewShowsRows(); })) << to;
        const QList<qsizetype> shown = rows.shownRows();
        ASSERT_GE(shown.size(), 10) << to;
        for (qsizetype i = 1; i < shown.size(); ++i)
            EXPECT_EQ(shown.at(i), shown.at(i - 1) + 1) << to;
        QWidget* first = rows.column->findChild<QWidget*>(QString::number(shown.first()));
        // The rows above are mostly gone, so this holds only if the room kept for them equals the
        // heights they had, to the pixel.
        EXPECT_EQ(first->mapTo(rows.area.widget(), QPoint()).y(), FarRows::placeOf(shown.first())) << to;
        if (to == 0)
            EXPECT_EQ(shown.first(), 0);
    }
    rows.turns(20);
    EXPECT_LE(rows.live().size(), (2 * SlicedColumn::kScreensKept + 3) * screen);
}

TEST(SlicedColumn, RowsMadeAgainTallerAboveTheViewLeaveWhatItShowsInPlace)
{
    FarRows rows(3000);
    QScrollBar* bar = rows.bar();
    // Going down screen by screen builds every row on the way, so the rows up there have been
    // measured before they are let go of.
    ASSERT_TRUE(rows.scrollDownTo(40 * bar->pageStep()));
    // Rows made from now on are twice what they were when they were let go of, so the room kept for
    // them above the view is too little; the view still shows the same rows at the same height.
    rows.scale = 2;
    bar->setValue(bar->value() - 20 * bar->pageStep());
    // The row the view's top edge falls on, and where, by the heights the rows had.
    const int at = bar->value();
    qsizetype expected = 0;
    // Finds the first row that ends, spacing included, below the view's top. If that top were at
    // 70, row 0 would end at 64 and row 1 at 84, so the answer would be 1.
    while (FarRows::placeOf(expected) + FarRows::heightOf(expected) + FarRows::kSpacing <= at)
        ++expected;
    // The position of the topmost live row relative to the view, or 0 if none starts above it.
    const auto highest = [&] {
        int at = 0;
        for (const QWidget* row : rows.live())
            at = qMin(at, rows.yOf(row));
        return at;
    };
    // Waits until rows reach further above the view than the column builds ahead, so the taller
    // ones there are in place and have had their chance to push the content down.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return rows.viewShowsRows() && highest() < -SlicedColumn::kScreensAhead * rows.viewHeight(); }));
    QWidget* top = rows.rowAt(0);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->objectName().toLongLong(), expected);
    // The place comes from the old heights although the rows are now twice as tall. With the top
    // at 70, row 1 would belong at 64 - 70 = -6.
    EXPECT_EQ(rows.yOf(top), FarRows::placeOf(expected) - at);
    EXPECT_GT(bar->value(), at) << "the taller rows above pushed the view down with what it shows";
}

TEST(SlicedColumn, TheRowHoldingFocusStaysWhileTheViewIsFarAway)
{
    FarRows rows(3000);
    QScrollBar* bar = rows.bar();
    const QPointer<QWidget> focused = rows.column->findChild<QWidget*>(QStringLiteral("3"));
    ASSERT_TRUE(focused);
    focused->setFocus();
    // Asks the window which child holds its focus, which works without the window being active.
    ASSERT_EQ(rows.area.window()->focusWidget(), focused.data());
    ASSERT_TRUE(rows.scrollDownTo(40 * bar->pageStep()));
    rows.turns(8);
    // The guarded pointer is still set, so this is the same widget and not one made anew under the
    // same name.
    ASSERT_TRUE(focused);
    EXPECT_EQ(rows.area.window()->focusWidget(), focused.data());
    // Its neighbours went; the list stays in order around it.
    EXPECT_FALSE(rows.column->findChild<QWidget*>(QStringLiteral("2")));
    EXPECT_FALSE(rows.column->findChild<QWidget*>(QStringLiteral("4")));
    // A row that is kept must not keep all those between it and the view alive as well.
    EXPECT_LT(rows.live().size(), 400);

    // Once focus moves on, it goes too, and comes back in its place.
    rows.rowAt(0)->setFocus();
    bar->setValue(bar->value() + bar->pageStep());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !focused; }));
    bar->setValue(0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return rows.viewShowsRows(); }));
    QWidget* again = rows.column->findChild<QWidget*>(QStringLiteral("3"));
    ASSERT_TRUE(again);
    // The three rows above take 14, 20 and 26 px with their spacing, so row 3 belongs at 50 + 60 =
    // 110.
    EXPECT_EQ(again->mapTo(rows.area.widget(), QPoint()).y(), FarRows::placeOf(3));
}
