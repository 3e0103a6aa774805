// The conversation view: the header's title and subtitle, where the list sits, the typing indicator,
// the top row, load errors, the to-latest button, the composer's controls and the pending strip.
#include "features/chat/view/conversation_view.h"

#include "api.h"
#include "app/features/chat/view/fake_model.h"
#include "features/chat/view/bubbles.h"
#include "features/chat/view/conversation_list.h"
#include "features/chat/view/view_controls.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "support/temp_dir.h"
#include "ui/controls.h"
#include "ui/layout.h"
#include "ui/states.h"
#include "ui/styled_text.h"

#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <gtest/gtest.h>

using testsupport::waitUntil;

namespace {

// Rows come oldest first, as the model keeps them, with roles alternating from user:
// conversation(3) is user 1000, assistant 1001, user 1002. The list counts the other way, so its
// row 0 shows the last of them.
QList<ChatMessage> conversation(int count)
{
    QList<ChatMessage> rows;
    for (int i = 0; i < count; ++i)
        rows.append(msg(i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"),
            QStringLiteral("Message %1").arg(i), QString::number(1000 + i)));
    return rows;
}

// Every test starts with a shown, undocked view of 600 by 800 on an empty fake model. Tests write
// the model's fields directly, call update(), and then read widgets and geometry.
class View : public ::testing::Test {
protected:
    void SetUp() override { show(); }
    // Api is one shared instance, so an offline mark set by one test would otherwise reach the
    // next.
    void TearDown() override { Api::instance().resetForTesting(); }

    // Docking and hooks are handed over at construction, so a test that changes either must call
    // this again; for a change in the model update() is enough.
    void show(bool docked = false)
    {
        // The old view goes before the new one is built. The assignment alone would build the
        // second view while the first was still attached to the same model.
        view.reset();
        view = std::make_unique<ChatConversationView>(
            ChatConversationView::Args { .model = &model, .docked = docked, .hooks = hooks });
        view->resize(600, 800);
        view->show();
        settle();
    }
    // Pending events run first because they may change the rows; the list is then laid out at
    // once, so row widgets and rectangles can be read right after.
    void settle()
    {
        QCoreApplication::processEvents();
        view->list()->layoutNow();
    }
    // Writing a model field tells the view nothing by itself; notify() does.
    void update()
    {
        model.notify();
        settle();
    }
    // Null both when the row has no widget built and when its widget is of another type, so
    // callers check the result before using it.
    template <typename T> T* row(int index) { return qobject_cast<T*>(view->list()->rowWidget(index)); }

