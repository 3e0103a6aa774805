// End to end in one process: the root view against the demo service, signed in by typing as a person
// would, then signed out again; and the screen's look in both themes.
#include "platform/host_channel.h"
#include "screens/sign_in.h"
#include "screens/sign_out.h"
#include "shell/brisko_app.h"
#include "shell/startup_services.h"

#include "app/screens/signin_stage.h"
#include "support/demo_service.h"
#include "ui/overlays.h"
#include "ui/styled_text.h"

#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtWidgets/QPushButton>

using namespace testsupport;

namespace {

// Puts the real sign-in screen and root view on top of SignInTest while the rest of the startup
// services are stubbed. A test starts the demo service, builds the root view or the screen alone,
// and picks up the visible form through formIn(), which has to wait because the screen first asks
// the service for its sign-in methods.
class SignInEndToEnd : public SignInTest {
protected:
    void SetUp() override
    {
        SignInTest::SetUp();
        // Replacements go onto a freshly reset set, after the base fixture is up. TearDown()
        // undoes this in reverse order, so the stubs do not reach tests outside this fixture.
        StartupServices::reset();
        // Taken by reference, so the assignments below change the current set itself. They have to
        // be in place before a BriskoApp is created.
        StartupServices& s = StartupServices::current();
        // The start work of other services stays out of this test.
        for (auto* call : { &s.pushNativeTexts, &s.refreshPersona, &s.resetPersona, &s.loadPrefs, &s.reconnectFocus,
                 &s.resetPush, &s.registerPush, &s.retryApi })
            *call = [] {};
        // Drops the callback it is given, so nothing registered here is ever called back during
        // the test.
        s.addBackOnlineCallback = [](std::function<void()>) {};
        s.makeSignInScreen = [](QWidget* parent) { return new SovelAuthScreen(parent); };
        // Stands in for the signed-in view. Its object name is what the test looks for to tell
        // that sign-in led on to the shell.
        s.makeShell = [](QWidget* parent) {
            auto* shell = new QWidget(parent);
            shell->setObjectName(QStringLiteral("shellPlaceholder"));
            return shell;
        };
    }
    void TearDown() override
    {
        StartupServices::reset();
        SignInTest::TearDown();
    }

