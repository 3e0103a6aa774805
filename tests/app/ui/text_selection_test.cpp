// Selection over the text views of a Markdown text: what is painted while text is selected and after.
#include "ui/markdown.h"
#include "ui/rich_text.h"
#include "ui/text_selection.h"
#include "ui/tokens.h"

#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>

#include <functional>

#include <gtest/gtest.h>

namespace {

QImage shot(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels within a small distance of `color`: the cores of glyphs drawn in it, or a fill.
int pixelsNear(const QImage& image, const QColor& color)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green())
                    + std::abs(c.blue() - color.blue())
                < 40)
                ++count;
        }
    return count;
}

void send(QWidget* to, QEvent::Type type, QPoint at, Qt::MouseButtons held)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(to->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

} // namespace

// Drag, double-click and Select All: the selected text shows in the selection colours, and once the
// selection is cleared the text is painted exactly as before it.
TEST(TextSelection, SelectedAndClearedTextKeepsItsGlyphs)
{
    QWidget window;
    TokensOf::install(&window, &AppTokens::light);
    auto* layout = new QVBoxLayout(&window);
    auto* text = new ChatMarkdown(
        { .text = QStringLiteral("Selected words stay on the page\n\nA second paragraph below"), .selectable = true });
    layout->addWidget(text);
    layout->addStretch(1);
    window.resize(420, 240);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QList<DocumentView*> views = text->findChildren<DocumentView*>();
    ASSERT_EQ(views.size(), 2);
    DocumentView* first = views.first();
    const QImage before = shot(first);
    const AppTokens& set = AppTokens::light;
    ASSERT_GT(pixelsNear(before, set.ink), 20);

    const QPoint middle(first->width() / 2, first->height() / 2);
    struct Way {
        const char* name;
        std::function<void()> select;
    };
    const Way ways[] = {
        { "drag",
            [&] {
                send(first, QEvent::MouseButtonPress, QPoint(1, middle.y()), Qt::LeftButton);
                send(first, QEvent::MouseMove, QPoint(first->width() - 1, middle.y()), Qt::LeftButton);
                send(first, QEvent::MouseButtonRelease, QPoint(first->width() - 1, middle.y()), Qt::NoButton);
            } },
        { "double-click", [&] { send(first, QEvent::MouseButtonDblClick, QPoint(8, middle.y()), Qt::LeftButton); } },
        { "select all", [&] { QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier); } },
    };
    for (const Way& way : ways) {
        way.select();
        ASSERT_TRUE(text->selection()->hasSelection()) << way.name;
        const QImage selected = shot(first);
        EXPECT_GT(pixelsNear(selected, set.selection), 20) << way.name;
        EXPECT_GT(pixelsNear(selected, set.onSelection), 20) << way.name;
        // A press beside the text clears the selection.
        send(text, QEvent::MouseButtonPress, QPoint(text->width() - 1, text->height() - 1), Qt::LeftButton);
        send(text, QEvent::MouseButtonRelease, QPoint(text->width() - 1, text->height() - 1), Qt::NoButton);
        ASSERT_FALSE(text->selection()->hasSelection()) << way.name;
        EXPECT_EQ(shot(first), before) << way.name;
    }
}
