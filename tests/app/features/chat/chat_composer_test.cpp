// The composer's attachments: picked files and clipboard images become pending attachments within
// the limits, with a notice for each refusal; the attach sheet and the paste entry lead there.
#include "app/features/chat/chat_play.h"

#include "chat_voice.h"
#include "features/chat/chat.h"
#include "features/chat/view/conversation_view.h"
#include "l10n/l10n.h"
#include "prefs.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/page_navigator.h"
#include "ui/styled_text.h"

#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>
#include <qcoro/qcorosignal.h>

using namespace chattest;

namespace {

// Holds a coroutine at a chosen point: the coroutine awaits open(), and the test emits it when the
// moment has come. As the class is declared in a .cpp file with Q_OBJECT, the .moc include at the
// end of the file is required.
class Gate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void open();
};

// A full chat screen inside a navigator page, with the file picker and the clipboard replaced by
// functions the tests supply. Attachments are read back from the screen's state and refusals from
// the toasts on the window.
class ComposerTest : public ChatTestBase {
protected:
    void SetUp() override
    {
        ChatTestBase::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(700, 800);
        auto* first = new QWidget;
        auto* column = new QVBoxLayout(first);
        screen = new ChatScreen({ .inShell = false }, first);
        column->addWidget(screen);
        auto* navigator = new PageNavigator(first, window.get());
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(navigator);
        window->show();
        // Picked files live under the fixture's temporary home, so they go away with it.
        files = home.path() + QStringLiteral("/picked");
        QDir().mkpath(files);
    }
    void TearDown() override
    {
        // Both hooks are static and may refer to locals of a finished test, so they are cleared
        // before anything else is torn down.
        ChatScreen::setFilePicker({});
        ChatScreen::setClipboardReader({});
        window.reset();
        ChatTestBase::TearDown();
    }

    QString file(const QString& name, qint64 size = 100)
    {
        const QString path = files + '/' + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A sparse file: large sizes cost nothing.
        EXPECT_TRUE(f.resize(size));
        // Small files get real bytes written over the zeros from the start, so their size stays
        // the same; larger ones stay sparse, since only their size matters.
        if (size > 0 && size < 1000)
            f.write(QByteArray(size, 'x'));
        return path;
    }

    static ClipboardImage image(const QString& name, const QByteArray& bytes)
    {
        // The loader holds its own copy of the bytes, so the image does not depend on the caller's
        // array.
        return { name, bytes.size(), [bytes]() -> QCoro::Task<QByteArray> { co_return bytes; } };
    }

    // Every notice shown or waiting, oldest first.
    QStringList notices() const
    {
        QStringList texts;
        for (const Toast* shown : window->findChildren<Toast*>())
            texts << shown->textView()->text();
        return texts;
    }

    QStringList pendingNames() const
    {
        QStringList names;
        for (const Attachment& a : screen->state()->attachments())
            names << a.name;
        return names;
    }

    void pend(int n)
    {
        // Replaces whatever was pending, so afterwards there are exactly n attachments.
        QList<Attachment> list;
        for (int i = 0; i < n; ++i)
            list << stored(QStringLiteral("%1.pdf").arg(_hex()));
        screen->state()->setAttachments(list);
    }

    AppSheet* sheet() const
    {
        AppSheet* found = nullptr;
        // A sheet that is already closing can still be found for a while, so this waits for one
        // that is not finished. After a timeout the result may be null, which is why callers check
        // it before the first use.
        waitUntil([&] {
            found = window->findChild<AppSheet*>();
            return found && !found->isFinished();
        });
        return found;
    }

    std::unique_ptr<QWidget> window;
    ChatScreen* screen = nullptr;
    QString files;
};