    // The form of the sign-in screen the root view shows, once the methods are in.
    template <typename Form> Form* formIn(QWidget* root)
    {
        Form* form = nullptr;
        // Each poll assigns the latest lookup to form, so the caller gets null if no such form
        // turned up within ten seconds. Callers check for that before they use it.
        waitUntil([&] { return (form = root->findChild<Form*>()) != nullptr && form->isVisible(); }, 10000);
        return form;
    }
};

TEST_F(SignInEndToEnd, TypedCredentialsOpenTheShellAndSignOutReturns)
{
    struct Case {
        const char* name;
        DemoService::Options options;
    };
    // All three start with the same e-mail and password; the options decide which further proof
    // the service wants before it opens a session.
    const Case cases[] = {
        { "password", {} },
        { "authenticator code", { .totp = true } },
        { "mailed code after the password", { .twoStep = true } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A server and service for each case, so accounts, codes and sessions from one case cannot
        // affect the next.
        FixtureServer demoServer;
        DemoService demo(demoServer, c.options);
        QString mailed;
        QObject::connect(
            &demo, &DemoService::mailSent, [&mailed](const QString&, const QString& code) { mailed = code; });
        qputenv("DORVO_ORIGIN", demoServer.origin().toUtf8());
        // The previous case leaves its traces in the session, the stored value and the list of
        // host calls. Without clearing them, the later checks for "account_id" and "wipe" could
        // pass on old data.
        session().resetForTesting();
        HostChannel::setMessenger(host.app());
        host.stored.reset();
        host.calls.clear();

        Window window;
        auto* app = window.show(new BriskoApp);
        window.widget->activateWindow();
        // Qt reports hasFocus() as true only inside the active window, and the focus checks below
        // rely on it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.widget.get()));
        auto* form = formIn<PasswordForm>(app);
        ASSERT_TRUE(form);

        QTest::keyClicks(form->loginField()->edit(), demo.email());
        QTest::keyClick(form->loginField()->edit(), Qt::Key_Return);
        // Return in the login field moves on to the password instead of submitting a half-filled
        // form.
        ASSERT_TRUE(form->passwordField()->edit()->hasFocus());
        QTest::keyClicks(form->passwordField()->edit(), demo.password());
        QTest::keyClick(form->passwordField()->edit(), Qt::Key_Return);
        if (c.options.totp) {
            // Focus in the code field is the signal that digits can be typed; keys sent earlier
            // could miss it.
            ASSERT_TRUE(waitUntil([&] { return form->codeField()->edit()->hasFocus(); }));
            QTest::keyClicks(form->codeField()->edit(), demo.totpCode());
            QTest::keyClick(form->codeField()->edit(), Qt::Key_Return);
        }
        if (c.options.twoStep) {
            // Both conditions matter: the form can be there before the mailSent handler has filled
            // in the code, and typing then would enter nothing.
            ASSERT_TRUE(waitUntil([&] { return form->mailForm() && !mailed.isEmpty(); }));
            QLineEdit* code = form->mailForm()->codeField()->edit();
            QTest::keyClicks(code, mailed);
            QTest::keyClick(code, Qt::Key_Return);
        }
        ASSERT_TRUE(waitUntil([&] { return app->findChild<QWidget*>("shellPlaceholder") != nullptr; }, 10000));
        EXPECT_TRUE(session().active());
        EXPECT_EQ(host.stored->value("account_id").toString(), demo.accountId());

        // Signing out asks, revokes, and the sign-in screen is back.
        sovelSignOut(app->applicationRoot());
        ConfirmDialog* dialog = nullptr;
        // Searched from the window, not from the root view, and polled because the dialog need not
        // exist as soon as sovelSignOut() returns.
        ASSERT_TRUE(waitUntil([&] { return (dialog = window.widget->findChild<ConfirmDialog*>()) != nullptr; }));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        ASSERT_TRUE(
            waitUntil([&] { return qobject_cast<SovelAuthScreen*>(app->applicationRoot()) != nullptr; }, 10000));
        EXPECT_FALSE(session().active());
        EXPECT_TRUE(host.calls.contains("wipe"));
    }
}

// Light and dark renders of the screen's main states; DORVO_SHOT_DIR keeps them as PNG files.
TEST_F(SignInEndToEnd, LooksRightInBothThemes)
{
    DemoService demo(server, { .totp = true });
    const QString dir = qEnvironmentVariable("DORVO_SHOT_DIR");
    // Null in the first round, so the comparison further down means something from the dark round
    // on: it must differ from the light shot.
    QImage previous;
    for (const AppTokens* theme : { &AppTokens::light, &AppTokens::dark }) {
        applyTheme(buildTheme(*theme));
        const QString name = theme == &AppTokens::light ? QStringLiteral("light") : QStringLiteral("dark");
        Window window;
        auto* screen = window.show(new SovelAuthScreen);
        auto* form = formIn<PasswordForm>(screen);
        ASSERT_TRUE(form);
        form->loginField()->edit()->setText(demo.email());
        // A refused attempt brings the error line into the picture along with the filled fields.
        form->passwordField()->edit()->setText(QStringLiteral("wrong password"));
        form->codeField()->edit()->setText(QStringLiteral("000000"));
        form->_submit();
        ASSERT_TRUE(waitUntil([&] { return !form->busy() && form->errorText()->isVisible(); }));
        const QImage shot = window.widget->grab().toImage();

        // Something is drawn: the background colour and others.
        EXPECT_EQ(shot.size(), QSize(1280, 820));
        EXPECT_EQ(QColor(shot.pixel(5, 5)), theme->background);
        int differing = 0;
        // Every fourth pixel both ways gives 320 x 205 = 65600 samples at 1280 x 820, so more than
        // 500 differing ones is under one percent: enough to tell a drawn form from a blank
        // window.
        for (int y = 0; y < shot.height(); y += 4)
            for (int x = 0; x < shot.width(); x += 4)
                differing += QColor(shot.pixel(x, y)) != theme->background;
        EXPECT_GT(differing, 500);
        EXPECT_NE(shot, previous);
        previous = shot;

        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            shot.save(QDir(dir).filePath("sign_in_password_" + name + ".png"));
            QTest::mouseClick(form->findChild<QPushButton*>("sovel-mail-login"), Qt::LeftButton);
            waitUntil([&] { return form->mailForm() && form->mailForm()->isVisible(); });
            QTest::qWait(50);
            window.widget->grab().save(QDir(dir).filePath("sign_in_mail_" + name + ".png"));

            // An expired session held, and every field refused.
            holdSession(QStringLiteral("acc-old"), QDateTime::currentMSecsSinceEpoch() - 1000);
            Window again;
            auto* expired = again.show(new SovelAuthScreen);
            auto* check = formIn<PasswordForm>(expired);
            check->loginField()->edit()->setText(QStringLiteral("not an address"));
            check->_submit();
            QTest::qWait(50);
            again.widget->grab().save(QDir(dir).filePath("sign_in_expired_" + name + ".png"));
            // Drops the expired session, so the next theme again starts with the plain signed-out
            // form.
            session().resetForTesting();
            HostChannel::setMessenger(host.app());
        }
    }
    // The theme outlives this test's windows, so the light one is put back for whatever runs next.
    applyTheme(buildTheme(AppTokens::light));
}

} // namespace
