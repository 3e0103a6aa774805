// Toasts, the confirm question and bottom sheets over a window.
#include "l10n/l10n.h"
#include "support/temp_dir.h"
#include "theme.h"
#include "ui/controls.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/overlays_extra.h"
#include "ui/styled_text.h"

#include <QtCore/QElapsedTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A window 600 by 800 with a page nested a few levels deep; overlays are asked for from the page.
struct Window {
    // Held by a smart pointer so that a case can destroy the window early with reset() or give it
    // up with release(). The nested widgets are owned by it through Qt's parent links, not by this
    // struct.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Owned by the window through the layouts, so it dangles once the window is gone.
    QWidget* page;
    explicit Window(QSize size = { 600, 800 })
    {
        auto* outer = new QVBoxLayout(window.get());
        // Created without a parent; addWidget() hands it to the window. The same goes for the
        // page, which ends up a child of frame and so two levels below the window.
        auto* frame = new QWidget;
        outer->addWidget(frame);
        auto* inner = new QVBoxLayout(frame);
        page = new QLabel(QStringLiteral("page"));
        inner->addWidget(page);
        window->resize(size);
        window->show();
        // A fatal ASSERT returns from the function it stands in, which a constructor does not
        // allow, so a failure here is recorded and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
};

// Still pictures, English texts, and toasts 10 times faster than real time.
class Overlays : public ::testing::Test {
protected:
    // What is set here outlives a single test object, so TearDown() has to undo the motion
    // override, the language and the time scale.
    void SetUp() override
    {
        AppMotion::setReducedOverride(true);
        applyTheme(buildTheme(AppTokens::light));
        setTextLanguage(QStringLiteral("en"));
        // A toast of 4000 ms then lasts about 400 ms, and the waits and limits in the tests are
        // written for this scale.
        Toast::setTimeScale(0.1);
    }
    // Runs after a fatal assertion in a test body too, so a failed test does not pass its settings
    // on to the next.
    void TearDown() override
    {
        AppMotion::setReducedOverride(std::nullopt);
        setTextLanguage(m_language);
        Toast::setTimeScale(1);
    }
    // Read while the fixture is constructed, which is before SetUp() switches to English, so it
    // holds the language to go back to.
    QString m_language = textLanguage();
};

// Runs the event loop until pred() holds, deleting what was let go of on the way (a plain processEvents
// leaves deleteLater for the loop's next turn).
bool settle(const std::function<bool()>& pred, int timeoutMs = 5000)
{
    // The result tells whether pred() held within timeoutMs. Callers that cannot go on without it
    // wrap the call in ASSERT_TRUE.
    return testsupport::waitUntil(
        [&] {
            // A null receiver means the pending deletions of all objects in this thread are
            // delivered. It comes before pred() so that a QPointer to a widget just let go of
            // already reads as null in the same round.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return pred();
        },
        timeoutMs);
}

// The flag is kept apart from the value because a default value can also be a real answer: false
// from a question, or an empty QVariant from a sheet.
template <typename T> struct Outcome {
    bool done = false;
    T value {};
};

// Bridges a coroutine to a plain test: the test polls done while the event loop runs. Both
// parameters are taken by value so that they live in the coroutine's frame across the suspension,
// and the shared pointer keeps the outcome valid even if the test has returned before the task
// completes.
template <typename T> QCoro::Task<void> collect(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> into)
{
    into->value = co_await std::move(task);
    // Set after the value, so whoever sees done can read the finished value.
    into->done = true;
}

// ---- toast

TEST_F(Overlays, PlainToastGoesByItselfAfterFourSeconds)
{
    Window w;
    // Started before the toast is made, so the elapsed time can come out longer than the toast's
    // life but not shorter.
    QElapsedTimer clock;
    clock.start();
    // The QPointer turns null when the toast object is deleted, which is how these tests tell that
    // a toast has really gone and is not merely hidden.
    QPointer<Toast> t = toast(w.page, QStringLiteral("Saved"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->parentWidget(), w.window.get()) << "attached to the top-level window";
    EXPECT_EQ(t->duration(), 4000ms);
    EXPECT_FALSE(t->isPersistent());
    EXPECT_TRUE(t->isShowing());
    EXPECT_EQ(currentToast(w.window.get()), t);
    EXPECT_EQ(t->textView()->text(), QStringLiteral("Saved"));
    // Floating at the bottom of the window.
    EXPECT_EQ(t->geometry().bottom() + 1, 800 - AppSpace::lg);
    EXPECT_EQ(t->x(), (600 - t->width()) / 2);
    ASSERT_TRUE(settle([&] { return !t; }, 5000));
    // 4000 ms at a scale of 0.1 is 400 ms; the limit of 380 leaves 20 ms for timer inaccuracy.
    EXPECT_GE(clock.elapsed(), 380) << "4 s at a tenth of real time";
    EXPECT_EQ(currentToast(w.window.get()), nullptr);
}

TEST_F(Overlays, ToastStandsAboveTextFieldsAndKeptClearControls)
{
    enum class Bottom { focusedField, lineField, keptClear, plainControls, readOnlyField, fullHeightField };
    // The value of lifted tells which of the two expected positions applies: just above the bottom
    // widget, or the usual distance from the window's lower edge.
    struct Case {
        const char* name;
        Bottom bottom;
        bool lifted;
    };
    const Case cases[] = {
        { "the focused field", Bottom::focusedField, true },
        { "a line field", Bottom::lineField, true },
        { "controls kept clear", Bottom::keptClear, true },
        { "plain controls", Bottom::plainControls, false },
        { "a read-only text", Bottom::readOnlyField, false },
        // Nowhere to go: the usual place.
        { "a field as tall as the window", Bottom::fullHeightField, false },
    };
    for (const Case& c : cases) {
        // Lives on the stack for one round of the loop and takes its child widgets with it at the
        // end.
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        // Without margins the bottom widget touches the window's lower edge, right where a toast
        // would otherwise stand.
        column->setContentsMargins(0, 0, 0, 0);
        QWidget* bottom = nullptr;
        switch (c.bottom) {
        case Bottom::focusedField:
        case Bottom::fullHeightField:
            bottom = new QPlainTextEdit;
            break;
        case Bottom::lineField:
            bottom = new QLineEdit;
            break;
        case Bottom::keptClear:
        case Bottom::plainControls:
            bottom = new QPushButton(QStringLiteral("Save"));
            // The one difference between the two button cases, so the pair shows that this call is
            // what lifts the toast, not the button itself.
            if (c.bottom == Bottom::keptClear)
                keepClearOfToasts(bottom);
            break;
        case Bottom::readOnlyField: {
            auto* text = new QPlainTextEdit;
            text->setReadOnly(true);
            bottom = text;
            break;
        }
        }
        // The label's stretch takes all the spare height and leaves the bottom widget the strip
        // from 740 to 800. In the full-height case there is no label, and the field fills the
        // column alone.
        if (c.bottom != Bottom::fullHeightField) {
            column->addWidget(new QLabel(QStringLiteral("page")), 1);
            bottom->setFixedHeight(60);
        }
        column->addWidget(bottom);
        window.resize(600, 800);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << c.name;
        // Keyboard focus arrives once the window is active, so it has to be waited for before the
        // toast is asked for.
        if (c.bottom == Bottom::focusedField) {
            window.activateWindow();
            bottom->setFocus();
            ASSERT_TRUE(settle([&] { return bottom->hasFocus(); })) << c.name;
        }
        QPointer<Toast> t = toast(&window, QStringLiteral("Archived"));
        ASSERT_TRUE(t) << c.name;
        // Worked out anew on each call, in window coordinates like the toast's geometry, because
        // the field changes its height and place further down.
        const auto bottomRect = [&] { return QRect(bottom->mapTo(&window, QPoint()), bottom->size()); };
        if (c.lifted) {
            EXPECT_FALSE(t->geometry().intersects(bottomRect())) << c.name;
            // QRect::bottom() is the last row inside the rectangle, so one is added to get the
            // edge. With the strip starting at 740, the toast has to end at 740 less the small
            // spacing.
            EXPECT_EQ(t->geometry().bottom() + 1, bottomRect().top() - AppSpace::sm) << c.name;
        } else {
            EXPECT_EQ(t->geometry().bottom() + 1, 800 - AppSpace::lg) << c.name;
        }
        if (c.bottom == Bottom::focusedField) {
            // The field grows while the toast shows: the toast keeps above it.
            bottom->setFixedHeight(240);
            // At a height of 240 the field is laid out from 560 down, over the place where the
            // toast stood before, so the toast has to move up.
            EXPECT_TRUE(settle([&] { return !t->geometry().intersects(bottomRect()); })) << c.name;
            // The focus leaves for nothing at the bottom: still above the field.
            window.setFocus();
            // A predicate that is never true makes this a plain 50 ms run of the event loop, time
            // enough for a wrong move after the focus change to show.
            settle([] { return false; }, 50);
            EXPECT_FALSE(t->geometry().intersects(bottomRect())) << c.name;
        }
        // Dismissed and waited for here, so the toast is gone before its window is destroyed at
        // the end of the round.
        t->dismiss();
        ASSERT_TRUE(settle([&] { return !t; })) << c.name;
    }
}

TEST_F(Overlays, ActionToastStaysUntilActedOnOrSwipedAwayAndHoldsTheQueue)
{
    struct Case {
        const char* name;
        std::function<void(Toast*)> dismiss;
        bool acted;
    };
    const Case cases[] = {
        { "action", [](Toast* t) { QTest::mouseClick(t->actionButton(), Qt::LeftButton); }, true },
        { "swipe sideways",
            [](Toast* t) {
                // A move of 100 pixels to the side and 2 down, so the sideways direction clearly
                // prevails.
                QTest::mousePress(t, Qt::LeftButton, {}, QPoint(20, 20));
                QTest::mouseMove(t, QPoint(120, 22));
                QTest::mouseRelease(t, Qt::LeftButton, {}, QPoint(120, 22));
            },
            false },
        { "swipe down",
            [](Toast* t) {
                // Straight down by 50 pixels, with no sideways part.
                QTest::mousePress(t, Qt::LeftButton, {}, QPoint(20, 10));
                QTest::mouseMove(t, QPoint(20, 60));
                QTest::mouseRelease(t, Qt::LeftButton, {}, QPoint(20, 60));
            },
            false },
    };
    for (const Case& c : cases) {
        Window w;
        // Counted rather than flagged, so an action that runs twice fails as well as one that does
        // not run.
        int undone = 0;
        QPointer<Toast> undo = toast(w.page, QStringLiteral("Task ticked off"),
            { .action = ToastAction { QStringLiteral("Undo"), [&] { ++undone; } }, .duration = 300ms });
        // The second toast is created at once and returned to the caller, but it stays hidden
        // while the first one holds the queue.
        QPointer<Toast> later = toast(w.page, QStringLiteral("Synced"));
        ASSERT_TRUE(undo && later);
        EXPECT_TRUE(undo->isPersistent());
        // Ten times its (shortened) duration later it is still there, and the next one waits.
        QTest::qWait(300);
        ASSERT_TRUE(undo) << c.name;
        EXPECT_TRUE(undo->isShowing()) << c.name;
        EXPECT_FALSE(later->isShowing()) << c.name;
        EXPECT_TRUE(later->isHidden()) << c.name;

        c.dismiss(undo);
        // The wait ends when the first toast is deleted, and the checks below follow with no
        // further wait: by then the next toast must already be showing.
        ASSERT_TRUE(settle([&] { return !undo; }, 2000)) << c.name;
        EXPECT_EQ(undone, c.acted ? 1 : 0) << c.name;
        ASSERT_TRUE(later);
        EXPECT_TRUE(later->isShowing()) << c.name;
        EXPECT_EQ(currentToast(w.window.get()), later) << c.name;
    }
}

TEST_F(Overlays, QuickToastsShowOneAfterTheOther)
{
    Window w;
    // Each of the two toasts lasts about 100 ms at the test's time scale.
    QPointer<Toast> first = toast(w.page, QStringLiteral("First"), { .duration = 1000ms });
    QPointer<Toast> second = toast(w.page, QStringLiteral("Second"), { .duration = 1000ms });
    EXPECT_TRUE(first->isShowing());
    EXPECT_FALSE(second->isShowing());
    bool stacked = false;
    bool secondShown = settle(
        [&] {
            // Sampled on each poll and kept once true, so a short overlap seen in any round still
            // fails the test. The null checks are needed because the first toast is deleted while
            // the loop runs.
            stacked = stacked || (first && second && first->isShowing() && second->isShowing());
            return second && second->isShowing();
        },
        5000);
    EXPECT_TRUE(secondShown);
    EXPECT_FALSE(first) << "the first has gone before the second shows";
    EXPECT_FALSE(stacked);
    EXPECT_EQ(second->geometry().bottom() + 1, 800 - AppSpace::lg) << "in the same place";
}

// ---- confirm

TEST_F(Overlays, ConfirmIsTrueOnlyForTheConfirmButton)
{
    // The window is passed along for the case that destroys it while the question is open.
    struct Case {
        const char* name;
        std::function<void(ConfirmDialog*, Window&)> act;
        bool expected;
    };
    const Case cases[] = {
        { "confirm", [](ConfirmDialog* d, Window&) { QTest::mouseClick(d->confirmButton(), Qt::LeftButton); }, true },
        { "cancel", [](ConfirmDialog* d, Window&) { QTest::mouseClick(d->cancelButton(), Qt::LeftButton); }, false },
        { "click outside", [](ConfirmDialog* d, Window&) { QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(5, 5)); },
            false },
        { "click on the panel's empty part",
            [](ConfirmDialog* d, Window&) {
                // The point (4, 4) lies in the panel's corner, away from the buttons. The question
                // is then confirmed in the ordinary way so that the case completes, which is why
                // true is expected.
                QTest::mouseClick(d->panel(), Qt::LeftButton, {}, QPoint(4, 4));
                // Still open: only the scrim dismisses.
                EXPECT_FALSE(d->isFinished());
                QTest::mouseClick(d->confirmButton(), Qt::LeftButton);
            },
            true },
        { "escape", [](ConfirmDialog* d, Window&) { QTest::keyClick(d->panel(), Qt::Key_Escape); }, false },
        { "enter as it opens", [](ConfirmDialog* d, Window&) { QTest::keyClick(d->panel(), Qt::Key_Return); }, true },
        { "keypad enter", [](ConfirmDialog* d, Window&) { QTest::keyClick(d->panel(), Qt::Key_Enter); }, true },
        { "enter on the focused cancel",
            [](ConfirmDialog* d, Window&) {
                // Enter has to follow the focused button here, although the same key on the panel
                // of a plain question confirms it.
                d->cancelButton()->setFocus();
                QTest::keyClick(d->cancelButton(), Qt::Key_Return);
            },
            false },
        { "window closed", [](ConfirmDialog*, Window& w) { w.window.reset(); }, false },
        { "finished with a non-boolean", [](ConfirmDialog* d, Window&) { d->finish(QStringLiteral("true")); }, false },
    };
    for (const Case& c : cases) {
        Window w;
        auto outcome = std::make_shared<Outcome<bool>>();
        // Starts as the opposite of what is expected, so the check below passes only if the
        // coroutine really delivered an answer.
        outcome->value = !c.expected;
        collect(confirm(w.page, QStringLiteral("Delete"), QStringLiteral("Delete this note?")), outcome);
        // Looked up with no event loop turn in between: collect() runs straight into confirm(), so
        // the dialog must exist by the time the call returns.
        auto* dialog = w.window->findChild<ConfirmDialog*>();
        ASSERT_NE(dialog, nullptr) << c.name;
        EXPECT_EQ(dialog->parentWidget(), w.window.get());
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->geometry(), w.window->rect()) << "the scrim covers the window";
        c.act(dialog, w);
        // Also holds for the closed window: the waiting coroutine has to complete with false even
        // though its dialog is destroyed under it.
        ASSERT_TRUE(settle([&] { return outcome->done; }, 2000)) << c.name;
        EXPECT_EQ(outcome->value, c.expected) << c.name;
        // Null after the case that closed the window, when there is nothing left to search.
        if (w.window)
            EXPECT_TRUE(settle([&] { return !w.window->findChild<ConfirmDialog*>(); })) << c.name;
    }
    // A destructive question is not answered yes by an Enter nobody aimed at its button.
    for (const bool onConfirm : { false, true }) {
        Window w;
        auto outcome = std::make_shared<Outcome<bool>>();
        collect(
            confirm(w.page, QStringLiteral("Sign out"), QStringLiteral("Sign out?"), { .destructive = true }), outcome);
        auto* dialog = w.window->findChild<ConfirmDialog*>();
        ASSERT_NE(dialog, nullptr);
        if (onConfirm)
            dialog->confirmButton()->setFocus();
        // Enter on the panel still ends a destructive question, but with false. With the focus on
        // the confirm button the same key gives true.
        QTest::keyClick(onConfirm ? static_cast<QWidget*>(dialog->confirmButton()) : dialog->panel(), Qt::Key_Return);
        ASSERT_TRUE(settle([&] { return outcome->done; }, 2000));
        EXPECT_EQ(outcome->value, onConfirm);
    }
}