TEST_F(ComposerTest, BatchesKeepWithinTheLimitsAndSayWhy)
{
    const auto texts = t();
    struct Case {
        const char* what;
        int pending;
        QStringList names; // "name:size"
        QStringList added;
        QStringList notices;
    };
    // The limits are five attachments and 20 MiB a file. Three pending leave room for two of the
    // seven, and the other five share a single notice. 20971520 is 20 × 1024 × 1024 and just
    // passes, while 25000000 is over. Unsupported files get a notice each, so the program and the
    // empty file give two.
    const QList<Case> cases {
        { "seven files onto three", 3, { "a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf", "f.pdf", "g.pdf" },
            { "a.pdf", "b.pdf" }, { texts->chatAttachLimit(5) } },
        { "a file over 20 MB is skipped", 0, { "big.pdf:25000000", "small.pdf" }, { "small.pdf" },
            { texts->chatAttachTooBig(20) } },
        { "exactly 20 MiB still goes", 0, { "edge.png:20971520" }, { "edge.png" }, {} },
        { "unknown type and empty file", 0, { "tool.exe", "empty.txt:0", "notes.md" }, { "notes.md" },
            { texts->chatAttachUnsupported(), texts->chatAttachUnsupported() } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Toasts from the previous row would otherwise count among this row's notices.
        for (Toast* old : window->findChildren<Toast*>())
            delete old;
        pend(c.pending);
        // The placeholders come first in the list, so skipping this many names leaves just what
        // the batch added.
        const int before = int(screen->state()->attachments().size());
        QStringList paths;
        for (const QString& entry : c.names) {
            const QString name = entry.section(':', 0, 0);
            // "big.pdf:25000000" gives the name big.pdf and that size; an entry without a colon
            // becomes a file of 100 bytes.
            const qint64 size = entry.contains(':') ? entry.section(':', 1).toLongLong() : 100;
            paths << file(name, size);
        }
        await(screen->_addAttachments(paths, QStringLiteral("main")));
        EXPECT_EQ(pendingNames().mid(before), c.added);
        EXPECT_EQ(notices(), c.notices);
        // The busy flag must be down again even after refusals, or the next batch would be
        // ignored.
        EXPECT_FALSE(screen->state()->attaching());
    }
}

TEST_F(ComposerTest, ClipboardPasteAddsTheImageOrSaysTheClipboardIsEmpty)
{
    const auto texts = t();
    enum class Clip { image, empty, broken };
    struct Case {
        const char* what;
        Clip clip;
        bool quiet;
        QStringList added;
        QStringList notices;
    };
    // The quiet flag stands for Ctrl+V, where an empty clipboard is no news; from the menu the
    // user asked for a picture and is told. A failing host counts as an empty clipboard in both
    // cases.
    const QList<Case> cases {
        { "an image", Clip::image, true, { "clip.png" }, {} },
        { "nothing, from the menu", Clip::empty, false, {}, { texts->chatClipboardEmpty() } },
        { "nothing, from Ctrl+V", Clip::empty, true, {}, {} },
        { "the host fails", Clip::broken, false, {}, { texts->chatClipboardEmpty() } },
        { "the host fails under Ctrl+V", Clip::broken, true, {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (Toast* old : window->findChildren<Toast*>())
            delete old;
        screen->state()->setAttachments({});
        // Copied so that the reader holds a plain value: the hook stays installed beyond this row.
        const Clip clip = c.clip;
        ChatScreen::setClipboardReader([clip]() -> QCoro::Task<QList<ClipboardImage>> {
            // The co_return below makes this lambda a coroutine, so the exception reaches whoever
            // awaits the task and not the code that merely calls the reader.
            if (clip == Clip::broken)
                throw std::runtime_error("no host");
            QList<ClipboardImage> images;
            if (clip == Clip::image)
                images << image(QStringLiteral("clip.png"), QByteArray(64, 'p'));
            co_return images;
        });
        await(screen->_pastePhoto(c.quiet));
        EXPECT_EQ(pendingNames(), c.added);
        EXPECT_EQ(notices(), c.notices);
    }
}

TEST_F(ComposerTest, SwitchingChatsStopsTheBatchButKeepsWhatWasAdded)
{
    Gate gate;
    // The first image loads at once, the second waits for the gate and the third is ready behind
    // it, so the batch can be stopped exactly between one and two.
    const QList<ClipboardImage> images { image(QStringLiteral("one.png"), QByteArray(10, '1')),
        { QStringLiteral("two.png"), 10,
            [&gate]() -> QCoro::Task<QByteArray> {
                co_await qCoro(&gate, &Gate::open);
                co_return QByteArray(10, '2');
            } },
        image(QStringLiteral("three.png"), QByteArray(10, '3')) };
    auto batch = screen->_addClipboardImages(images, QStringLiteral("main"));
    ASSERT_TRUE(waitUntil([&] { return pendingNames() == QStringList { "one.png" }; }));
    EXPECT_TRUE(screen->state()->attaching());
    // A second batch meanwhile does nothing.
    await(screen->_addAttachments({ file("x.pdf") }, QStringLiteral("main")));
    EXPECT_EQ(pendingNames(), QStringList { "one.png" });

    // The chat being switched to needs a history on the server, even an empty one.
    play.histories["trip"] = QJsonArray {};
    // Not awaited yet: the state changes its current chat at once and loads the history
    // afterwards. The next line relies on this, as the batch has to wake up in another chat.
    auto switching = screen->state()->switchChat(QStringLiteral("trip"), QStringLiteral("Trip"));
    ASSERT_EQ(screen->state()->chat(), QStringLiteral("trip"));
    Q_EMIT gate.open();
    await(std::move(batch));
    await(std::move(switching));
    // The picture added before the switch stays; the second, though loaded, and the third are
    // dropped.
    EXPECT_EQ(pendingNames(), QStringList { "one.png" });
    EXPECT_FALSE(screen->state()->attaching());
}

TEST_F(ComposerTest, ClosingTheScreenMidBatchIsHarmless)
{
    Gate gate;
    const QList<ClipboardImage> images { { QStringLiteral("late.png"), 10, [&gate]() -> QCoro::Task<QByteArray> {
                                              co_await qCoro(&gate, &Gate::open);
                                              co_return QByteArray(10, 'l');
                                          } } };
    auto batch = screen->_addClipboardImages(images, QStringLiteral("main"));
    // Makes sure that the batch is under way, waiting at the gate, when the screen goes.
    ASSERT_TRUE(waitUntil([this] { return screen->state()->attaching(); }));
    delete screen;
    // The helpers read through this pointer, so it must not be left dangling.
    screen = nullptr;
    Q_EMIT gate.open();
    // The batch resumes after its screen is gone and still has to run to its end; an unfinished
    // task would hang here.
    await(std::move(batch));
    // The batch ended at the closed screen: nothing was said on the window it left.
    EXPECT_TRUE(notices().isEmpty());
}

TEST_F(ComposerTest, AttachSheetLeadsToThePickerOrThePaste)
{
    struct Asked {
        bool images;
        bool many;
    };
    // Records how the picker was called: pictures only or any file, and several or just one.
    QList<Asked> asked;
    // The picker captures this list by reference, so a new assignment further down changes what
    // the next pick returns.
    QStringList picked { file("report.pdf"), file("photo.jpg") };
    ChatScreen::setFilePicker([&](QWidget*, bool images, bool many) -> QCoro::Task<QStringList> {
        asked << Asked { images, many };
        co_return picked;
    });
    ChatScreen::setClipboardReader([]() -> QCoro::Task<QList<ClipboardImage>> {
        co_return QList<ClipboardImage> { image(QStringLiteral("pasted.png"), QByteArray(8, 'p')) };
    });

    // Files: several at once, every allowed type.
    auto attach = screen->_attach();
    AppSheet* s = sheet();
    ASSERT_TRUE(s);
    QTest::mouseClick(s->findChild<NavRow*>(QStringLiteral("attach_file")), Qt::LeftButton);
    await(std::move(attach));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_FALSE(asked[0].images);
    EXPECT_TRUE(asked[0].many);
    EXPECT_EQ(pendingNames(), (QStringList { "report.pdf", "photo.jpg" }));

    // Paste.
    attach = screen->_attach();
    s = sheet();
    QTest::mouseClick(s->findChild<NavRow*>(QStringLiteral("attach_paste")), Qt::LeftButton);
    await(std::move(attach));
    // The pasted picture joins the two files from before, so three are pending now.
    EXPECT_EQ(pendingNames().last(), QStringLiteral("pasted.png"));

    // The gallery with one place left asks for a single picture.
    pend(4);
    // Two files come back although one was asked for, as a picker may ignore the request. The
    // limit has to hold here too: 4 + 1 makes 5, and b.png is refused with a notice.
    picked = { file("a.png"), file("b.png") };
    attach = screen->_attach();
    s = sheet();
    QTest::mouseClick(s->findChild<NavRow*>(QStringLiteral("attach_gallery")), Qt::LeftButton);
    await(std::move(attach));
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[1].images);
    EXPECT_FALSE(asked[1].many);
    EXPECT_EQ(pendingNames().size(), 5);
    EXPECT_EQ(pendingNames().last(), QStringLiteral("a.png"));
    EXPECT_TRUE(notices().contains(t()->chatAttachLimit(5))) << "the picture beyond the limit is not dropped unsaid";

    // Full: no sheet, the limit notice.
    await(screen->_attach());
    // An earlier sheet may still be waiting for its deletion, so only an unfinished one would mean
    // that a new sheet had opened.
    EXPECT_FALSE(window->findChild<AppSheet*>() && !window->findChild<AppSheet*>()->isFinished());
    EXPECT_TRUE(notices().contains(t()->chatAttachLimit(5)));
}

TEST_F(ComposerTest, LargeGalleryPicturesComeInScaledToFit)
{
    // The long side is brought down to 2048, so the height becomes 1000 × 2048 / 3000 = 682.67,
    // which is 683 give or take a pixel of rounding.
    QImage wide(3000, 1000, QImage::Format_RGB32);
    wide.fill(Qt::darkCyan);
    const QString big = files + "/wide.png";
    ASSERT_TRUE(wide.save(big));
    QImage(300, 200, QImage::Format_RGB32).save(files + "/small.png");
    ChatScreen::setFilePicker([&](QWidget*, bool, bool) -> QCoro::Task<QStringList> {
        co_return QStringList { big, files + "/small.png" };
    });
    auto attach = screen->_attach();
    AppSheet* s = sheet();
    ASSERT_TRUE(s);
    QTest::mouseClick(s->findChild<NavRow*>(QStringLiteral("attach_gallery")), Qt::LeftButton);
    await(std::move(attach));
    // The small picture is taken as it is and comes first, although it was picked second. The wide
    // one is encoded again as JPEG, hence its new extension and its later place.
    ASSERT_EQ(pendingNames(), (QStringList { "small.png", "wide.jpg" }));
    const auto stored = await(screen->state()->attachments().at(1).file());
    ASSERT_TRUE(stored);
    // Looks at the stored file itself, so the check covers the real format and size and not just
    // the name.
    QImageReader reader(*stored);
    EXPECT_EQ(reader.format(), "jpeg");
    EXPECT_EQ(reader.size().width(), 2048);
    EXPECT_NEAR(reader.size().height(), 683, 1);
}

TEST_F(ComposerTest, APickerFailureIsReported)
{
    ChatScreen::setFilePicker([](QWidget*, bool, bool) -> QCoro::Task<QStringList> {
        throw std::runtime_error("portal gone");
        // Not reached, but needed: without a co_return the lambda would be an ordinary function
        // that throws when called, instead of a task that fails when awaited.
        co_return QStringList {};
    });
    auto attach = screen->_attach();
    AppSheet* s = sheet();
    ASSERT_TRUE(s);
    QTest::mouseClick(s->findChild<NavRow*>(QStringLiteral("attach_file")), Qt::LeftButton);
    await(std::move(attach));
    // The text of the exception is passed on to the user inside the notice.
    EXPECT_EQ(notices(), QStringList { t()->chatAttachFailed(QStringLiteral("portal gone")) });
    EXPECT_FALSE(screen->state()->attaching());
}

TEST_F(ComposerTest, EnterSendsTheComposerWithItsAttachments)
{
    await(screen->_addAttachments({ file("plan.pdf") }, QStringLiteral("main")));
    screen->prefill(QStringLiteral("Here it is"));
    // The prefilled text and the pending file must go out together in one message, so a single
    // Return has to send both.
    screen->focusComposer();
    QTest::keyClick(screen->composer(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return play.taken.size() == 1; }));
    EXPECT_EQ(play.takenTexts, QStringList { "Here it is" });
    // Waited for separately, as the server may take the message before the composer has been
    // cleared.
    EXPECT_TRUE(waitUntil([&] { return screen->state()->attachments().isEmpty(); }));
}

TEST_F(ComposerTest, HeaderReadAloudSwitchIsKeptOnTheServer)
{
    // The voice setting is shared by the whole process; the test needs it at its default so that
    // the first click turns it on.
    ChatVoice::instance().resetForTesting();
    server.on("POST", "/api/settings")
        .reply(Reply::json(QJsonObject { { "current", QJsonObject { { "chat_voice", true } } } }));
    auto* button = screen->findChild<QAbstractButton*>(QStringLiteral("readAloud"));
    ASSERT_TRUE(button);
    button->click();
    ASSERT_TRUE(waitUntil([this] {
        // Loading the settings uses the same path with GET, so the method is checked as well.
        return !server.requests("/api/settings").isEmpty() && server.requests("/api/settings").last().method == "POST";
    }));
    EXPECT_EQ(server.requests("/api/settings").last().json(), (QJsonObject { { "chat_voice", true } }));
    EXPECT_TRUE(ChatVoice::instance().enabled());

    // The next settings load (after a reply, or at the next start) brings back what was saved.
    server.on("GET", "/api/settings")
        .reply(Reply::json(QJsonObject { { "current", QJsonObject { { "chat_voice", true } } } }));
    // Forgets the local value, so that being on afterwards can only come from the loaded settings.
    ChatVoice::instance().resetForTesting();
    await(AppPrefs::instance().load());
    EXPECT_TRUE(ChatVoice::instance().enabled());

    // A save the server refuses turns the switch back.
    server.on("POST", "/api/settings").reply(Reply::json(QJsonObject { { "error", "boom" } }, 500));
    // The switch is on at this point, so this click asks the server to turn it off, and the
    // refusal has to bring it back on.
    button->click();
    ASSERT_TRUE(waitUntil([this] {
        return server.requests("/api/settings").last().json() == QJsonObject { { "chat_voice", false } };
    }));
    ASSERT_TRUE(waitUntil([] { return ChatVoice::instance().enabled(); }));
    ChatVoice::instance().resetForTesting();
}

} // namespace

#include "chat_composer_test.moc"
