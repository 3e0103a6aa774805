// Editing a pending picture: the edit takes the old one's place as a JPEG under a fresh id, the old
// copy stays, nothing is left in the shared temporary folder; a missing copy, leaving the editor, a
// removed attachment and a closed screen change nothing.
#include "app/features/chat/chat_play.h"

#include "features/chat/chat.h"
#include "features/image_editor/image_editor.h"
#include "l10n/l10n.h"
#include "ui/overlays.h"
#include "ui/page_navigator.h"
#include "ui/styled_text.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

using namespace chattest;

namespace {

// Runs the picture editor against a chat screen in a real window and checks what becomes of the
// pending attachments. Each test stores PNG files, puts them in the screen's list and starts
// _edit(), whose task stays open while the editor is shown. The test then presses a button in the
// editor and awaits the task, and only after that are the list, the files and the notices settled.
// That order matters: awaiting before the press would wait for a click that has not been made.
class EditTest : public ChatTestBase {
protected:
    void SetUp() override
    {
        ChatTestBase::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        // The screen sits inside the navigator's first page, so an editor page can open over it
        // and does not belong to the screen.
        auto* first = new QWidget;
        auto* column = new QVBoxLayout(first);
        screen = new ChatScreen({ .inShell = false }, first);
        column->addWidget(screen);
        auto* navigator = new PageNavigator(first, window.get());
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(navigator);
        // Child widgets report isVisible() only in a shown window, and editor() relies on that.
        window->show();
    }
    void TearDown() override
    {
        // Widgets go before the base fixture takes down what they use.
        window.reset();
        ChatTestBase::TearDown();
    }

