// The edit flows against the demo service: a plan moved into the demo's working hours meets the
// overlap review, Save anyway saves it and Undo puts it back; a list task added through the editor
// shows in the lists. With DORVO_SHOTS set, the editor and the review are saved there in both themes.
#include "features/tasks/list_task_edit.h"

#include "calendar.h"
#include "l10n/l10n.h"
#include "theme.h"
#include "ui/layout.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"

#include "support/demo_screen.h"

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

using namespace testsupport;

namespace {

// Walks the plan editor and the list task editor through whole edits, with the demo service
// answering. A flow is started as a coroutine and kept in `task`; the test then works the dialogs
// it opened and awaits the task last, since it ends only when the editor is done. `shown` finds
// the dialog that is open at each step. Dialogs and notices live in the fixture's window, so the
// window has to outlast the flow.
class DemoTasksTest : public DemoScreenTest {
protected:
    void SetUp() override
    {
        DemoScreenTest::SetUp();
        Toast::setTimeScale(0.05);
    }
    void TearDown() override
    {
        Toast::setTimeScale(1);
        DemoScreenTest::TearDown();
    }

    // The window is left bare and serves as the host itself. The returned pointer is not the
    // caller's to delete and dies with the next mount or `window.reset()`.
    QWidget* mount(const AppTokens& set)
    {
        applyTheme(buildTheme(set));
        window = std::make_unique<QWidget>();
        window->setAutoFillBackground(true);
        window->resize(1440, 900);
        window->show();
        QCoreApplication::processEvents();
        return window.get();
    }

    // Skips overlays that have finished but still exist as children, so a dialog just closed is
    // not mistaken for the open one. Without a name, any `T` matches; null means none is open.
    template <typename T> T* shown(const QString& name = {}) const
    {
        for (T* found : window->findChildren<T*>(name))
            if (!found->isFinished())
                return found;
        return nullptr;
    }

    void shoot(const QString& name)
    {
        const QByteArray dir = qgetenv("DORVO_SHOTS");
        if (dir.isEmpty())
            return;
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(20);
        }
        window->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(name + QStringLiteral(".png")));
    }

    // The first weekday after today: the demo's working hours hold a plan then.
    static QDate nextWeekday()
    {
        // Starts from tomorrow, so today is never returned. Qt numbers Saturday 6 and Sunday 7:
        // from a Friday the loop passes both and returns Monday, three days on.
        QDate day = QDate::currentDate().addDays(1);
        while (day.dayOfWeek() >= 6)
            day = day.addDays(1);
        return day;
    }
};

TEST_F(DemoTasksTest, MovedPlanMeetsTheReviewAndUndoes)
{
    // Both themes run against the same demo service, so the undo that ends a pass also puts the
    // plan back for the next one.
    for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
        const QString theme = set == &AppTokens::light ? QStringLiteral("light") : QStringLiteral("dark");
        QWidget* host = mount(*set);
        const QJsonObject journal = await(Api::instance().journal(56, false));
        QJsonObject plan;
        // Takes the first block with a non-empty `plan_edit`; once `plan` is filled, the remaining
        // blocks are passed over.
        for (const QJsonValue& day : journal.value("days").toArray())
            for (const QJsonValue& block : day.toObject().value("blocks").toArray())
                if (plan.isEmpty() && !block.toObject().value("plan_edit").toObject().isEmpty())
                    plan = block.toObject();
        ASSERT_FALSE(plan.isEmpty());
        // This is a copy, so the changed times count only after it is put back into `plan`.
        QJsonObject edit = plan.value("plan_edit").toObject();
        // Start and end are in different zones: 14:30 in Moscow is 11:30 UTC and 23:10 in Tokyo is
        // 14:10 UTC, which makes the plan 2 hours 40 minutes long.
        edit["start"] = "14:30";
        edit["end"] = "23:10";
        edit["timezone"] = "Europe/Moscow";
        plan["plan_edit"] = edit;
        plan["source_end_zone"] = "Asia/Tokyo";

        // The coroutine runs at once up to its first wait, so the editor can be looked up right
        // after the call.
        auto task = editPlanTask(host, plan, true);
        _TaskEditor* editor = shown<_TaskEditor>();
        ASSERT_TRUE(editor);
        editor->timePanel()->findChild<QPushButton*>(QStringLiteral("timeSummary"))->click();
        QCoreApplication::processEvents();
        shoot(QStringLiteral("task-editor-") + theme);

        auto picking = editor->pickDate();
        ASSERT_TRUE(shown<ModalOverlay>(QStringLiteral("datePicker")));
        shoot(QStringLiteral("task-date-picker-") + theme);
        shown<ModalOverlay>(QStringLiteral("datePicker"))->finish(nextWeekday());
        // Lets the editor take the picked date before Save reads it.
        await(std::move(picking));
        editor->saveButton()->click();
        // The review depends on the service's answer to the save, so it cannot be expected
        // straight after the click.
        ASSERT_TRUE(waitUntil([this] { return shown<CalendarReviewDialog>() != nullptr; }));
        EXPECT_EQ(shown<CalendarReviewDialog>()->findChildren<StyledText*>(QStringLiteral("overlapTitle")).size(), 1);
        shoot(QStringLiteral("task-review-") + theme);
        shown<CalendarReviewDialog>()->saveAnywayButton()->click();
        EXPECT_TRUE(await(std::move(task)));

        ASSERT_TRUE(waitUntil([this] {
            Toast* notice = currentToast(window.get());
            return notice && notice->textView()->text() == t()->planCalendarSaved();
        }));
        currentToast(window.get())->actionButton()->click();
        ASSERT_TRUE(waitUntil([this] {
            Toast* notice = currentToast(window.get());
            return notice && notice->textView()->text() == t()->workspaceMoveUndone();
        }));
        window.reset();
        // Deletions put off with `deleteLater` are carried out here, so nothing of this pass is
        // left when the next window is made.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(DemoTasksTest, AddedTaskShowsInItsList)
{
    QWidget* host = mount(AppTokens::light);
    auto task = addListTask(host, { { "inbox", "Inbox" }, { "home", "Home" } }, QStringLiteral("home"));
    _TaskEditor* editor = shown<_TaskEditor>();
    ASSERT_TRUE(editor);
    editor->textField()->setPlainText(QStringLiteral("Fix the shelf"));
    editor->saveButton()->click();
    await(std::move(task));
    // Asks past the cache, so the check sees what the service holds now.
    const QJsonObject lists = await(Api::instance().get(QStringLiteral("/api/lists"), { .cached = false }));
    QStringList texts;
    // Only the list with id `home` is read; the task landing in another list would fail the test.
    for (const QJsonValue& list : lists.value("lists").toArray())
        if (list.toObject().value("id") == "home")
            for (const QJsonValue& item : list.toObject().value("items").toArray())
                texts << item.toObject().value("text").toString();
    EXPECT_TRUE(texts.contains("Fix the shelf")) << texts.join(", ").toStdString();
}

} // namespace