    // Declared before the view: members are destroyed in reverse order, so the view goes while the
    // model it points to still exists.
    FakeModel model;
    ChatViewHooks hooks;
    std::unique_ptr<ChatConversationView> view;
};

// The main chat is named by the general chat text, or by the persona when docked. Another chat
// shows its own title, or the new-chat text when it has none. Docking also swaps the chats and
// voice buttons for the brand glyph.
TEST_F(View, TitleByChatAndDocking)
{
    const auto texts = t();
    struct Case {
        const char* name;
        QString chat;
        QString title;
        bool docked;
        QString expected;
        bool brand;
    };
    const QList<Case> cases {
        { "main", QStringLiteral("main"), QString(), false, texts->actionChat(), false },
        { "main docked", QStringLiteral("main"), QString(), true, Persona::instance().nameIn(QStringLiteral("nom")),
            true },
        { "untitled", QStringLiteral("c7"), QString(), false, texts->chatNewChat(), false },
        { "untitled docked", QStringLiteral("c7"), QString(), true, texts->chatNewChat(), true },
        { "titled", QStringLiteral("c7"), QStringLiteral("Trip to Oslo"), false, QStringLiteral("Trip to Oslo"),
            false },
    };
    for (const Case& c : cases) {
        model.chatId = c.chat;
        model.title = c.title;
        show(c.docked);
        EXPECT_EQ(view->titleText()->text(), c.expected) << c.name;
        EXPECT_EQ(view->brandGlyph()->isVisible(), c.brand) << c.name;
        EXPECT_EQ(view->chatsButton()->isVisible(), !c.docked) << c.name;
        EXPECT_EQ(view->voiceButton()->isVisible(), !c.docked) << c.name;
    }
    // An empty persona name would let the docked main case pass with a blank header.
    EXPECT_FALSE(Persona::instance().nameIn(QStringLiteral("nom")).isEmpty());
}

TEST_F(View, SubtitleThinkingWinsOverOffline)
{
    const auto texts = t();
    EXPECT_FALSE(view->subtitleText()->isVisible());
    // The offline state lives in Api and not in the model, so settle() is enough here and the view
    // has to pick it up without notify().
    Api::instance()._markOffline(QDateTime::currentDateTime());
    settle();
    EXPECT_EQ(view->subtitleText()->text(), texts->chatOffline());
    EXPECT_EQ(view->composer()->placeholderText(), texts->chatHintOffline());
    // The offline mark is still set, so both reasons for a subtitle hold at once and the thinking
    // text has to win.
    model.pending = true;
    update();
    EXPECT_TRUE(view->subtitleText()->isVisible());
    EXPECT_EQ(view->subtitleText()->text(), texts->chatThinking());
}

TEST_F(View, ShortChatSitsAtTheTopLongerOnesFillFromTheBottom)
{
    struct Case {
        int entries;
        bool older;
        bool atTop;
    };
    // Six entries sit at the top and seven at the bottom, which pins the switch between them.
    // Three entries with an older page still to load go to the bottom in spite of being few.
    for (const Case& c : { Case { 6, false, true }, Case { 7, false, false }, Case { 3, true, false } }) {
        model.rows = conversation(c.entries);
        model.olderCursor = c.older ? std::optional<QString>(QStringLiteral("cur")) : std::nullopt;
        update();
        ConversationList* list = view->list();
        const int viewport = list->viewport()->height();
        // Position means something only while the content is shorter than the viewport; a list
        // that overflows would fill it either way.
        ASSERT_LT(list->contentHeight(), viewport) << c.entries;
        const int topmost = list->count() - 1;
        // QRect::bottom() is top + height - 1, so one is added to get the edge: a row at 700 with
        // height 50 has bottom() 749 and ends at 750.
        const int newestBottom = list->rowRect(0).bottom() + 1;
        if (c.atTop) {
            EXPECT_LE(list->rowRect(topmost).top(), 8) << c.entries;
            EXPECT_LT(newestBottom, viewport - 100) << c.entries;
        } else {
            EXPECT_GE(newestBottom, viewport - 8) << c.entries;
            EXPECT_GT(list->rowRect(topmost).top(), 100) << c.entries;
        }
        // Whatever the place, the newest entry is the lowest one.
        EXPECT_GT(list->rowRect(0).top(), list->rowRect(1).top());
    }
}

TEST_F(View, TypingIndicatorIsTheBottomEntryWhileSending)
{
    model.rows = conversation(3);
    model.olderCursor = QStringLiteral("cur");
    update();
    // Three messages and the row for earlier ones. The typing indicator then takes row 0, which
    // moves the newest message, "Message 2", to row 1 and leaves the top row last.
    const int before = view->list()->count();
    model.isSending = true;
    update();
    ConversationList* list = view->list();
    EXPECT_EQ(list->count(), before + 1);
    EXPECT_EQ(view->rowKind(0), ChatConversationView::RowKind::typing);
    ASSERT_NE(row<Typing>(0), nullptr);
    EXPECT_GT(list->rowRect(0).top(), list->rowRect(1).top());
    EXPECT_EQ(view->rowKind(list->count() - 1), ChatConversationView::RowKind::top);
    EXPECT_EQ(view->rowEntry(1)->message.content, QStringLiteral("Message 2"));
}

TEST_F(View, TopRowShowsEarlierOrHiddenOrASpinner)
{
    model.rows = conversation(4);
    model.hidden = true;
    update();
    ConversationList* list = view->list();
    ASSERT_EQ(list->count(), 5);
    QWidget* top = list->rowWidget(4);
    ASSERT_NE(top, nullptr);
    auto* show = top->findChild<KevaPress*>(QStringLiteral("showHidden"));
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->accessibleName(), t()->chatHiddenShow());
    show->click();
    // The click alone has to take the row away: only settle() follows, with no update() to tell
    // the view.
    settle();
    EXPECT_EQ(model.showHiddenCalls, 1);
    EXPECT_EQ(list->count(), 4); // shown: no top row any more