// Takes one pixel of the rendered button as its fill: 3 pixels in from the left, clear of the
// centred label, and halfway down. The image's own height is used because a grab is measured in
// device pixels.
QColor fillOf(QPushButton* button)
{
    const QImage image = button->grab().toImage();
    return image.pixelColor(3, image.height() / 2);
}

TEST_F(Overlays, ConfirmLaysOutTitleMessageAndButtons)
{
    struct Case {
        const char* name;
        // The message colour depends on the title: muted below a title, and the ink colour when
        // the message stands alone.
        ConfirmOptions options;
        QString cancelLabel;
        QColor confirmFill;
        QColor messageColor;
    };
    const Case cases[] = {
        { "plain", {}, QStringLiteral("Cancel"), AppTokens::light.ink, AppTokens::light.ink },
        { "destructive with a title", { .destructive = true, .title = QStringLiteral("Sign out?") },
            QStringLiteral("Cancel"), AppTokens::light.danger, AppTokens::light.muted },
        { "own cancel label", { .cancel = QStringLiteral("Keep") }, QStringLiteral("Keep"), AppTokens::light.ink,
            AppTokens::light.ink },
    };
    for (const Case& c : cases) {
        Window w;
        auto outcome = std::make_shared<Outcome<bool>>();
        collect(confirm(w.page, QStringLiteral("Sign out"), QStringLiteral("You can sign in again later."), c.options),
            outcome);
        auto* dialog = w.window->findChild<ConfirmDialog*>();
        ASSERT_NE(dialog, nullptr);
        // Gives the event loop time to lay the dialog out, since the positions and colours below
        // are read from the finished picture.
        QTest::qWait(20);
        EXPECT_EQ(dialog->cancelButton()->text(), c.cancelLabel) << c.name;
        EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("Sign out")) << c.name;
        EXPECT_EQ(fillOf(dialog->confirmButton()), c.confirmFill) << c.name;
        EXPECT_EQ(dialog->messageText()->color(), c.messageColor) << c.name;
        // The title widget is null when no title was given, so its presence has to match the
        // option.
        EXPECT_EQ(dialog->titleText() != nullptr, c.options.title.has_value()) << c.name;
        // Cancel comes first, confirm at the end.
        EXPECT_LT(dialog->cancelButton()->x(), dialog->confirmButton()->x()) << c.name;
        const QRect panel = dialog->panel()->geometry();
        EXPECT_EQ(panel.center(), w.window->rect().center()) << c.name;
        EXPECT_GE(panel.width(), 280) << c.name;
        EXPECT_LE(panel.width(), 560) << c.name;
        // Ends the question by hand so that the coroutine completes before the window and the
        // outcome go.
        dialog->finish(false);
        ASSERT_TRUE(settle([&] { return outcome->done; }));
    }
}

