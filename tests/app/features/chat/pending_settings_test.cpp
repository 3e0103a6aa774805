// The setting changes the assistant proposed: cards that follow the settings document, one answer at
// a time, and what each answer's reply leaves on screen.
#include "features/chat/pending_settings.h"

#include "l10n/l10n.h"
#include "prefs.h"
#include "ui/overlays.h"
#include "ui/sliced_column.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include "support/signed_in.h"

#include <QtCore/QJsonArray>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

using namespace testsupport;

namespace {

// An undefined warning leaves the key out, while a JSON null is written as null, so tests can send
// both forms.
QJsonObject proposal(const QString& id, const QString& text, const QJsonValue& warning = QJsonValue::Undefined)
{
    QJsonObject p { { "id", id }, { "text", text } };
    if (!warning.isUndefined())
        p.insert("warning", warning);
    return p;
}

// Builds the settings document in the shape the server sends. An undefined pending or an empty
// result leaves its key out.
QJsonObject document(const QJsonValue& pending, const QString& result = {})
{
    QJsonObject doc { { "current", QJsonObject {} } };
    if (!pending.isUndefined())
        doc.insert("pending", pending);
    if (!result.isEmpty())
        doc.insert("result", result);
    return doc;
}

// Tests put a settings document into AppPrefs, the view turns its pending list into cards, and a
// click on a card posts the answer to the fake server, whose reply is again such a document. Cards
// are added and removed through the event loop, so settle() belongs between a change and a look at
// the cards.
class PendingSettingsTest : public SignedInTest {
protected:
    void SetUp() override
    {
        SignedInTest::SetUp();
        setTextLanguage(QStringLiteral("en"));
        AppPrefs::instance().resetForTesting();
        // Toasts run at a twentieth of their usual time, so tests can wait for them to come and
        // go.
        Toast::setTimeScale(0.05);
        window.resize(700, 600);
        auto* column = new QVBoxLayout(&window);
        view = new PendingSettings;
        column->addWidget(view);
        column->addStretch(1);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        // Answers every request still on hold, so none is left waiting when the base class shuts
        // down.
        while (server.release(Reply::json(document(QJsonArray {})))) { }
        // Goes before the reset below, so the view doesn't react to the settings being cleared. A
        // test may have deleted it already; the QPointer is null then, and deleting null does
        // nothing.
        delete view;
        Toast::setTimeScale(1);
        AppPrefs::instance().resetForTesting();
        setTextLanguage(QStringLiteral("ru"));
        SignedInTest::TearDown();
    }