    model.olderCursor = QStringLiteral("cur");
    update();
    ASSERT_EQ(list->count(), 5);
    auto* earlier = list->rowWidget(4)->findChild<TextLink*>(QStringLiteral("earlier"));
    ASSERT_NE(earlier, nullptr);
    earlier->click();
    EXPECT_EQ(model.olderLoads, 1);
    model.isLoadingOlder = true;
    update();
    // The row is looked up again instead of going through the earlier link, as the update may have
    // replaced its widgets.
    EXPECT_NE(list->rowWidget(4)->findChild<QWidget*>(QStringLiteral("olderSpinner")), nullptr);
}

TEST_F(View, LoadErrorBoxOnlyForAnEmptyChat)
{
    model.isLoading = true;
    update();
    EXPECT_TRUE(view->loadingView()->isVisible());
    EXPECT_FALSE(view->list()->isVisible());

    model.isLoading = false;
    // A failed load over messages already there leaves them on screen: no box is made at all, so
    // errorBox() is null and not just hidden.
    model.error = std::make_exception_ptr(ApiError(QStringLiteral("Server is down"), 503));
    model.rows = conversation(2);
    update();
    EXPECT_EQ(view->errorBox(), nullptr);
    EXPECT_TRUE(view->list()->isVisible());
    EXPECT_EQ(view->list()->count(), 2);

    // The error is still set from the step before; taking the rows away is what brings the box up.
    model.rows.clear();
    update();
    ASSERT_NE(view->errorBox(), nullptr);
    EXPECT_TRUE(view->errorBox()->isVisible());
    EXPECT_FALSE(view->list()->isVisible());
    static_cast<ErrorBox*>(view->errorBox())->retryButton()->click();
    // The total is one, so the retry click is the only thing in this test that asked the model to
    // load.
    EXPECT_EQ(model.loads, 1);
}

TEST_F(View, ListReportsItsOffsetAndOlderPagesDoNotMoveIt)
{
    model.rows = conversation(60);
    model.olderCursor = QStringLiteral("cur");
    update();
    ConversationList* list = view->list();
    ASSERT_GT(list->maxOffset(), 600);
    list->setOffset(500);
    // The offset is measured from the newest end, and the view passes both it and its maximum on
    // to the model.
    EXPECT_DOUBLE_EQ(*model.lastOffset, 500);
    EXPECT_DOUBLE_EQ(model.lastMax, list->maxOffset());
    // What is on screen, by its content.
    int shown = -1;
    // Rows are tried from the newest up, so this picks the lowest built row whose top is more than
    // 100 below the viewport's top.
    for (int i = 0; i < list->count() && shown < 0; ++i)
        if (list->rowRect(i).top() > 100 && list->rowWidget(i))
            shown = i;
    ASSERT_GE(shown, 0);
    const QRect before = list->rowWidget(shown)->geometry();
    const QString content = view->rowEntry(shown)->message.content;

    QList<ChatMessage> older;
    for (int i = 0; i < 20; ++i)
        older.append(msg(QStringLiteral("assistant"), QStringLiteral("Older %1").arg(i), QString::number(i)));
    // Older messages go in front, and since rows count from the newest end, the indexes of the
    // rows already there do not change. The same index must therefore hold the same content, at
    // the same place and offset.
    model.rows = older + model.rows;
    update();
    EXPECT_EQ(view->rowEntry(shown)->message.content, content);
    EXPECT_EQ(list->rowWidget(shown)->geometry(), before);
    EXPECT_DOUBLE_EQ(list->offset(), 500);
}

