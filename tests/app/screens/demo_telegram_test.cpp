// The demo's messenger digest: the short card on Today, its page and the draft dialog, in both themes.
// Set DORVO_SHOT_DIR to keep the pictures.
#include "base/async.h"
#include "l10n/l10n.h"
#include "screens/telegram.h"
#include "theme.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/page_navigator.h"
#include "ui/surfaces.h"
#include "ui/tap_surface.h"
#include "ui/tokens.h"

#include "support/demo_signed_in.h"

#include <QtTest/QTest>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

using namespace testsupport;

namespace {

// Walks through the digest as a user would: the compact card, a click to its full page, a click on
// a row to the draft dialog, then back. One window serves both themes, so the theme changes on
// live widgets and each pass must close the dialog and pop the page to leave the compact card
// ready for the next.
class DemoTelegramTest : public DemoSignedInTest { };

// Delivers pending layout requests and other events first, so the grab shows the settled layout.
// The grab is checked on every run, but a file is written only when the directory variable is set.
void shoot(QWidget& window, const QString& name)
{
    const QString dir = qEnvironmentVariable("DORVO_SHOT_DIR");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    const QImage shot = window.grab().toImage();
    EXPECT_FALSE(shot.isNull()) << name.toStdString();
    if (!dir.isEmpty())
        shot.save(dir + "/" + name + ".png");
}

TEST_F(DemoTelegramTest, CardPageAndDraftDialog)
{
    setTextLanguage(QStringLiteral("en"));
    AppMotion::setReducedOverride(true);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* host = new QWidget;
    auto* hostColumn = new QVBoxLayout(host);
    hostColumn->setContentsMargins(32, 32, 32, 32);
    auto* compact = new TelegramCard({ .compact = true });
    hostColumn->addWidget(compact);
    hostColumn->addStretch(1);
    auto* navigator = new PageNavigator(host, &window);
    column->addWidget(navigator);
    window.resize(1440, 900);
    window.show();
    ASSERT_TRUE(waitUntil([compact] { return compact->isVisible(); }));

    for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
        applyTheme(buildTheme(*set));
        const QString theme = set == &AppTokens::light ? "light" : "dark";
        shoot(window, "telegram-compact-" + theme);
        compact->findChild<GlassCard*>("telegramCompactCard")->click();
        TelegramCard* full = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            // The compact card is a TelegramCard too and stays in the window, so the full one is
            // found by object name.
            full = window.findChild<TelegramCard*>("telegramCard");
            return full && full->isVisible() && full->data();
        }));
        QTest::qWait(350);
        shoot(window, "telegram-page-" + theme);

        qobject_cast<TapSurface*>(full->findChild<QWidget*>("telegramRow"))->click();
        TelegramDraftDialog* dialog = nullptr;
        // The single equals sign is meant: each poll stores the lookup result and tests it for
        // null.
        ASSERT_TRUE(waitUntil([&] { return (dialog = window.findChild<TelegramDraftDialog*>()); }));
        dialog->field()->setPlainText("Saturday works, I'll bring the tent.");
        shoot(window, "telegram-draft-" + theme);
        dialog->finish();
        // Destroys whatever is queued for deletion now, so that the next pass cannot find a
        // leftover dialog in place of its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        navigator->pop();
        QTest::qWait(350);
    }
    applyTheme(buildTheme(AppTokens::light));
    AppMotion::setReducedOverride(std::nullopt);
}

} // namespace
