// The plan receipt under a reply: what it says, what screen readers hear, and which buttons it offers.
#include "features/chat/view/plan_receipt.h"

#include "features/journal/plan_change.h"
#include "l10n/l10n.h"
#include "ui/layout.h"
#include "ui/styled_text.h"

#include <QtCore/QJsonObject>
#include <QtTest/QTest>
#include <gtest/gtest.h>

// Declared outside the anonymous namespace, so the name has external linkage and is the same type
// to other files.
struct PlanChangeTestAccess {
    static PlanChange make(QJsonObject before, QJsonObject after) { return PlanChange(before, after); }
};

namespace {

// The start is written twice, at the top level and inside plan_edit, so both places agree in each
// block made here.
QJsonObject block(const QString& title, const QString& start, const QString& key)
{
    return QJsonObject { { "title", title }, { "start", start },
        { "plan_edit", QJsonObject { { "item_key", key }, { "start", start } } } };
}

class PlanReceiptTest : public ::testing::Test {
protected:
    void SetUp() override { setTextLanguage(QStringLiteral("en")); }
    // The language is global to the process; putting Russian back keeps English from leaking into
    // later tests.
    void TearDown() override { setTextLanguage(QStringLiteral("ru")); }
};

TEST_F(PlanReceiptTest, SaysTheMoveAndOffersItsActions)
{
    // Title and markup are the same on both sides; only the start and the item key differ, so the
    // time line has just the move to tell.
    auto change = std::make_shared<PlanChange>(
        PlanChangeTestAccess::make(block("<b>Gym</b>", "10:00", "k1"), block("<b>Gym</b>", "11:30", "k2")));
    int opened = 0;
    int undone = 0;
    PlanReceipt receipt({ .change = change, .onOpen = [&] { ++opened; }, .onUndo = [&] { ++undone; } });
    EXPECT_EQ(receipt.titleText()->text(), "<b>Gym</b>"); // plain text, never markup
    EXPECT_EQ(receipt.timeLine()->text(), QString::fromUtf8("10:00 → 11:30"));
    EXPECT_EQ(receipt.timeLine()->accessibleName(), t()->workspacePlanUpdated() + QString::fromUtf8(". 10:00 → 11:30"));
    EXPECT_EQ(receipt.openButton()->text(), t()->workspaceShowPlan());
    ASSERT_TRUE(receipt.undoButton());
    EXPECT_EQ(receipt.undoButton()->text(), t()->taskUndo());
    // The receipt needs its real size before it is shown: the simulated clicks go to the middle of
    // each button.
    receipt.resize(400, receipt.heightForWidth(400));
    receipt.show();
    QTest::mouseClick(receipt.openButton(), Qt::LeftButton);
    QTest::mouseClick(receipt.undoButton(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(undone, 1);

    // Without onUndo a change that could be undone keeps its button, but disabled.
    PlanReceipt undoing({ .change = change, .onOpen = [] {} });
    ASSERT_TRUE(undoing.undoButton());
    EXPECT_FALSE(undoing.undoButton()->isEnabled());

    // Here the handler is given, and it is the start_at in the later block that takes the button
    // away altogether.
    QJsonObject pinned = block("Gym", "11:30", "k2");
    pinned.insert("start_at", "2026-05-04T09:30:00Z");
    auto fixed = std::make_shared<PlanChange>(PlanChangeTestAccess::make(block("Gym", "10:00", "k1"), pinned));
    PlanReceipt noUndo({ .change = fixed, .onOpen = [] {}, .onUndo = [] {} });
    EXPECT_FALSE(noUndo.undoButton());
}

} // namespace