    static QByteArray png(QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    // Writes the bytes to the attachments folder under the id. The name is only for display, so
    // several pictures called "scan.png" can exist side by side.
    Attachment picture(const QString& name)
    {
        Attachment att = stored(_hex() + QStringLiteral(".png"), png({ 300, 200 }));
        att.name = name;
        att.kind = QStringLiteral("image");
        return att;
    }

    QString attachmentsDir() const { return home.path() + QStringLiteral("/support/attachments"); }

    // Waits for a visible editor and returns null if none appears in time. Visibility is the test
    // because a closed page from an earlier edit may still be among the window's children.
    ImageEditorPage* editor() const
    {
        ImageEditorPage* found = nullptr;
        waitUntil([&] {
            // Cleared on each round, so a page seen earlier but hidden since is not returned.
            found = nullptr;
            for (ImageEditorPage* p : window->findChildren<ImageEditorPage*>())
                if (p->isVisible())
                    found = p;
            return found != nullptr;
        });
        return found;
    }

    void press(const char* name)
    {
        // Waits for the page, so a test may press right after starting the edit. A failed ASSERT
        // leaves only this helper.
        ImageEditorPage* page = editor();
        ASSERT_TRUE(page);
        QTest::mouseClick(page->findChild<QPushButton*>(QLatin1String(name)), Qt::LeftButton);
    }

    QStringList notices() const
    {
        QStringList texts;
        for (const Toast* shown : window->findChildren<Toast*>())
            texts << shown->textView()->text();
        return texts;
    }

    std::unique_ptr<QWidget> window;
    ChatScreen* screen = nullptr;
};

TEST_F(EditTest, TheEditTakesTheOldOnesPlaceAsAJpeg)
{
    const Attachment before = picture(QStringLiteral("before.pdf.png"));
    const Attachment scan = picture(QStringLiteral("scan.png"));
    const Attachment after = picture(QStringLiteral("after.png"));
    screen->state()->setAttachments({ before, scan, after });
    // A temporary folder of this test's own: the shared one also gets other programs' files meanwhile.
    QTemporaryDir ownTemp;
    ASSERT_TRUE(ownTemp.isValid());
    const QByteArray sharedTemp = qgetenv("TMPDIR");
    // On Unix, QDir::tempPath() follows TMPDIR, so the change has to come before the listing below
    // and before the edit starts.
    qputenv("TMPDIR", QFile::encodeName(ownTemp.path()));
    // Runs on an early return from an ASSERT too. It is declared after ownTemp and so runs first,
    // putting the variable back before the folder is deleted. An empty saved value means the
    // variable was unset.
    const auto restoreTemp = qScopeGuard([&] {
        if (sharedTemp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", sharedTemp);
    });
    const QStringList tempBefore = QDir(QDir::tempPath()).entryList(QDir::Files);

    auto edit = screen->_edit(scan);
    ImageEditorPage* page = editor();
    ASSERT_TRUE(page);
    // A square cut from 300 by 200 is limited by the shorter side, hence the 200 by 200 result
    // below.
    page->document().setRatio(QStringLiteral("1*1"));
    press("editDone");
    await(std::move(edit));

    const QList<Attachment> now = screen->state()->attachments();
    ASSERT_EQ(now.size(), 3);
    // The neighbours prove that the edit lands in the same position and is not appended at the
    // end.
    EXPECT_EQ(now[0], before);
    EXPECT_EQ(now[2], after);
    EXPECT_EQ(now[1].name, QStringLiteral("scan.jpg"));
    EXPECT_EQ(now[1].kind, QStringLiteral("image"));
    // The old id ends in .png, so a match also shows that the edit did not reuse it.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}\\.jpg$")).match(now[1].id).hasMatch())
        << now[1].id.toStdString();
    const QImage saved(attachmentsDir() + '/' + now[1].id);
    EXPECT_EQ(saved.size(), QSize(200, 200));
    EXPECT_TRUE(QFile::exists(attachmentsDir() + '/' + scan.id));
    EXPECT_EQ(QDir(QDir::tempPath()).entryList(QDir::Files), tempBefore);
    EXPECT_TRUE(notices().isEmpty());
}

TEST_F(EditTest, NamesLoseOnlyTheirLastExtension)
{
    struct Case {
        const char* name;
        const char* edited;
    };
    // Only the part after the last dot is replaced: "report.v2.png" keeps ".v2", a name without a
    // dot gains ".jpg", and an upper-case extension is replaced as well. The umlaut checks that
    // names pass through as UTF-8.
    for (const Case& c : QList<Case> { { "report.v2.png", "report.v2.jpg" }, { "photo", "photo.jpg" },
             { "IMG_01.JPEG", "IMG_01.jpg" }, { "schöne reise.webp", "schöne reise.jpg" } }) {
        SCOPED_TRACE(c.name);
        const Attachment att = picture(QString::fromUtf8(c.name));
        screen->state()->setAttachments({ att });
        auto edit = screen->_edit(att);
        press("editDone");
        await(std::move(edit));
        ASSERT_EQ(screen->state()->attachments().size(), 1);
        EXPECT_EQ(screen->state()->attachments().first().name, QString::fromUtf8(c.edited));
    }
}

TEST_F(EditTest, NothingChangesWhenTheEditCannotLand)
{
    enum class Way { missingCopy, leave, removedMeanwhile };
    struct Case {
        const char* what;
        Way way;
    };
    for (const Case& c :
        QList<Case> { { "the local copy is gone", Way::missingCopy }, { "the editor is left without Done", Way::leave },
            { "the attachment was removed meanwhile", Way::removedMeanwhile } }) {
        SCOPED_TRACE(c.what);
        // A notice from the case before would otherwise be counted in this one.
        for (Toast* old : window->findChildren<Toast*>())
            delete old;
        const Attachment scan = picture(QStringLiteral("scan.png"));
        const Attachment other = picture(QStringLiteral("other.png"));
        screen->state()->setAttachments({ scan, other });
        // Taken after both pictures are stored, so any difference later comes from the edit.
        const QStringList filesBefore = QDir(attachmentsDir()).entryList(QDir::Files);
        if (c.way == Way::missingCopy)
            QFile::remove(attachmentsDir() + '/' + scan.id);

        auto edit = screen->_edit(scan);
        if (c.way == Way::leave) {
            press("editCancel");
        } else if (c.way == Way::removedMeanwhile) {
            // The editor must be open before the attachment is removed, so that the removal
            // happens during the edit and Done finds no place for its result.
            ASSERT_TRUE(editor());
            screen->state()->setAttachments({ other });
            press("editDone");
        }
        // With the copy missing no button is pressed: the task ends by itself after its notice.
        await(std::move(edit));

        if (c.way == Way::missingCopy) {
            // Opening the same missing file again yields the system's own error text, so the
            // expected notice needs no fixed wording.
            QFile gone(attachmentsDir() + '/' + scan.id);
            gone.open(QIODevice::ReadOnly);
            EXPECT_EQ(notices(), QStringList { t()->chatAttachFailed(gone.errorString()) });
            for (ImageEditorPage* p : window->findChildren<ImageEditorPage*>())
                EXPECT_FALSE(p->isVisible());
            EXPECT_EQ(screen->state()->attachments(), (QList<Attachment> { scan, other }));
        } else if (c.way == Way::leave) {
            EXPECT_TRUE(notices().isEmpty());
            EXPECT_EQ(screen->state()->attachments(), (QList<Attachment> { scan, other }));
            EXPECT_EQ(QDir(attachmentsDir()).entryList(QDir::Files), filesBefore);
        } else {
            // The finished edit must not bring the removed picture back.
            EXPECT_EQ(screen->state()->attachments(), QList<Attachment> { other });
        }
    }
}

TEST_F(EditTest, ClosingTheScreenWhileEditingIsHarmless)
{
    const Attachment scan = picture(QStringLiteral("scan.png"));
    screen->state()->setAttachments({ scan });
    auto edit = screen->_edit(scan);
    ASSERT_TRUE(editor());
    // The editor page belongs to the navigator and outlives the screen, so Done can still be
    // pressed and the suspended edit resumes without its screen.
    delete screen;
    screen = nullptr;
    press("editDone");
    await(std::move(edit));
    // The page may take a moment to go after the task ends, so the check polls until no editor is
    // visible.
    EXPECT_TRUE(waitUntil([&] {
        for (ImageEditorPage* p : window->findChildren<ImageEditorPage*>())
            if (p->isVisible())
                return false;
        return true;
    }));
}

} // namespace
