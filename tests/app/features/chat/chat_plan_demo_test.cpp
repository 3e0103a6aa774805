// A plan receipt against the demo service: asking the assistant to move the gym shows one under the
// reply, in both themes, and Undo puts the gym back. Set DORVO_SHOT_DIR to keep the pictures.
#include "features/chat/chat.h"
#include "features/chat/chat_state.h"
#include "features/chat/view/conversation_view.h"
#include "features/chat/view/plan_receipt.h"
#include "l10n/l10n.h"
#include "prefs.h"
#include "theme.h"
#include "ui/layout.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"

#include "app/features/chat/demo_chat.h"
#include "support/demo_signed_in.h"

#include <QtCore/QJsonArray>
#include <QtTest/QTest>
#include <QtWidgets/QVBoxLayout>

using namespace testsupport;

namespace {

class DemoPlanReceiptTest : public DemoChatTest {
protected:
    // The gym's start in today's demo plan.
    QString gymStart()
    {
        const QJsonObject reply = await(Api::instance().journal(1, false));
        for (const QJsonValue& b : reply.value("days").toArray().first().toObject().value("blocks").toArray())
            if (b.toObject().value("title") == "Gym")
                return b.toObject().value("start").toString();
        return {};
    }
};

TEST_F(DemoPlanReceiptTest, MovingTheGymShowsAReceiptAndUndoPutsItBack)
{
    const QString usual = gymStart();
    ASSERT_FALSE(usual.isEmpty());
    QWidget window;
    auto* chat = mountWideChat(window);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(waitUntil([&] { return !chat->view()->loadingView()->isVisible(); }));

    chat->prefill("Could you move the gym later today?");
    await(chat->state()->send());
    PlanReceipt* receipt = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        receipt = window.findChild<PlanReceipt*>();
        return receipt && receipt->isVisible();
    }));
    EXPECT_EQ(receipt->titleText()->text(), "Gym");
    const QString moved = gymStart();
    EXPECT_EQ(receipt->timeLine()->text(), usual + QString::fromUtf8(" → ") + moved);

    const QString dir = qEnvironmentVariable("DORVO_SHOT_DIR");
    for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
        applyTheme(buildTheme(*set));
        waitUntil([] { return false; }, 300);
        const QImage shot = window.grab().toImage();
        const QRect at(receipt->mapTo(&window, QPoint(0, 0)), receipt->size());
        // The receipt's own fill is the page background, framed by the line colour.
        EXPECT_EQ(shot.pixelColor(at.center().x(), at.top() + 3), set->background);
        if (!dir.isEmpty())
            shot.save(dir + "/chat-plan-receipt-" + (set == &AppTokens::light ? "light" : "dark") + ".png");
    }
    applyTheme(buildTheme(AppTokens::light));

    ASSERT_TRUE(receipt->undoButton());
    QTest::mouseClick(receipt->undoButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        const ChatMessage& reply = chat->state()->messages().last();
        return !reply.planChange && !reply.undoingPlan;
    }));
    QCoreApplication::processEvents();
    for (PlanReceipt* left : window.findChildren<PlanReceipt*>())
        EXPECT_FALSE(left->isVisible());
    EXPECT_EQ(gymStart(), usual);
}

} // namespace
