// Fields with a length limit: what they keep of a character at the limit, of a text beyond it, and what
// their counters read; then every limited field of the app, filled to one below its limit and given an
// emoji.
#include "ui/capped_field.h"

#include "base/async.h"
#include "features/chat/chats.h"
#include "features/focus/focus_start.h"
#include "features/life/life_reword.h"
#include "features/progress/chapter.h"
#include "features/progress/helped.h"
#include "features/tasks/list_task_edit.h"
#include "features/today/evening_review.h"
#include "screens/settings_editors.h"
#include "screens/week_decision_card.h"
#include "screens/workspace_note.h"
#include "ui/overlays.h"
#include "ui/styled_text.h"

#include "support/signed_in.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// One character to the reader but two UTF-16 units in a QString. A limit counted in units would
// cut it in half or refuse it at the last place.
const QString kEmoji = QStringLiteral("😀");

// One key press that brings `text`, as an input method commits an emoji.
void type(QWidget* field, const QString& text)
{
    // The whole text travels in one event, so both units of an emoji arrive together. Typing them
    // as two keys would test something else.
    QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, text, Qt::NoModifier);
}

QString textOf(const QWidget* field)
{
    // Covers both kinds of field through their Qt base classes. The widget has to be one of the
    // two, as the second cast isn't checked.
    if (auto* line = qobject_cast<const QLineEdit*>(field))
        return line->text();
    return qobject_cast<const QPlainTextEdit*>(field)->toPlainText();
}

// Sets the text as a program would, the cursor at its end.
void fill(QWidget* field, const QString& text)
{
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        line->setText(text);
        line->end(false);
        return;
    }
    auto* edit = qobject_cast<QPlainTextEdit*>(field);
    edit->setPlainText(text);
    // setPlainText leaves the cursor at the start, and the next typed character would go there.
    edit->moveCursor(QTextCursor::End);
}

} // namespace

TEST(CappedField, KeepsWholeCharactersWithinTheLimit)
{
    // Each of these is one character made of several code points: three people with two joiners (8
    // units), two regional letters (4) and a hand with a skin tone (4).
    const QString family = QStringLiteral("👨‍👩‍👧");
    const QString flag = QStringLiteral("🇩🇪");
    const QString thumb = QStringLiteral("👍🏽");
    // Both widgets run through the same steps, so the single-line and the multi-line field can't
    // drift apart in how they count.
    struct Kind {
        const char* name;
        std::function<QWidget*(QWidget*)> make;
    };
    const Kind kinds[] = {
        { "line", [](QWidget* parent) { return new CappedLineEdit(5, parent); } },
        { "lines", [](QWidget* parent) { return new CappedTextEdit(5, parent); } },
    };
    for (const Kind& kind : kinds) {
        QWidget window;
        QWidget* field = kind.make(&window);
        // lengthCounter is overloaded on the field's type, so the plain QWidget pointer has to be
        // cast to the right class first.
        StyledText* counter = qobject_cast<CappedLineEdit*>(field)
            ? lengthCounter(qobject_cast<CappedLineEdit*>(field), &window)
            : lengthCounter(qobject_cast<CappedTextEdit*>(field), &window);
        EXPECT_EQ(counter->text(), "0/5") << kind.name;

        fill(field, "abcd");
        type(field, kEmoji);
        // Four letters and the emoji are five characters but six units. The text has to be whole
        // and the counter has to say 5.
        EXPECT_EQ(textOf(field), "abcd" + kEmoji) << kind.name;
        EXPECT_EQ(counter->text(), "5/5") << kind.name;
        // A full field takes nothing more, wherever the cursor is.
        type(field, "x");
        EXPECT_EQ(textOf(field), "abcd" + kEmoji) << kind.name;
        // At the start or in the middle a full field must refuse the new character, not take it
        // and push the last one out.
        if (auto* line = qobject_cast<QLineEdit*>(field))
            line->setCursorPosition(1);
        else
            qobject_cast<QPlainTextEdit*>(field)->moveCursor(QTextCursor::Start);
        type(field, kEmoji);
        EXPECT_EQ(textOf(field), "abcd" + kEmoji) << kind.name;

        // A longer text, set into the full field or an empty one, is cut after the fifth character.
        fill(field, "ab" + family + flag + thumb + "e");
        // Two letters and three compound characters make five, in 18 units; only the "e" is
        // dropped. The field was full before, so the new text replaces the old and isn't measured
        // against the room left.
        EXPECT_EQ(textOf(field), "ab" + family + flag + thumb) << kind.name;
        EXPECT_EQ(counter->text(), "5/5") << kind.name;
        fill(field, "abcdefg");
        EXPECT_EQ(textOf(field), "abcde") << kind.name;
    }
}

