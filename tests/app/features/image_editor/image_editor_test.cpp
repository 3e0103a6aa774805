// The editor page: what editImage gives for Done, for leaving, for a missing file and for a view that
// went away; the close warning; the crop tool's controls; the JPEG that comes out.
#include "features/image_editor/image_editor.h"

#include "app/features/image_editor/jpeg_probe.h"
#include "base/attachment.h"
#include "l10n/l10n.h"
#include "support/await.h"
#include "ui/overlays.h"
#include "ui/styled_text.h"

#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

using testsupport::await;
using testsupport::waitUntil;

namespace {

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        window->show();
    }

    QString photo(const QString& name, QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        const QString path = dir.path() + '/' + name;
        EXPECT_TRUE(image.save(path));
        return path;
    }

    ImageEditorPage* page() const
    {
        ImageEditorPage* found = nullptr;
        waitUntil([&] {
            found = nullptr;
            for (ImageEditorPage* p : window->findChildren<ImageEditorPage*>())
                if (p->isVisible())
                    found = p;
            return found != nullptr;
        });
        return found;
    }

    bool shown() const
    {
        for (ImageEditorPage* p : window->findChildren<ImageEditorPage*>())
            if (p->isVisible())
                return true;
        return false;
    }

    QPushButton* button(const char* name) const
    {
        ImageEditorPage* p = page();
        return p ? p->findChild<QPushButton*>(QLatin1String(name)) : nullptr;
    }

    ConfirmDialog* warning() const
    {
        ConfirmDialog* found = nullptr;
        waitUntil([&] {
            found = window->findChild<ConfirmDialog*>();
            return found && !found->isFinished();
        });
        return found;
    }

    QTemporaryDir dir;
    std::unique_ptr<QWidget> window;
};

TEST_F(EditorTest, DoneWithoutEditsGivesAJpegOfAtMostTwoThousand)
{
    for (const auto& [in, out] :
        QList<std::pair<QSize, QSize>> { { { 4000, 3000 }, { 2000, 1500 } }, { { 800, 600 }, { 800, 600 } } }) {
        SCOPED_TRACE(in.width());
        auto edit = editImage(window.get(), photo(QStringLiteral("in.png"), in));
        QPushButton* done = button("editDone");
        ASSERT_TRUE(done);
        QTest::mouseClick(done, Qt::LeftButton);
        const std::optional<QByteArray> bytes = await(std::move(edit));
        ASSERT_TRUE(bytes);
        const jpegprobe::Probe p = jpegprobe::probe(*bytes);
        EXPECT_EQ(QSize(p.width, p.height), out);
        ASSERT_EQ(p.components.size(), 3);
        for (const jpegprobe::Component& c : p.components)
            EXPECT_EQ(std::pair(c.h, c.v), std::pair(1, 1));
        for (int q : p.quantisers)
            ASSERT_EQ(q, 1);
        EXPECT_TRUE(waitUntil([&] { return !shown(); }));
    }
}

TEST_F(EditorTest, LeavingGivesNothingAndAsksOnlyWhenSomethingWouldBeLost)
{
    const QString path = photo(QStringLiteral("in.png"), { 1200, 800 });

    // Untouched: Cancel closes at once.
    auto plain = editImage(window.get(), path);
    QTest::mouseClick(button("editCancel"), Qt::LeftButton);
    EXPECT_FALSE(await(std::move(plain)));

    // Changed: the warning; its Cancel keeps the editor and the edit, Close leaves with nothing.
    auto changed = editImage(window.get(), path);
    ImageEditorPage* editor = page();
    ASSERT_TRUE(editor);
    editor->document().rotate();
    QTest::keyClick(editor, Qt::Key_Escape);
    ConfirmDialog* ask = warning();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->titleText()->text(), t()->editCloseTitle());
    EXPECT_EQ(ask->messageText()->text(), t()->editCloseBody());
    EXPECT_EQ(ask->confirmButton()->text(), t()->editClose());
    EXPECT_EQ(ask->cancelButton()->text(), t()->actionCancel());
    QPointer<ConfirmDialog> asked(ask);
    QTest::mouseClick(ask->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !asked || asked->isFinished(); }));
    EXPECT_EQ(page(), editor);
    EXPECT_TRUE(editor->document().changed());

    // The answer reaches the editor on the next turn of the event loop: press Cancel until it asks again.
    ConfirmDialog* again = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (ConfirmDialog* d : window->findChildren<ConfirmDialog*>())
            if (!d->isFinished())
                again = d;
        if (!again)
            QTest::mouseClick(button("editCancel"), Qt::LeftButton);
        return again != nullptr;
    }));
    QTest::mouseClick(again->confirmButton(), Qt::LeftButton);
    EXPECT_FALSE(await(std::move(changed)));
    EXPECT_TRUE(waitUntil([&] { return !shown(); }));
}