// ---- showAppSheet

QWidget* block(int height)
{
    // A bare widget without a layout has no size hint of its own, so its minimum height alone
    // stands for the height of the content.
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("content"));
    w->setMinimumHeight(height);
    return w;
}

TEST_F(Overlays, SheetHeightFollowsItsContentUpToTheLimit)
{
    struct Case {
        // Empty means the option is left untouched, which tests the default of 0.85.
        std::optional<qreal> maxHeight;
        int contentHeight;
        int sheetHeight;
    };
    const Case cases[] = {
        { std::nullopt, 2000, 728 }, // 800 × 0.85 + 48
        { 0.7, 2000, 608 }, // 800 × 0.7 + 48
        { std::nullopt, 120, 168 }, // the content and the handle area
        { 1.0, 2000, 800 }, // never beyond the window
    };
    for (const Case& c : cases) {
        Window w;
        SheetOptions options;
        if (c.maxHeight)
            options.maxHeight = *c.maxHeight;
        auto outcome = std::make_shared<Outcome<QVariant>>();
        collect(showAppSheet(
                    w.page, [&](AppSheet*) { return block(c.contentHeight); }, options),
            outcome);
        auto* sheet = w.window->findChild<AppSheet*>();
        ASSERT_NE(sheet, nullptr);
        // Read directly after opening, so with reduced motion the panel must be in its final place
        // at once.
        const QRect panel = sheet->panel()->geometry();
        EXPECT_EQ(panel.height(), c.sheetHeight) << c.contentHeight << " " << c.maxHeight.value_or(0.85);
        EXPECT_EQ(panel.bottom() + 1, 800) << "at the bottom of the window";
        // The window grows: the limit follows it.
        w.window->resize(600, 1000);
        QCoreApplication::processEvents();
        // At 1000 high the default gives 898 and 0.7 gives 748. The tiny addition keeps a product
        // that falls just short of a whole number from being cut down by one.
        const int limit = int(1000 * c.maxHeight.value_or(0.85) + 48 + 1e-6);
        // The smallest of three wins: the content with its 48 pixels of handle area, the limit,
        // and the window. For the 120 pixel content that is still 168, and for a limit of 1.0 it
        // is 1000 rather than 1048.
        EXPECT_EQ(sheet->panel()->height(), std::min({ 48 + c.contentHeight, limit, 1000 }));
        sheet->finish();
        ASSERT_TRUE(settle([&] { return outcome->done; }));
    }
}

