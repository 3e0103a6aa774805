// An outbox file that no longer reads as a whole: the chat screen delivers the messages that still
// read, in order, tells the user once how many were lost and where the old file is, and keeps it.
#include "app/features/chat/chat_play.h"

#include "features/chat/chat.h"
#include "l10n/l10n.h"
#include "ui/overlays.h"
#include "ui/page_navigator.h"
#include "ui/styled_text.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QVBoxLayout>

using namespace chattest;

namespace {

class OutboxRescueTest : public ChatTestBase {
protected:
    void SetUp() override
    {
        ChatTestBase::SetUp();
        setTextLanguage(QStringLiteral("en"));
    }
    void TearDown() override
    {
        window.reset();
        ChatTestBase::TearDown();
    }

    // The chat screen in a window of its own, as the shell shows it.
    void open()
    {
        window = std::make_unique<QWidget>();
        window->resize(700, 800);
        auto* first = new QWidget;
        auto* column = new QVBoxLayout(first);
        column->addWidget(new ChatScreen({ .inShell = true }, first));
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(new PageNavigator(first, window.get()));
        window->show();
    }

    QStringList notices() const
    {
        QStringList texts;
        for (const Toast* shown : window->findChildren<Toast*>())
            texts << shown->textView()->text();
        return texts;
    }

    std::unique_ptr<QWidget> window;
};

TEST_F(OutboxRescueTest, OneBrokenEntryLosesOnlyItself)
{
    // The middle entry holds an attachment that is no object: the whole file no longer reads.
    const QByteArray broken = R"([{"text":"one","cid":"c1"},{"text":"lost","att":[7]},{"text":"two","cid":"c2"}])";
    const QString path = await(Outbox::filePath());
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(broken);
    file.close();

    open();
    ASSERT_TRUE(waitUntil([this] { return play.takenTexts.size() == 2 && Outbox::instance().size() == 0; }, 5000));
    EXPECT_EQ(play.takenTexts, (QStringList { "one", "two" }));

    // The old file is kept aside, whole, and the user hears of it once.
    const QStringList aside
        = QDir(QFileInfo(path).path()).entryList({ QStringLiteral("outbox.json.bad-*") }, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QFileInfo(path).path() + '/' + aside[0]);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), broken);
    const QString told = t()->chatOutboxUnreadable(1, kept.fileName());
    ASSERT_TRUE(waitUntil([&] { return notices().contains(told); }));
    EXPECT_EQ(notices().count(told), 1);

    // A second screen later in the run says nothing again.
    open();
    waitUntil([] { return false; }, 100);
    EXPECT_FALSE(notices().contains(told));
}

} // namespace