TEST_F(View, ScrollToNewestEasesToTheNewestEnd)
{
    model.rows = conversation(60);
    update();
    view->list()->setOffset(900);
    // With motion reduced the click lands at once, so the offset can be read without waiting. The
    // override is not tied to the view, so it is lifted again straight after.
    AppMotion::setReducedOverride(true);
    view->toLatestButton()->click();
    AppMotion::setReducedOverride(std::nullopt);
    EXPECT_DOUBLE_EQ(view->list()->offset(), 0);
}

TEST_F(View, SendEnabledExactlyWhenItMayAct)
{
    const Attachment file { QStringLiteral("ffffffffffffffffffffffffffffffff.pdf"), QStringLiteral("a.pdf"),
        QStringLiteral("file"), false };
    // The defaults describe an idle composer, so a case names just what differs from it.
    struct Case {
        const char* name;
        QString text;
        bool sending = false;
        bool flushing = false;
        bool attaching = false;
        bool listening = false;
        bool recognizing = false;
        QList<Attachment> atts = {};
        bool enabled = false;
    };
    // Blank text does not count as something to send, while attachments alone do. Listening
    // enables the button even with an empty field; delivering, flushing, attaching and recognizing
    // each disable it although there is text.
    const QList<Case> cases {
        { .name = "text", .text = QStringLiteral("hi"), .enabled = true },
        { .name = "blank", .text = QStringLiteral("  \n "), .enabled = false },
        { .name = "text while delivering", .text = QStringLiteral("hi"), .sending = true, .enabled = false },
        { .name = "text while flushing", .text = QStringLiteral("hi"), .flushing = true, .enabled = false },
        { .name = "only attachments", .text = QString(), .atts = { file }, .enabled = true },
        { .name = "attaching", .text = QStringLiteral("hi"), .attaching = true, .enabled = false },
        { .name = "listening, empty", .text = QString(), .listening = true, .enabled = true },
        { .name = "recognizing", .text = QStringLiteral("hi"), .recognizing = true, .enabled = false },
    };
    for (const Case& c : cases) {
        model.isSending = c.sending;
        model.isFlushing = c.flushing;
        model.isAttaching = c.attaching;
        model.isListening = c.listening;
        model.isRecognizing = c.recognizing;
        model.atts = c.atts;
        update();
        // The text goes in last, with no update() after it, so the button must follow the field
        // itself. In the blank case it is first evaluated with "hi" from the case before and has
        // to go off on this line.
        view->composer()->setPlainText(c.text);
        EXPECT_EQ(view->sendButton()->isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(view->attachButton()->isEnabled(), !c.attaching && !c.listening && !c.recognizing) << c.name;
        // The microphone stays enabled while listening, since the same button stops the dictation.
        EXPECT_EQ(view->micButton()->isEnabled(), !c.recognizing) << c.name;
    }
    // The listening case left the field empty, so this text was written to the model by the last
    // case, even though the send button was disabled.
    EXPECT_EQ(model.text, QStringLiteral("hi"));
}

TEST_F(View, ComposerBorderIsFaintAtRestAndTheFocusLineWhileTheFieldHasFocus)
{
    auto* frame = view->findChild<ComposerFrame*>(QStringLiteral("composerFrame"));
    ASSERT_NE(frame, nullptr);
    // Without animation the border has its final colour when the frame is grabbed. This is set
    // after the ASSERT, so an early return there leaves no override behind.
    AppMotion::setReducedOverride(true);
    struct Case {
        const char* name;
        const AppTokens* set;
        bool focused;
        QColor border;
    };
    const Case cases[] = {
        { "light at rest", &AppTokens::light, false, AppTokens::light.faint },
        { "light focused", &AppTokens::light, true, AppTokens::light.focus },
        { "dark at rest", &AppTokens::dark, false, AppTokens::dark.faint },
        { "dark focused", &AppTokens::dark, true, AppTokens::dark.focus },
    };
    for (const Case& c : cases) {
        TokensOf::install(view.get(), c.set);
        // The event is sent straight to the field, because real focus depends on the window being
        // active, which a test run cannot count on.
        QFocusEvent focus(c.focused ? QEvent::FocusIn : QEvent::FocusOut, Qt::OtherFocusReason);
        QCoreApplication::sendEvent(view->composer(), &focus);
        // The frame's left edge, half way down: the border's own pixel.
        const QImage shot = frame->grab().toImage();
        // rgb() leaves the alpha out, so just the colour channels are compared.
        EXPECT_EQ(shot.pixelColor(0, shot.height() / 2).rgb(), c.border.rgb()) << c.name;
    }
    TokensOf::install(view.get(), nullptr);
    AppMotion::setReducedOverride(std::nullopt);
}

TEST_F(View, EnterSendsShiftEnterBreaksBusyEnterDoesNothing)
{
    view->composer()->setFocus();
    view->composer()->setPlainText(QStringLiteral("hello"));
    QTest::keyClick(view->composer(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(model.sends, 0);
    EXPECT_EQ(view->composer()->toPlainText().count(QLatin1Char('\n')), 1);
    // The main Return key sends here and the keypad's Enter is tried below, so both keys are
    // covered.
    QTest::keyClick(view->composer(), Qt::Key_Return);
    EXPECT_EQ(model.sends, 1);
    model.isSending = true;
    update();
    QTest::keyClick(view->composer(), Qt::Key_Enter);
    EXPECT_EQ(model.sends, 1);
    // The text is still there because the fake model's send does not clear it. One line break
    // means the Enter while busy did not fall through to the field as a new line either.
    EXPECT_EQ(view->composer()->toPlainText().count(QLatin1Char('\n')), 1);
}

TEST_F(View, MessageActionsByRole)
{
    QList<QString> menus;
    hooks.messageMenu = [&](const ChatMessage& m) { menus.append(m.role); };
    // SetUp() already built a view without the hook, so it takes a new one to receive it.
    show();
    ChatMessage failed = msg(QStringLiteral("queued"), QStringLiteral("wait"));
    failed.sendStatus = 500;
    // Oldest first, so on the list the failed message is row 0, the user's is row 1 and the error
    // is row 2.
    model.rows = { msg(QStringLiteral("error"), QStringLiteral("refused")),
        msg(QStringLiteral("user"), QStringLiteral("mine")), failed };
    update();
    auto* queued = row<ChatBubble>(0);
    auto* mine = row<ChatBubble>(1);
    auto* error = row<ChatBubble>(2);
    ASSERT_TRUE(queued && mine && error);
    EXPECT_FALSE(error->hasMenu());
    error->longPress();
    mine->longPress();
    // Both bubbles were long-pressed; a single entry shows that the error one opened nothing.
    EXPECT_EQ(menus, QList<QString> { QStringLiteral("user") });
    ASSERT_NE(queued->retryButton(), nullptr);
    static_cast<QAbstractButton*>(queued->retryButton())->click();
    EXPECT_EQ(model.retries, 1);

    model.isSending = true;
    update();
    // The typing indicator now holds row 0, so the queued message has moved to row 1. While a send
    // is under way it offers no retry, although its failed status is unchanged.
    auto* busy = qobject_cast<ChatBubble*>(view->list()->rowWidget(1));
    ASSERT_NE(busy, nullptr);
    EXPECT_TRUE(busy->message().queued());
    EXPECT_EQ(busy->retryButton(), nullptr);
}

TEST_F(View, FoldedRunOpensIntoItsMessages)
{
    QList<ChatMessage> rows = conversation(2);
    for (int i = 0; i < 3; ++i) {
        ChatMessage r = msg(QStringLiteral("assistant"), QStringLiteral("Reminder %1").arg(i), QString::number(50 + i));
        r.kind = QStringLiteral("reminder");
        rows.append(r);
    }
    model.rows = rows;
    update();
    // Two plain messages and one row for the three reminders; opened, the run gives five rows.
    EXPECT_EQ(view->list()->count(), 3);
    auto* run = row<FoldedRun>(0);
    ASSERT_NE(run, nullptr);
    run->button()->click();
    // A run is remembered as opened by the position of its first message, here "50". The model may
    // learn of it after the click has returned, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return model.opened.contains(QStringLiteral("50")); }));
    settle();
    EXPECT_EQ(view->list()->count(), 5);
}

TEST_F(View, RemovingTheLastPendingAttachmentHidesTheStrip)
{
    model.atts = { { QStringLiteral("ffffffffffffffffffffffffffffffff.pdf"), QStringLiteral("notes.txt"),
        QStringLiteral("file"), false } };
    update();
    ASSERT_TRUE(view->attachmentStrip()->isVisible());
    // With the variable set, a picture of the view is saved to that directory for looking at; the
    // checks do not depend on it.
    if (const QString dir = qEnvironmentVariable("DORVO_SHOT_DIR"); !dir.isEmpty())
        view->grab().save(dir + "/pending-strip.png");
    // The name reads whole on one line of its 64 tile, not broken after a few letters.
    auto* name = view->attachmentStrip()->findChild<StyledText*>();
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("notes.txt"));
    EXPECT_EQ(name->lineCountFor(name->width()), 1);
    auto* remove = view->attachmentStrip()->findChild<RoundButton*>(QStringLiteral("removeAttachment"));
    ASSERT_NE(remove, nullptr);
    // The badge's disc lies over the tile where the two overlap, not under it.
    auto* tile = remove->parentWidget();
    const QImage shot = tile->grab().toImage();
    // A point 8 left of the badge's centre and 1 below it: for a centre of (60, 10) that is (52,
    // 11).
    const QPoint overlap = remove->geometry().center() - QPoint(8, -1);
    // If the point were off the tile, the colour below would say nothing about which of the two
    // lies on top.
    ASSERT_TRUE(tile->findChild<AttachmentTile*>()->geometry().contains(overlap));
    // The grab is in device pixels, so the point is scaled: at a ratio of 2, (52, 11) is read at
    // (104, 22).
    EXPECT_EQ(shot.pixelColor(overlap * shot.devicePixelRatio()).rgb(), tokens(view.get()).inverse.rgb());
    remove->click();
    ASSERT_TRUE(waitUntil([&] { return model.atts.isEmpty(); }));
    settle();
    EXPECT_FALSE(view->attachmentStrip()->isVisible());
}

TEST_F(View, CardsTakeTheirHeightButLeaveTheConversationHalf)
{
    QList<QWidget*> cards;
    // The layout's parent takes ownership of the card, so the list keeps plain pointers, used
    // later just to hide them.
    const auto addCard = [&](int h) {
        auto* card = new QWidget;
        card->setFixedHeight(h);
        view->cardsLayout()->addWidget(card);
        cards.append(card);
        settle();
    };
    // Half is rounded up, so a height of 501 asks for 251 and the conversation never comes out a
    // pixel short.
    const auto areaKeepsHalf = [&] { return view->conversationArea()->height() >= (view->height() + 1) / 2; };

    EXPECT_EQ(view->cardsBox()->height(), 0);
    // One small card: all of it shows, the conversation keeps the rest.
    addCard(100);
    // The box is as high as the card plus one small gap.
    EXPECT_EQ(view->cardsBox()->height(), 100 + AppSpace::sm);
    EXPECT_TRUE(areaKeepsHalf());
    // Three tall ones more: the box stops at what leaves the conversation half, and scrolls.
    for (int i = 0; i < 3; ++i)
        addCard(200);
    EXPECT_TRUE(areaKeepsHalf()) << view->conversationArea()->height();
    // The four cards come to 700 without their gaps, so a lower box must be holding some back, and
    // the scroll bar's range shows they can be reached.
    EXPECT_LT(view->cardsBox()->height(), 700);
    EXPECT_GT(view->cardsBox()->height(), 0);
    EXPECT_GT(view->cardsBox()->verticalScrollBar()->maximum(), 0);
    // A smaller window takes from the cards first.
    view->resize(600, 500);
    settle();
    EXPECT_TRUE(areaKeepsHalf()) << view->conversationArea()->height();
    // A growing composer too.
    view->composer()->setPlainText(QStringLiteral("1\n2\n3\n4\n5"));
    // The field may reach its new height some events later, so both conditions are polled
    // together: it has grown, and the cards have given way for it.
    EXPECT_TRUE(waitUntil([&] { return view->composer()->height() > 100 && areaKeepsHalf(); }))
        << view->conversationArea()->height();
    // No card shown: no box, no gap.
    for (QWidget* card : cards)
        card->hide();
    // The cards are hidden but still in the layout, so the box has to go by what is visible and
    // not by how many widgets it holds.
    settle();
    EXPECT_EQ(view->cardsBox()->height(), 0);
}

TEST_F(View, DictationLineAndHints)
{
    const auto texts = t();
    EXPECT_FALSE(view->dictationLine()->isVisible());
    EXPECT_EQ(view->composer()->placeholderText(), texts->chatHint());
    EXPECT_EQ(view->modelLineText()->text(), texts->chatModelDefault());
    model.isListening = true;
    update();
    EXPECT_TRUE(view->dictationLine()->isVisible());
    EXPECT_EQ(view->dictationLine()->text(), texts->dictationRecording());
    EXPECT_EQ(view->composer()->placeholderText(), texts->chatListening());
    EXPECT_EQ(view->micButton()->toolTip(), texts->dictationStop());
    // Listening and recognizing are separate flags in the fake, so the first is cleared by hand
    // before the second is set.
    model.isListening = false;
    model.isRecognizing = true;
    update();
    EXPECT_EQ(view->dictationLine()->text(), texts->chatRecognizing());
    EXPECT_FALSE(view->micButton()->isEnabled());
}

TEST_F(View, ALongHintGrowsTheEmptyFieldInsteadOfBeingCut)
{
    setTextLanguage(QStringLiteral("de"));
    // Rebuilt after the language change so that the view starts with the German texts.
    show(true);
    Api::instance()._markOffline(QDateTime::currentDateTime());
    view->resize(360, 700);
    update();
    auto* field = view->composer();
    const int line = field->fontMetrics().lineSpacing();
    // The heights below say something about wrapping only if the long offline hint is the one in
    // the field.
    ASSERT_EQ(field->placeholderText(), t()->chatHintOffline());
    EXPECT_GE(field->height(), 2 * line) << "the offline hint wraps to a second line";
    // A short text in place of the hint: back to one line.
    field->setPlainText(QStringLiteral("Hallo"));
    // Any text hides the hint, so the field must then size itself by the text, which is one line
    // here.
    settle();
    EXPECT_LT(field->height(), 2 * line);
    field->clear();
    view->resize(1200, 700);
    settle();
    EXPECT_LT(field->height(), 2 * line) << "wide enough for the hint on one line";
    // The language outlives the fixture and TearDown() does not restore it, so it is set back for
    // the tests that follow.
    setTextLanguage(QStringLiteral("en"));
}

TEST_F(View, LongChatBuildsOnlyWhatIsOnScreen)
{
    model.rows = conversation(3000);
    update();
    // The bound is loose on purpose: it leaves room for rows built beyond the visible ones, yet is
    // far below 3000. Row 0, the newest, is on screen; row 2999, the oldest, has no widget and
    // reads as null.
    EXPECT_LT(view->list()->builtCount(), 80);
    EXPECT_NE(view->list()->rowWidget(0), nullptr);
    EXPECT_EQ(view->list()->rowWidget(2999), nullptr);
}

// In the running app the stack of pages left the list's view with its updates off (Qt's own flag,
// set while a stack switches pages) after the list had them back: every row built then was blank.
// The rows paint whenever the list itself may.
TEST_F(View, RowsBuiltWhileTheViewsUpdatesAreOffStillPaint)
{
    // Sets the flag alone, as a switching stack does; setUpdatesEnabled() would also run Qt's own
    // handling for the child widgets.
    view->list()->viewport()->setAttribute(Qt::WA_UpdatesDisabled);
    model.rows = conversation(6);
    update();
    // Unbuilt rows are skipped in the loop below, so this makes sure there is something for it to
    // check.
    ASSERT_GT(view->list()->builtCount(), 1);
    EXPECT_TRUE(view->list()->viewport()->updatesEnabled());
    for (int i = 0; i < 6; ++i)
        if (QWidget* row = view->list()->rowWidget(i))
            EXPECT_TRUE(row->updatesEnabled()) << i;
}

} // namespace

namespace {
// The view outliving its model draws nothing more and does not crash.
TEST(ViewLifetime, ModelGoneFirst)
{
    // Held by pointer and outside the fixture, whose member order would destroy the view first.
    auto model = std::make_unique<FakeModel>();
    model->rows = conversation(30);
    ChatConversationView view({ .model = model.get() });
    view.resize(500, 600);
    view.show();
    view.list()->layoutNow();
    // From here on the view has no model. The resize, the scroll, the layout and the offline
    // signal are each a moment when it could reach for it.
    model.reset();
    view.resize(400, 500);
    view.list()->setOffset(300);
    view.list()->layoutNow();
    Api::instance()._markOffline(QDateTime::currentDateTime());
    QCoreApplication::processEvents();
    // There is no fixture here to reset the shared Api.
    Api::instance().resetForTesting();
    // The list keeps the rows it had when the model went.
    EXPECT_EQ(view.list()->count(), 30);
}
} // namespace

namespace {
TEST_F(View, ReplyWhileAwayKeepsTheShownRowsStill)
{
    model.rows = conversation(60);
    update();
    ConversationList* list = view->list();
    list->setOffset(700);
    int shown = -1;
    for (int i = 0; i < list->count() && shown < 0; ++i)
        if (list->rowRect(i).top() > 100 && list->rowWidget(i))
            shown = i;
    ASSERT_GE(shown, 0);
    const QString content = view->rowEntry(shown)->message.content;
    // The rectangle is compared and not the offset, because the offset has to grow by whatever is
    // added below for the row to stay in place.
    const QRect before = list->rowRect(shown);

    model.rows.append(
        msg(QStringLiteral("assistant"), QStringLiteral("A new reply\nwith two lines"), QStringLiteral("9999")));
    // A pending answer brings up the typing indicator just as sending does, so two rows arrive
    // below the shown one: row 12 would become row 14.
    model.pending = true;
    update();
    const int now = shown + 2; // the reply and the typing indicator came below it
    ASSERT_EQ(view->rowEntry(now)->message.content, content);
    EXPECT_EQ(list->rowRect(now), before);

    // At the newest end the list follows: the reply is on screen.
    list->setOffset(0);
    model.rows.append(msg(QStringLiteral("assistant"), QStringLiteral("Another"), QStringLiteral("10000")));
    update();
    EXPECT_DOUBLE_EQ(list->offset(), 0);
    // The typing indicator is still row 0, so the new reply is row 1; the 60 leaves room for the
    // indicator beneath it.
    EXPECT_GE(list->rowRect(1).bottom(), list->viewport()->height() - 60);
}
} // namespace