TEST_F(Overlays, ASizedSheetOpensAtItsHeightAndIsDraggedWithinItsLimits)
{
    Window w; // 800 high
    auto outcome = std::make_shared<Outcome<QVariant>>();
    // Shares of the window's 800 pixels: at most 760, opening at 640, at least 320. No handle area
    // is added on top, unlike with a sheet that follows its content.
    SheetOptions options { .maxHeight = 0.95, .initialHeight = 0.8, .minHeight = 0.4 };
    collect(showAppSheet(
                w.page, [&](AppSheet*) { return block(100); }, options),
        outcome);
    auto* sheet = w.window->findChild<AppSheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->panel()->height(), 640); // whatever its content
    QWidget* handle = sheet->findChild<QWidget*>(QStringLiteral("handle"));
    // Takes y positions within the handle, so the change in height is from minus to: a drag to a
    // smaller y makes the sheet taller.
    const auto drag = [&](int from, int to, bool release = true) {
        QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(100, from));
        QTest::mouseMove(handle, QPoint(100, to));
        if (release)
            QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(100, to));
        QCoreApplication::processEvents();
    };
    struct Case {
        const char* name;
        int dy;
        int height;
    };
    // The cases run in order on the same sheet, each from the height the last one left. 640 + 400
    // is held at 760, 760 - 80 gives 680, and 680 - 400 = 280 is only 40 short of the least, so
    // the sheet springs back to 320.
    const Case cases[] = {
        { "up past the top", -400, 760 },
        { "down a little", 80, 680 },
        { "down past the least", 400, 320 },
    };
    for (const Case& c : cases) {
        drag(20, 20 + c.dy);
        EXPECT_EQ(sheet->panel()->height(), c.height) << c.name;
        EXPECT_FALSE(outcome->done) << c.name;
    }
    // From 320 this asks for 380 pixels less, far past the least height, so the sheet closes
    // instead of returning to it.
    drag(20, 400); // well below the least: put away
    ASSERT_TRUE(settle([&] { return outcome->done; }));
}