TEST_F(EditorTest, AMissingFileFailsBeforeAnyPage)
{
    bool failed = false;
    QString text;
    try {
        (void)await(editImage(window.get(), dir.path() + QStringLiteral("/gone.png")));
    } catch (const AttachmentError& e) {
        failed = true;
        text = QString::fromUtf8(e.what());
    }
    EXPECT_TRUE(failed);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(shown());
}

TEST_F(EditorTest, AViewNoLongerShownGetsNothing)
{
    window->hide();
    EXPECT_FALSE(await(editImage(window.get(), photo(QStringLiteral("in.png"), { 100, 100 }))));
    EXPECT_FALSE(shown());
}

TEST_F(EditorTest, TheCropToolsCancelRestoresAndItsDoneKeeps)
{
    auto edit = editImage(window.get(), photo(QStringLiteral("in.png"), { 1200, 800 }));
    ImageEditorPage* editor = page();
    ASSERT_TRUE(editor);
    // The tools in their order, the later two not yet offered.
    QStringList order;
    for (const char* name : { "toolCrop", "toolPaint", "toolText" }) {
        QPushButton* tool = button(name);
        ASSERT_TRUE(tool);
        order << tool->text();
    }
    EXPECT_EQ(order, (QStringList { t()->editCrop(), t()->editPaint(), t()->editText() }));
    EXPECT_LT(button("toolCrop")->x(), button("toolPaint")->x());
    EXPECT_LT(button("toolPaint")->x(), button("toolText")->x());

    QTest::mouseClick(button("toolCrop"), Qt::LeftButton);
    ASSERT_TRUE(editor->cropping());
    QTest::mouseClick(button("cropRotate"), Qt::LeftButton);
    EXPECT_EQ(editor->document().render(0).size(), QSize(800, 1200));
    QTest::mouseClick(button("editCancel"), Qt::LeftButton);
    EXPECT_FALSE(editor->cropping());
    EXPECT_FALSE(editor->document().changed());

    QTest::mouseClick(button("toolCrop"), Qt::LeftButton);
    auto* ratio = editor->findChild<QComboBox*>(QStringLiteral("cropRatio"));
    ASSERT_TRUE(ratio);
    EXPECT_EQ(ratio->count(), 7);
    ratio->activated(ratio->findText(QStringLiteral("1*1")));
    QTest::mouseClick(button("cropFlip"), Qt::LeftButton);
    QTest::mouseClick(button("editUndo"), Qt::LeftButton);
    EXPECT_EQ(editor->document().state().ratio, QStringLiteral("1*1"));
    QTest::mouseClick(button("editDone"), Qt::LeftButton);
    EXPECT_FALSE(editor->cropping());
    QTest::mouseClick(button("editDone"), Qt::LeftButton);
    const std::optional<QByteArray> bytes = await(std::move(edit));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(QImage::fromData(*bytes).size(), QSize(800, 800));
}

TEST_F(EditorTest, ClosingTheWindowWhileRenderingIsHarmless)
{
    auto edit = editImage(window.get(), photo(QStringLiteral("in.png"), { 3000, 2000 }));
    QTest::mouseClick(button("editDone"), Qt::LeftButton);
    window.reset();
    EXPECT_FALSE(await(std::move(edit)));
}

} // namespace