    QList<GlassCard*> cards() const
    {
        QList<GlassCard*> shown;
        // isVisibleTo() asks about the card relative to the view, so the answer holds even if the
        // view itself is not on screen. Cards already hidden are left out.
        for (GlassCard* card : view->findChildren<GlassCard*>("pendingCard"))
            if (card->isVisibleTo(view))
                shown << card;
        return shown;
    }
    QString toastText() const
    {
        // The const_cast is needed because currentToast() takes a plain pointer. With no toast up,
        // the text is empty.
        Toast* toast = currentToast(const_cast<QWidget*>(&window));
        return toast ? toast->textView()->text() : QString();
    }
    // Shows what was added and deletes what was let go of.
    static void settle()
    {
        QCoreApplication::processEvents();
        // processEvents() called outside a running event loop leaves deleteLater() requests
        // waiting, so they are sent explicitly. Without this, old cards could still be found.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static QPushButton* answerButton(GlassCard* card, bool yes)
    {
        return card->findChild<QPushButton*>(yes ? "pendingYes" : "pendingNo");
    }

    QWidget window;
    QPointer<PendingSettings> view;
};

TEST_F(PendingSettingsTest, CardsFollowTheDocument)
{
    struct Case {
        const char* name;
        QJsonValue pending;
        QStringList texts;
        QStringList warnings;
    };
    // Missing, empty and malformed lists must all look the same: no cards. In the last case the
    // markup has to come through as plain characters, and a null warning counts as none.
    const Case cases[] = {
        { "no pending", QJsonValue::Undefined, {}, {} },
        { "empty", QJsonArray {}, {}, {} },
        { "not a list", "p-1", {}, {} },
        { "two, one warned",
            QJsonArray { proposal("p-1", "Read replies aloud: on", "Also in the office"),
                proposal("p-2", "<b>Model</b>: smart", QJsonValue::Null) },
            { "Read replies aloud: on", "<b>Model</b>: smart" }, { "Also in the office" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppPrefs::instance().setState(document(c.pending));
        settle();
        // Without proposals the whole view hides, not just its cards.
        EXPECT_EQ(view->isVisible(), !c.texts.isEmpty());
        QStringList texts;
        QStringList warnings;
        for (GlassCard* card : cards()) {
            texts << card->findChild<StyledText*>("pendingText")->text();
            // A proposal without a warning has no such label at all, rather than an empty one.
            if (auto* warning = card->findChild<StyledText*>("pendingWarning")) {
                warnings << warning->text();
                EXPECT_EQ(warning->color(), tokens(warning).amber);
            }
        }
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(warnings, c.warnings);
    }
}

// Every proposal gets its card in the server's order, built a slice at a time, and the last one can
// be answered like the first.
TEST_F(PendingSettingsTest, EveryProposalInOrderBuiltInSlices)
{
    QJsonArray many;
    QStringList all;
    for (int i = 0; i < 60; ++i) {
        many.append(proposal(QStringLiteral("p-%1").arg(i), QStringLiteral("Change %1").arg(i)));
        all << QStringLiteral("Change %1").arg(i);
    }
    AppPrefs::instance().setState(document(many));
    auto* column = view->findChild<SlicedColumn*>();
    ASSERT_TRUE(column);
    // Has to come before anything that runs the event loop, since the remaining rows are built
    // there.
    EXPECT_LE(column->built(), SlicedColumn::kFirstRows) << "the first slice only, before the event loop turns";
    ASSERT_TRUE(waitUntil([column] { return column->isFilled(); }));
    settle();
    QStringList texts;
    for (GlassCard* card : cards())
        texts << card->findChild<StyledText*>("pendingText")->text();
    EXPECT_EQ(texts, all);
    EXPECT_FALSE(view->findChild<StyledText*>("pendingMore"));

    // A document that leaves the proposals as they were builds nothing again.
    GlassCard* first = cards().value(0);
    AppPrefs::instance().setState(document(many));
    settle();
    // The same pointer means the card was kept. Rebuilding it would replace the widget the user
    // may be about to press.
    EXPECT_EQ(cards().value(0), first);

    // The reply keeps only the first proposal, so the 60 cards drop to one.
    server.on("POST", "/api/settings/confirm").reply(Reply::json(document(QJsonArray { many.at(0) }, "Done")));
    // click() needs no mouse position, so it works even for a card far below the 600 px window.
    answerButton(cards().last(), true)->click();
    ASSERT_TRUE(waitUntil([&] { return cards().size() == 1; }));
    // Ids run from p-0 to p-59, so the last card must send p-59.
    EXPECT_EQ(
        server.requests("/api/settings/confirm").last().json(), (QJsonObject { { "id", "p-59" }, { "yes", true } }));
}

TEST_F(PendingSettingsTest, OneAnswerAtATimeAndTheReplyDecides)
{
    const QJsonArray two { proposal("p-1", "Voice on"), proposal("p-2", "Model smart") };
    AppPrefs::instance().setState(document(two));
    struct Case {
        const char* name;
        bool yes;
        Reply reply;
        QString toast;
        int left;
    };
    // The order matters: the first two replies leave both proposals in place for the next case,
    // and only the last takes one away.
    const Case cases[] = {
        { "refused", true, Reply::json(QJsonObject { { "error", "nope" } }, 500),
            t()->chatFailed(t()->serverError(500)), 2 },
        { "still listed", false, Reply::json(document(two, "Not yet")), "Not yet", 2 },
        { "taken", true, Reply::json(document(QJsonArray { two.at(1) }, "Done")), "Done", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Holding the reply keeps the request open, so the cards can be inspected while an answer
        // is under way.
        server.on("POST", "/api/settings/confirm").reply(Reply::hold());
        settle();
        ASSERT_EQ(cards().size(), 2);
        QTest::mouseClick(answerButton(cards().first(), c.yes), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
        settle();
        // Both buttons on both cards are off, not just those of the card that was clicked.
        for (GlassCard* card : cards())
            for (bool yes : { false, true })
                EXPECT_FALSE(answerButton(card, yes)->isEnabled());
        EXPECT_EQ(server.requests("/api/settings/confirm").last().json(),
            (QJsonObject { { "id", "p-1" }, { "yes", c.yes } }));
        server.release(c.reply);
        ASSERT_TRUE(waitUntil([&] { return !view->answering(); }));
        settle();
        // A failed request leaves both cards as they were; otherwise the document in the reply
        // decides, so an answer alone doesn't remove a card.
        EXPECT_EQ(cards().size(), c.left);
        for (GlassCard* card : cards())
            EXPECT_TRUE(answerButton(card, true)->isEnabled());
        EXPECT_TRUE(waitUntil([&] { return toastText() == c.toast; })) << toastText().toStdString();
        // Lets this toast go before the next case reads one. The result is not checked, as this is
        // only a pause of at most a second.
        waitUntil([&] { return toastText().isEmpty(); }, 1000);
    }
}

TEST_F(PendingSettingsTest, ANewLanguageRewordsTheQuestionAndTheAnswers)
{
    AppPrefs::instance().setState(document(QJsonArray { proposal("p-1", "Voice on", "Also in the office") }));
    settle();
    ASSERT_EQ(cards().size(), 1);
    setTextLanguage(QStringLiteral("de"));
    QEvent change(QEvent::LanguageChange);
    // Qt widgets pass a language change on to their children, so sending it to the window reaches
    // the view. The language is switched first, so the new words are there when the view asks for
    // them.
    QCoreApplication::sendEvent(&window, &change);
    settle();
    const auto de = lookupAppLocalizations(u"de");
    ASSERT_EQ(cards().size(), 1);
    GlassCard* card = cards().first();
    QStringList words;
    // Gathers all the card's texts, because the question is looked for by its wording and not by
    // an object name.
    for (StyledText* text : card->findChildren<StyledText*>())
        words << text->text();
    EXPECT_TRUE(words.contains(de->chatSettingConfirm())) << words.join(" | ").toStdString();
    EXPECT_EQ(answerButton(card, true)->text(), de->settingsModeOn());
    EXPECT_EQ(answerButton(card, false)->text(), de->settingsModeOff());
    // The proposal's words are the server's and stay.
    EXPECT_EQ(card->findChild<StyledText*>("pendingText")->text(), "Voice on");
    EXPECT_EQ(card->findChild<StyledText*>("pendingWarning")->text(), "Also in the office");
}

TEST_F(PendingSettingsTest, GoneMidAnswerIsLeftAlone)
{
    AppPrefs::instance().setState(document(QJsonArray { proposal("p-1", "Voice on") }));
    server.on("POST", "/api/settings/confirm").reply(Reply::hold());
    settle();
    ASSERT_EQ(cards().size(), 1);
    QTest::mouseClick(answerButton(cards().first(), true), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
    // The view goes while its request is still open, so the reply arrives with no cards or buttons
    // left to update.
    delete view;
    server.release(Reply::json(document(QJsonArray {}, "Done")));
    // The condition never holds, so this simply runs the event loop for 100 ms to let the reply
    // come in.
    waitUntil([] { return false; }, 100);
    // The list started with one proposal, so zero shows that the reply still reached the settings
    // without the view.
    EXPECT_EQ(AppPrefs::instance().state()->value("pending").toArray().size(), 0);
}

} // namespace