TEST_F(Overlays, SheetFollowsItsContentWhenItGrows)
{
    Window w;
    auto outcome = std::make_shared<Outcome<QVariant>>();
    // Filled in by the builder, which runs while the sheet is being opened, so it is set by the
    // time the test changes it.
    QWidget* content = nullptr;
    collect(showAppSheet(w.page,
                [&](AppSheet*) {
                    content = block(100);
                    return content;
                }),
        outcome);
    auto* sheet = w.window->findChild<AppSheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->panel()->height(), 148);
    content->setMinimumHeight(300);
    // 300 plus the 48 of the handle area. It is waited for because a changed minimum reaches the
    // layout through the event loop.
    EXPECT_TRUE(settle([&] { return sheet->panel()->height() == 348; }));
    content->setMinimumHeight(5000);
    // 5048 would be needed, so the default limit takes over: 800 × 0.85 + 48 = 728.
    EXPECT_TRUE(settle([&] { return sheet->panel()->height() == 728; }));
    sheet->finish();
    ASSERT_TRUE(settle([&] { return outcome->done; }));
}

TEST_F(Overlays, SheetCompletesWithTheValueItClosesWith)
{
    struct Case {
        const char* name;
        std::function<void(AppSheet*)> close;
        QVariant expected;
    };
    const Case cases[] = {
        { "closed with a value",
            [](AppSheet* s) { QTest::mouseClick(s->content()->findChild<QPushButton*>(), Qt::LeftButton); },
            QVariant(42) },
        { "click outside", [](AppSheet* s) { QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(5, 5)); }, QVariant() },
        { "escape", [](AppSheet* s) { QTest::keyClick(s->content()->findChild<QPushButton*>(), Qt::Key_Escape); },
            QVariant() },
        { "dragged down",
            [](AppSheet* s) {
                QWidget* handle = s->findChild<QWidget*>(QStringLiteral("handle"));
                // Pulls the handle down by 180 pixels. This sheet was given no least height, and
                // the drag has to close it with an empty value.
                QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(100, 20));
                QTest::mouseMove(handle, QPoint(100, 200));
                QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(100, 200));
            },
            QVariant() },
        { "window closed", [](AppSheet* s) { delete s->parentWidget(); }, QVariant() },
    };
    for (const Case& c : cases) {
        Window w;
        auto outcome = std::make_shared<Outcome<QVariant>>();
        // A value that no case expects, so an empty QVariant in the result is known to have been
        // delivered and not left over.
        outcome->value = QStringLiteral("unset");
        AppSheet* built = nullptr;
        collect(showAppSheet(w.page,
                    [&](AppSheet* sheet) {
                        built = sheet;
                        auto* content = new QWidget;
                        auto* column = new QVBoxLayout(content);
                        column->addWidget(new SheetHeader({ .title = QStringLiteral("Pick") }));
                        auto* pick = new QPushButton(QStringLiteral("Forty-two"));
                        // The content finds its sheet from itself.
                        QObject::connect(pick, &QPushButton::clicked, pick, [pick] { AppSheet::of(pick)->finish(42); });
                        column->addWidget(pick);
                        return content;
                    }),
            outcome);
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(built->parentWidget(), w.window.get());
        EXPECT_TRUE(built->isVisible());
        // That case deletes the window through the sheet's parent, so the smart pointer has to
        // give it up first or it would be deleted twice. The names are compared as strings because
        // comparing two char pointers would compare addresses.
        if (std::string(c.name) == "window closed")
            w.window.release();
        c.close(built);
        ASSERT_TRUE(settle([&] { return outcome->done; }, 2000)) << c.name;
        EXPECT_EQ(outcome->value, c.expected) << c.name;
    }
}