class LimitedFieldsTest : public SignedInTest {
protected:
    void SetUp() override
    {
        // The base class goes first, as the fields opened later may need its server and signed-in
        // session.
        SignedInTest::SetUp();
        window.resize(900, 800);
        window.show();
    }
    template <typename T> T* dialogNamed(const char* name)
    {
        T* found = nullptr;
        // A dialog opened by a detached task may not exist yet, so it's looked for until it
        // appears. The assignment inside the condition stores the hit and tests it at once.
        EXPECT_TRUE(waitUntil([&] { return (found = window.findChild<T*>(QString::fromLatin1(name))); })) << name;
        return found;
    }
    // Parent of the dialogs and sheets opened here. As a member of the derived class it's
    // destroyed before the base class's members, and its children go with it.
    QWidget window;
};

// Each field of the app that has a limit keeps an emoji typed into its last place whole, and counts it
// once.
TEST_F(LimitedFieldsTest, EveryLimitedFieldTakesAnEmojiIntoItsLastPlace)
{
    // Registered before any field is opened, since the note asks for its content as soon as it's
    // created.
    server.on("GET", "/api/notes?id=n1")
        .reply(Reply::json(QJsonObject { { "title", "Plan" }, { "markdown", "" }, { "revision", 1 } }));
    struct Field {
        const char* name;
        // Written out here and not read from the widgets, so a limit changed in the app makes this
        // test fail.
        int limit;
        std::function<QWidget*()> open;
        const char* counter = nullptr; // the counter's object name, where the field shows one
    };
    // The fields are made by functions, so each one is built when its turn comes. Rows without a
    // counter name skip the counter check.
    const Field fields[] = {
        { "what helped", 200, [this] { return (new HelpedEditDialog(&window, {}))->field(); }, "helpedCounter" },
        { "chapter reword", 120, [this] { return (new ChapterRewordDialog(&window, {}))->field(); } },
        { "own intention", 120,
            [this] {
                const QJsonObject chapter { { "month", "2025-03" }, { "title", "Spring" },
                    { "proposed", QJsonArray { QJsonObject { { "text", "A" }, { "sphere", "health" } } } } };
                auto* card = new ChapterCard(chapter, new ChapterState("2025-03", &window), {}, &window);
                return card->ownField();
            } },
        { "text setting", 40,
            [this] {
                // The task isn't awaited, because the field has to be found and filled while the
                // dialog is still open.
                detach(editSettingText(&window, "Motto", {}, 40));
                return dialogNamed<ConfirmDialog>("settingTextEditor")->findChild<QLineEdit*>("field");
            },
            "counter" },
        { "note title", 160,
            [this] {
                auto* note = new WorkspaceNote("n1", &window);
                note->show();
                // The note arrives from the server later. Editing begins after it's there, so a
                // late answer can't replace the text that the test has put in.
                EXPECT_TRUE(waitUntil([note] { return note->note().has_value(); }));
                note->_edit();
                return note->findChild<QLineEdit*>("noteTitle");
            } },
        { "focus task", 80,
            [this] { return (new _FocusStartSheet(nullptr, &window))->findChild<QLineEdit*>("focusTaskField"); } },
        { "own week choice", 120, [this] { return (new WeekCustomDialog(&window, {}))->field(); }, "customCounter" },
        { "suggestion reword", 200, [this] { return (new RewordDialog(&window, {}, false))->whatField(); } },
        { "suggestion change", 600, [this] { return (new RewordDialog(&window, {}, false))->changeField(); } },
        { "task text", 300,
            [this] { return (new _TaskEditor(&window, { .title = QStringLiteral("Task") }))->textField(); } },
        { "evening moment", 200, [this] { return (new _EveningSheet(&window, {}))->momentField(); } },
        { "chat name", 60,
            [this] {
                detach(renameChat(&window, "c1", {}));
                return dialogNamed<QWidget>("renameChat")->findChild<QLineEdit*>("name");
            },
            "counter" },
    };
    for (const Field& f : fields) {
        QWidget* field = f.open();
        ASSERT_TRUE(field) << f.name;
        // One below the limit: for 40 this is 39 letters, and the emoji makes 40 characters in 41
        // units. A field that limits units would fail exactly here.
        fill(field, QString(f.limit - 1, u'a'));
        type(field, kEmoji);
        EXPECT_EQ(textOf(field), QString(f.limit - 1, u'a') + kEmoji) << f.name;
        // The field is now full, so a second emoji has to be refused completely, without leaving
        // half of it behind.
        type(field, kEmoji);
        EXPECT_EQ(textOf(field), QString(f.limit - 1, u'a') + kEmoji) << f.name;
        if (f.counter) {
            // Looked up next to the field and not in the whole window. Earlier dialogs may still
            // be children of the window, and two of them call their counter "counter".
            auto* counter = field->parentWidget()->findChild<StyledText*>(QString::fromLatin1(f.counter));
            ASSERT_TRUE(counter) << f.name;
            // arg() replaces both occurrences of %1, so a limit of 40 gives "40/40".
            EXPECT_EQ(counter->text(), QStringLiteral("%1/%1").arg(f.limit)) << f.name;
        }
    }
}