TEST_F(Overlays, ModalsStayAboveWhatThePageAddsAndKeepTheFocus)
{
    Window w;
    // A direct child of the window, outside its layout, placed where the sheet will come up.
    auto* field = new QPushButton(QStringLiteral("page button"), w.window.get());
    field->setGeometry(0, 700, 600, 100);
    field->show();
    auto outcome = std::make_shared<Outcome<QVariant>>();
    collect(showAppSheet(w.page, [](AppSheet*) { return block(200); }), outcome);
    auto* sheet = w.window->findChild<AppSheet*>();
    ASSERT_NE(sheet, nullptr);

    // The page adds a view to the window after the sheet opened.
    auto* late = new QPushButton(QStringLiteral("late"), w.window.get());
    // The sheet is 200 + 48 = 248 high and starts at 552, so this view lies wholly within its
    // area. Qt puts a newly added child on top of its siblings, so the sheet has to raise itself
    // again.
    late->setGeometry(0, 600, 600, 200);
    late->show();
    QCoreApplication::processEvents();
    // childAt() returns the innermost visible child at the point, which may be the sheet or
    // something within it. Both are tested because isAncestorOf() is false for the widget itself.
    QWidget* top = w.window->childAt(300, 750);
    EXPECT_TRUE(top == sheet || sheet->isAncestorOf(top)) << "the sheet covers the late view";

    // Without an active window there is no focus widget to ask about, so this must come before the
    // focus is moved.
    w.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
    // Moves the focus behind the sheet as the Tab key would; the sheet has to take it back.
    late->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(settle([&] { return sheet->isAncestorOf(QApplication::focusWidget()); }));

    // A toast stays above the sheet.
    QPointer<Toast> t = toast(w.page, QStringLiteral("Above"));
    QCoreApplication::processEvents();
    // The toast is a child of the window, so its geometry is already in the coordinates childAt()
    // expects.
    QWidget* atToast = w.window->childAt(t->geometry().center());
    EXPECT_TRUE(atToast == t || t->isAncestorOf(atToast));
    sheet->finish();
    ASSERT_TRUE(settle([&] { return outcome->done; }));
}

} // namespace
