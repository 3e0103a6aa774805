// The sign-in screen: its states, validation, the code field, the rate limit, the mailed-code forms
// and what happens when the screen goes away mid-request.
#include "screens/sign_in.h"

#include "app/screens/signin_stage.h"
#include "platform/links.h"
#include "ui/overlays.h"
#include "ui/states.h"
#include "ui/styled_text.h"

#include <kit/messenger.h>
#include <kit/method_channel.h>

#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

using namespace testsupport;

namespace {

// A well-formed challenge of 43 characters. ErrorTexts sends "short" to show what the client does
// with one it cannot use.
const QString kChallenge = QString(43, QLatin1Char('c'));

// Answer for /_native/auth-methods. It includes "totp_required" even when false, because the
// screen treats an answer without that key as unavailable.
Reply methodsReply(bool password, bool mailLogin = false)
{
    return Reply::json(QJsonObject { { "password", password }, { "totp_required", false },
        { "password_recovery", true }, { "mail_login", mailLogin } });
}

// Status and code travel together because the forms look at both: a 403 with "mfa_required" can
// open the code field, while a 403 with "invalid_credentials" is shown as an error.
Reply errorReply(const char* code, int status)
{
    return Reply::json(QJsonObject { { "error", QString::fromLatin1(code) } }, status);
}

// The default token is recognisable on purpose: the expired-session test looks for "Bearer
// tok-new" to see which session was revoked.
Reply sessionReply(const QString& account, const QString& token = QStringLiteral("tok-new"))
{
    return Reply::json(QJsonObject {
        { "account_id", account }, { "session_id", "ses-2" }, { "access_token", token }, { "expires_in", 3600 } });
}

// isVisibleTo() asks whether the widget would be seen once its window is, so a hidden parent in
// between counts as hidden too. Null is accepted and means not shown, which lets callers pass a
// findChild() result directly.
bool shows(QWidget* w)
{
    return w && w->isVisibleTo(w->window());
}

// Gives an empty string for hidden text, so comparing with an empty expectation checks that no
// message is on view, even if the widget still holds an old one.
QString shownText(StyledText* text)
{
    return shows(text) ? text->text() : QString();
}

// Shows one form at a time in a window of its own, wired to an auth client that talks to the
// fixture's server. Tests queue replies on the server, fill and submit the form, wait with
// settle(), then compare the visible texts and the requests the server recorded.
class SignInScreenTest : public SignInTest {
protected:
    void TearDown() override
    {
        // The limit is static and would otherwise stay at the shortened value that
        // TooManyAttemptsHoldSubmitForAMinute sets, for each form created afterwards.
        PasswordForm::setRateLimitMs(0);
        SignInTest::TearDown();
    }

    // Overrides args.auth with the fixture's client, so callers pass flags only. Assigning a new
    // window drops the previous one, so pointers to a form from an earlier call must not be used
    // after this.
    PasswordForm* passwordForm(PasswordForm::Args args = {})
    {
        args.auth = &auth;
        window = std::make_unique<Window>();
        return window->show(new PasswordForm(args));
    }

    // Same arrangement as passwordForm(), including the loss of the earlier window. What the
    // arguments hold decides the first step: a challenge opens the code step, without one the form
    // asks for an address.
    MailSignInForm* mailForm(MailSignInForm::Args args)
    {
        args.auth = &auth;
        window = std::make_unique<Window>();
        return window->show(new MailSignInForm(std::move(args)));
    }

    // Requests recorded for this path so far, oldest first. They pile up over a test until
    // server.clear(), which is why loops either clear first or look at last().
    QList<Request> sent(const char* path) const { return server.requests(QString::fromLatin1(path)); }

    // Returns at once if the form is idle, and on a timeout records a failure but lets the test go
    // on. It says that the request is over, not that one was made; tests count the requests for
    // that.
    template <typename Form> void settle(Form* form)
    {
        EXPECT_TRUE(waitUntil([form] { return !form->busy(); }));
    }

    // Checks visibility and state first, since a mouse event on a disabled button does nothing and
    // would surface later as a puzzling failure. A failed ASSERT here leaves this helper, not the
    // calling test.
    void click(QPushButton* button)
    {
        ASSERT_TRUE(shows(button));
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Fills the form with what passes every check, submits it and waits for the service's answer.
    void submitValid(PasswordForm* form)
    {
        form->loginField()->edit()->setText("a@b.c");
        form->passwordField()->edit()->setText("pw");
        // Filled in even when the code field is hidden; a hidden code is neither validated nor
        // sent.
        form->codeField()->edit()->setText("123456");
        click(form->submitButton());
        settle(form);
    }

    // Declared before window on purpose: members are destroyed in reverse order, so the forms,
    // which hold a pointer to auth, go away while it still exists.
    SovelPasswordAuth auth { server.origin() };
    std::unique_ptr<Window> window;
};

TEST_F(SignInScreenTest, ShowsWhatTheMethodsOffer)
{
    // Each case is one answer to the methods request and the state the screen must settle in. An
    // answer that fails or lacks a required key ends in the same state as one that offers nothing.
    struct Case {
        const char* name;
        Reply reply;
        SovelAuthScreen::Shown shown;
    };
    const Case cases[] = {
        { "password", methodsReply(true), SovelAuthScreen::Shown::passwordForm },
        { "mail only", methodsReply(false, true), SovelAuthScreen::Shown::mailForm },
        { "neither", methodsReply(false), SovelAuthScreen::Shown::unavailable },
        { "no totp_required", Reply::json(QJsonObject { { "password", true } }), SovelAuthScreen::Shown::unavailable },
        { "server error", Reply::status(500), SovelAuthScreen::Shown::unavailable },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Holding the answer back for 50 ms leaves time to look at the loading state before the
        // form replaces it.
        server.on("GET", "/_native/auth-methods").reply(Reply(c.reply).after(50));
        Window w;
        auto* screen = w.show(new SovelAuthScreen);
        EXPECT_EQ(screen->shown(), SovelAuthScreen::Shown::loading);
        auto* spinner = screen->findChild<ProgressRing*>("sovel-loading");
        ASSERT_TRUE(spinner);
        EXPECT_EQ(spinner->accessibleName(), en->sovelAuthLoading());
        EXPECT_EQ(screen->findChild<AuthHeading*>()->titleText()->text(), en->sovelSignInTitle());
        // Waits for loading to end instead of for the expected state, so a wrong outcome shows up
        // in the comparison that follows and not as a timeout.
        ASSERT_TRUE(waitUntil([&] { return screen->shown() != SovelAuthScreen::Shown::loading; }));
        EXPECT_EQ(screen->shown(), c.shown);
        // The form that appears takes the keys in its first field.
        if (auto* form = screen->findChild<PasswordForm*>(); form && c.shown == SovelAuthScreen::Shown::passwordForm)
            EXPECT_EQ(w.widget->focusWidget(), form->loginField()->edit());
        // focusWidget() names the child that gets the keys once the window is active, so unlike
        // hasFocus() it needs no active window here.
        if (auto* form = screen->findChild<MailSignInForm*>(); form && c.shown == SovelAuthScreen::Shown::mailForm)
            EXPECT_EQ(w.widget->focusWidget(), form->emailField()->edit());
        if (c.shown == SovelAuthScreen::Shown::mailForm) {
            // Shown by the screen itself: there is no password form to go back to.
            auto* form = screen->findChild<MailSignInForm*>();
            ASSERT_TRUE(form);
            EXPECT_FALSE(shows(form->passwordInsteadButton()));
            EXPECT_EQ(form->heading()->titleText()->text(), en->sovelMailLogin());
        }
        if (c.shown == SovelAuthScreen::Shown::unavailable)
            EXPECT_EQ(screen->findChild<StyledText*>("sovel-unavailable-text")->text(), en->sovelSignInUnavailable());
    }
}

TEST_F(SignInScreenTest, TryAgainAsksOnceMore)
{
    // Replies are used in order: the first request fails with 503, the retry gets the methods. The
    // delay on the second keeps the loading state visible right after the click.
    server.on("GET", "/_native/auth-methods").reply(Reply::status(503)).reply(methodsReply(true).after(50));
    Window w;
    auto* screen = w.show(new SovelAuthScreen);
    ASSERT_TRUE(waitUntil([&] { return screen->shown() == SovelAuthScreen::Shown::unavailable; }));
    auto* retry = screen->findChild<QPushButton*>("sovel-retry");
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->text(), en->sovelAuthRetry());
    QTest::mouseClick(retry, Qt::LeftButton);
    // Checked without waiting, so the click itself has to bring back the loading state, before any
    // answer.
    EXPECT_EQ(screen->shown(), SovelAuthScreen::Shown::loading);
    ASSERT_TRUE(waitUntil([&] { return screen->shown() == SovelAuthScreen::Shown::passwordForm; }));
    // One request from opening the screen and one from the button; a third would mean that the
    // screen also retries by itself.
    EXPECT_EQ(sent("/_native/auth-methods").size(), 2);
}

// Builds two forms with complementary flags, so that each optional part is seen both present and
// absent. The first also follows the recovery link to the host and back.
TEST_F(SignInScreenTest, FlagsShapeThePasswordForm)
{
    auto* form = passwordForm({ .passwordRecovery = true, .username = true });
    EXPECT_EQ(form->heading()->titleText()->text(), en->sovelSignInTitle());
    EXPECT_FALSE(shows(form->heading()->subtitleText()));
    EXPECT_EQ(form->loginField()->edit()->accessibleName(), en->sovelEmailOrUsername());
    EXPECT_FALSE(shows(form->codeField()));
    EXPECT_FALSE(shows(form->findChild<QPushButton*>("sovel-mail-login")));
    EXPECT_FALSE(shows(form->findChild<QPushButton*>("sovel-invitation")));
    EXPECT_FALSE(shows(form->switchAccountButton()));
    EXPECT_EQ(form->submitButton()->text(), en->sovelSignInAction());

    // The password hides and shows.
    QLineEdit* password = form->passwordField()->edit();
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form->revealButton()->toolTip(), en->sovelAuthShowPassword());
    QTest::mouseClick(form->revealButton(), Qt::LeftButton);
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(form->revealButton()->toolTip(), en->sovelAuthHidePassword());

    // "Forgot password?" opens the recovery page through the host.
    auto [hostEnd, appEnd] = kit::BinaryMessenger::createPair(form);
    // The test plays the host on this channel: it notes each address it is asked to open and
    // answers as the browser flag says.
    kit::MethodChannel links(QStringLiteral("brisko/links"), hostEnd);
    QStringList opened;
    // Captured by reference in the handler, so flipping it between two clicks turns the same
    // request from a success into a "not_opened" error.
    bool browser = true;
    links.setMethodCallHandler([&](const kit::MethodCall& call, kit::MethodResultPtr result) {
        opened.append(call.arguments.toMap().value("url").toString());
        if (browser)
            result->success();
        else
            result->error(QStringLiteral("not_opened"));
    });
    setLinksMessenger(appEnd);
    auto* recover = form->findChild<QPushButton*>("sovel-recover");
    EXPECT_EQ(recover->text(), en->sovelPasswordRecovery());
    click(recover);
    EXPECT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    // The address is built from the origin of the service in use, not from a fixed one.
    EXPECT_EQ(opened, QStringList { server.origin() + "/account/recover" });
    EXPECT_EQ(currentToast(window->widget.get()), nullptr);
    // With nothing to open it in, the user is told where the page is instead of seeing nothing happen.
    browser = false;
    click(recover);
    ASSERT_TRUE(waitUntil([&] { return currentToast(window->widget.get()) != nullptr; }));
    EXPECT_EQ(currentToast(window->widget.get())->textView()->text(),
        en->linkNotOpened(server.origin() + "/account/recover"));
    // Detached before the next passwordForm() call, which drops the window holding the form this
    // messenger pair was made for.
    setLinksMessenger(nullptr);

    // Without the username flag the login label asks for an e-mail alone, and the parts missing
    // from the first form now show.
    auto* other = passwordForm({ .totpRequired = true, .invitation = true, .mailLogin = true });
    EXPECT_EQ(other->loginField()->edit()->accessibleName(), en->sovelAuthEmail());
    EXPECT_TRUE(shows(other->codeField()));
    EXPECT_EQ(shownText(other->codeField()->findChild<StyledText*>("sovel-totp-hint")), en->sovelAuthTotpHint());
    EXPECT_TRUE(shows(other->findChild<QPushButton*>("sovel-mail-login")));
    EXPECT_TRUE(shows(other->findChild<QPushButton*>("sovel-invitation")));
    EXPECT_FALSE(shows(other->findChild<QPushButton*>("sovel-recover")));
}

// Runs inputs on both sides of each limit. Refused input must show its message under the right
// field and send nothing; accepted input must reach the service in exactly one request.
TEST_F(SignInScreenTest, ValidatesBeforeAnyRequest)
{
    // 250 letters plus the four characters of "@b.c" make 254 bytes, the longest address accepted.
    // One more letter in front gives 255, which is refused.
    const QString email254 = QString(250, 'a') + "@b.c";
    struct Case {
        const char* name;
        PasswordForm::Args flags;
        QString login;
        QString password;
        QString code;
        // Expected message under each field, empty for none. A case with all three empty counts as
        // valid and is expected to send its request.
        QString loginError;
        QString passwordError;
        QString codeError;
    };
    // The password limit counts UTF-8 bytes, not characters: 1023 letters and one "é" are 1024
    // characters but 1025 bytes, and 600 of "é" make 1200. Both are too long, while 1024 plain
    // letters pass.
    const Case cases[] = {
        { "1024-byte password", {}, "a@b.c", QString(1024, 'p'), {}, {}, {}, {} },
        { "1025-byte password", {}, "a@b.c", QString(1023, 'p') + QStringLiteral("é"), {}, {},
            en->sovelAuthPasswordTooLong(), {} },
        { "600 two-byte characters", {}, "a@b.c", QString(600, QChar(0x00e9)), {}, {}, en->sovelAuthPasswordTooLong(),
            {} },
        { "empty password", {}, "a@b.c", "", {}, {}, en->sovelAuthPasswordRequired(), {} },
        { "password of spaces", {}, "a@b.c", "   ", {}, {}, {}, {} },
        { "254-byte e-mail", {}, email254, "pw", {}, {}, {}, {} },
        { "255-byte e-mail", {}, "a" + email254, "pw", {}, en->sovelAuthEmailInvalid(), {}, {} },
        { "padded e-mail", {}, "  a@b.c  ", "pw", {}, {}, {}, {} },
        { "two at signs", {}, "a@b@c", "pw", {}, en->sovelAuthEmailInvalid(), {}, {} },
        { "user name not accepted", {}, "abc", "pw", {}, en->sovelAuthEmailInvalid(), {}, {} },
        { "short user name", { .username = true }, "ab", "pw", {}, en->sovelLoginInvalid(), {}, {} },
        { "user name", { .username = true }, "abc", "pw", {}, {}, {}, {} },
        { "dotted user name", { .username = true }, "a.b", "pw", {}, en->sovelLoginInvalid(), {}, {} },
        { "five-digit code", { .totpRequired = true }, "a@b.c", "pw", "12345", {}, {}, en->sovelAuthTotpInvalid() },
        { "six-digit code", { .totpRequired = true }, "a@b.c", "pw", "123456", {}, {}, {} },
    };
    // A refusal is enough for the valid cases: the request is recorded and the form stays open
    // without a session being created.
    server.on("POST", "/_native/password-sign-in").reply(errorReply("invalid_credentials", 403));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the requests of earlier cases, so the counts below belong to this one.
        server.clear();
        auto* form = passwordForm(c.flags);
        form->loginField()->edit()->setText(c.login);
        form->passwordField()->edit()->setText(c.password);
        EXPECT_EQ(form->passwordField()->edit()->text(), c.password) << "the field takes it whole";
        form->codeField()->edit()->setText(c.code);
        click(form->submitButton());
        const bool valid = c.loginError.isEmpty() && c.passwordError.isEmpty() && c.codeError.isEmpty();
        EXPECT_EQ(shownText(form->loginField()->errorText()), c.loginError);
        EXPECT_EQ(shownText(form->passwordField()->errorText()), c.passwordError);
        EXPECT_EQ(shownText(form->codeField()->errorText()), c.codeError);
        if (!valid) {
            // Looked at straight after the click, with no waiting: validation answers within the
            // click and never makes the form busy.
            EXPECT_FALSE(form->busy());
            EXPECT_TRUE(sent("/_native/password-sign-in").isEmpty());
            continue;
        }
        settle(form);
        ASSERT_EQ(sent("/_native/password-sign-in").size(), 1);
        const QJsonObject body = sent("/_native/password-sign-in")[0].json();
        EXPECT_EQ(body.value("email").toString(), c.login.trimmed());
        EXPECT_EQ(body.value("password").toString(), c.password);
        // The code field was filled in each case that has a code, but the key belongs in the body
        // just when the form asks for a code.
        EXPECT_EQ(body.contains("totp_code"), c.flags.totpRequired);
    }
}

// Maps each kind of answer to the text below the form, and checks that the form locks while the
// request runs and unlocks afterwards.
TEST_F(SignInScreenTest, ErrorTexts)
{
    struct Case {
        const char* name;
        Reply reply;
        PasswordForm::Args flags;
        QString text;
    };
    // The same 403 reads differently depending on what the form asked for: e-mail, user name or
    // also a code. The plain-text "no" shows that the status suffices without a JSON error. A 202
    // with a malformed challenge is treated like an unreachable service, and a session answer
    // missing most of its keys as a failed sign-in.
    const Case cases[] = {
        { "wrong password", errorReply("invalid_credentials", 403), {}, en->sovelAuthInvalidCredentials() },
        { "wrong password, user names", Reply::text("no", 403), { .username = true }, en->sovelCredentialsInvalid() },
        { "wrong password, with code", errorReply("invalid_credentials", 403), { .totpRequired = true },
            en->sovelAuthInvalidCredentialsWithCode() },
        { "code wanted though sent", errorReply("mfa_required", 403), { .totpRequired = true },
            en->sovelAuthInvalidCredentialsWithCode() },
        { "another account", Reply::status(409), {}, en->sovelAuthDifferentAccount() },
        { "unreachable", Reply::status(502), {}, en->sovelSignInUnavailable() },
        { "malformed challenge", Reply::json(QJsonObject { { "challenge", "short" } }, 202), {},
            en->sovelSignInUnavailable() },
        { "other status", Reply::status(400), {}, en->sovelSignInFailed() },
        { "redirect", Reply::status(302), {}, en->sovelSignInFailed() },
        { "session unreadable", Reply::json(QJsonObject { { "access_token", "x" } }), {}, en->sovelSignInFailed() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("POST", "/_native/password-sign-in").reply(c.reply);
        auto* form = passwordForm(c.flags);
        form->loginField()->edit()->setText("a@b.c");
        form->passwordField()->edit()->setText("pw");
        form->codeField()->edit()->setText("123456");
        click(form->submitButton());
        // These checks come before settle(), while the answer is still outstanding; afterwards the
        // busy look is gone.
        EXPECT_TRUE(form->busy());
        EXPECT_EQ(form->submitButton()->text(), en->sovelSigningIn());
        EXPECT_FALSE(form->loginField()->edit()->isEnabled());
        settle(form);
        EXPECT_EQ(shownText(form->errorText()), c.text);
        EXPECT_EQ(form->submitButton()->text(), en->sovelSignInAction());
        EXPECT_TRUE(form->loginField()->edit()->isEnabled());
    }
    // None of the answers may leave a session behind, not even the last one, which does carry an
    // access token.
    EXPECT_FALSE(session().active());
}

TEST_F(SignInScreenTest, AFieldErrorReplacesTheServicesOldAnswerInAShortWindow)
{
    server.on("POST", "/_native/password-sign-in").reply(errorReply("invalid_credentials", 403));
    window = std::make_unique<Window>();
    // Built directly instead of through passwordForm() because it needs a window size: 700 by 700,
    // with each optional part switched on, makes room scarce.
    auto* form = window->show(
        new PasswordForm(
            { .auth = &auth, .totpRequired = true, .invitation = true, .passwordRecovery = true, .mailLogin = true }),
        { 700, 700 });
    submitValid(form);
    ASSERT_EQ(shownText(form->errorText()), en->sovelAuthInvalidCredentialsWithCode());
    if (const QString dir = qEnvironmentVariable("DORVO_SHOT_DIR"); !dir.isEmpty())
        window->widget->grab().save(dir + "/sign-in-700-server.png");

    // Two fields are now invalid, so the next click is refused on the spot. The old answer has to
    // go at that moment, since no new request will come to replace it.
    form->passwordField()->edit()->clear();
    form->codeField()->edit()->setText("12");
    click(form->submitButton());
    EXPECT_EQ(shownText(form->passwordField()->errorText()), en->sovelAuthPasswordRequired());
    EXPECT_EQ(shownText(form->errorText()), QString()) << "the answer to the earlier attempt is gone";
    // Lets the layout take in the new error lines; heights read before that would be those of the
    // earlier state.
    QCoreApplication::processEvents();
    // Nothing squeezed: every field keeps its height and its whole error line.
    for (AuthField* field : { form->loginField(), form->passwordField(), form->codeField() }) {
        // A layout short of room shrinks widgets below their size hint, so comparing with the hint
        // detects squeezing without fixed pixel values.
        EXPECT_GE(field->edit()->height(), field->edit()->sizeHint().height());
        EXPECT_GE(field->height(), field->sizeHint().height());
    }
    if (const QString dir = qEnvironmentVariable("DORVO_SHOT_DIR"); !dir.isEmpty())
        window->widget->grab().save(dir + "/sign-in-700.png");
}

TEST_F(SignInScreenTest, ErrorsAppearWithoutMovingTheFormAndMarkTheFieldsBorder)
{
    server.on("POST", "/_native/password-sign-in").reply(errorReply("invalid_credentials", 403));
    auto* form = passwordForm({ .totpRequired = true, .passwordRecovery = true });
    // The order matters: before[i], recorded below, belongs to fields[i] in both later rounds.
    const QList<AuthField*> fields { form->loginField(), form->passwordField(), form->codeField() };
    // Where a widget stands once every layout around it has been redone, one level an event-loop turn.
    const auto top = [this](QWidget* w) {
        for (int turn = 0; turn < 12; ++turn)
            QCoreApplication::processEvents();
        // Measured against the window, so a shift of any parent in between is noticed as well.
        return w->mapTo(window->widget.get(), QPoint()).y();
    };
    // The colour of the field's left border, halfway down.
    const auto border = [](AuthField* field) {
        // Grabs the edit alone and reads its first column at mid-height, away from the corners.
        const QImage image = field->edit()->grab().toImage();
        return image.pixelColor(0, image.height() / 2);
    };
    // Allows each channel to be off by up to 23: a red of 200 matches 223 but not 224. All three
    // channels have to match.
    const auto near = [](const QColor& a, const QColor& b) {
        return qAbs(a.red() - b.red()) < 24 && qAbs(a.green() - b.green()) < 24 && qAbs(a.blue() - b.blue()) < 24;
    };
    const AppTokens& colours = tokens(form);
    QList<int> before;
    for (AuthField* field : fields)
        before << top(field->edit());
    const int submitTop = top(form->submitButton());
    for (AuthField* field : fields)
        EXPECT_FALSE(near(border(field), colours.danger)) << field->objectName().toStdString();

    // Every field refused at once: nothing moves, every border turns `danger`, the focused one too.
    click(form->submitButton());
    // An edit with focus may draw its border differently, so the first field is given real focus,
    // which needs an active window, to show that the error colour still wins.
    QApplication::setActiveWindow(window->widget.get());
    fields[0]->edit()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return fields[0]->edit()->hasFocus(); }));
    for (qsizetype i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(fields[i]->objectName().toStdString());
        ASSERT_TRUE(shows(fields[i]->errorText()));
        EXPECT_EQ(top(fields[i]->edit()), before[i]);
        EXPECT_TRUE(near(border(fields[i]), colours.danger)) << border(fields[i]).name().toStdString();
    }
    // Submit stands below the fields, so it would move if an error line added any height to the
    // form.
    EXPECT_EQ(top(form->submitButton()), submitTop);

    // The service's answer appears under the fields: they stay where they are, their borders plain again.
    submitValid(form);
    // submitValid() filled all three fields correctly, which clears their own errors; what remains
    // is the service's refusal, shown for the form as a whole.
    ASSERT_EQ(shownText(form->errorText()), en->sovelAuthInvalidCredentialsWithCode());
    for (qsizetype i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(fields[i]->objectName().toStdString());
        EXPECT_EQ(top(fields[i]->edit()), before[i]);
        EXPECT_FALSE(near(border(fields[i]), colours.danger));
    }
}

TEST_F(SignInScreenTest, CodeIsAskedForWhenTheAccountWantsOne)
{
    // Both attempts get this same answer. What differs is whether a code was sent: without one it
    // is a request for the code, with one it is a refusal.
    server.on("POST", "/_native/password-sign-in").reply(errorReply("mfa_required", 403));
    auto* form = passwordForm();
    window->widget->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->widget.get()));
    form->loginField()->edit()->setText(" a@b.c");
    form->passwordField()->edit()->setText("pw");
    // With no code field on view, Return in the password field submits the form.
    QTest::keyClick(form->passwordField()->edit(), Qt::Key_Return);
    settle(form);

    // The first demand is no error: the code field shows and takes the focus.
    EXPECT_TRUE(shows(form->codeField()));
    EXPECT_FALSE(shows(form->errorText()));
    // The first attempt could not know about the code, so the key is left out instead of being
    // sent empty.
    EXPECT_FALSE(sent("/_native/password-sign-in")[0].json().contains("totp_code"));
    EXPECT_TRUE(waitUntil([&] { return form->codeField()->edit()->hasFocus(); }));

    // Now the code goes along, and another refusal is an error about all three.
    form->passwordField()->edit()->setText("pw");
    QTest::keyClicks(form->codeField()->edit(), "654321");
    QTest::keyClick(form->codeField()->edit(), Qt::Key_Return);
    settle(form);
    ASSERT_EQ(sent("/_native/password-sign-in").size(), 2);
    EXPECT_EQ(sent("/_native/password-sign-in")[1].json().value("totp_code").toString(), "654321");
    EXPECT_EQ(shownText(form->errorText()), en->sovelAuthInvalidCredentialsWithCode());

    // The same login keeps the field; another one empties and hides it.
    form->codeField()->edit()->setText("111111");
    form->loginField()->edit()->setText("a@b.c  ");
    EXPECT_TRUE(shows(form->codeField()));
    // The demand was tied to the earlier login. For a new one the form goes back to asking for the
    // password alone, and the code and the old error go with it.
    form->loginField()->edit()->setText("x@y.z");
    EXPECT_FALSE(shows(form->codeField()));
    EXPECT_TRUE(form->codeField()->edit()->text().isEmpty());
    EXPECT_FALSE(shows(form->errorText()));
}

TEST_F(SignInScreenTest, TooManyAttemptsHoldSubmitForAMinute)
{
    server.on("POST", "/_native/password-sign-in").reply(Reply::status(429));

    // The real wait: a minute, with submit off.
    {
        auto* form = passwordForm();
        form->loginField()->edit()->setText("a@b.c");
        form->passwordField()->edit()->setText("pw");
        click(form->submitButton());
        settle(form);
        // The timer exists only while the wait lasts; the shortened part below takes its
        // disappearance as the end of the wait.
        ASSERT_TRUE(form->rateLimitTimer());
        EXPECT_EQ(form->rateLimitTimer()->interval(), 60000);
        EXPECT_TRUE(form->rateLimitTimer()->isActive());
        EXPECT_EQ(shownText(form->errorText()), en->sovelRateLimited());
    }

    // Shortened, for both fields that submit with Enter.
    PasswordForm::setRateLimitMs(300);
    for (bool totp : { false, true }) {
        SCOPED_TRACE(totp ? "code field" : "password field");
        // Clears the recorded requests for the count below; the 429 set at the top still answers.
        server.clear();
        auto* form = passwordForm({ .totpRequired = totp });
        // The field whose Return key submits: the code field when there is one, otherwise the
        // password.
        QLineEdit* last = totp ? form->codeField()->edit() : form->passwordField()->edit();
        form->loginField()->edit()->setText("a@b.c");
        form->passwordField()->edit()->setText("pw");
        form->codeField()->edit()->setText("123456");
        QTest::keyClick(last, Qt::Key_Return);
        settle(form);
        EXPECT_FALSE(form->submitButton()->isEnabled());
        // With the button off, Return and a direct _submit() are the ways left to send a request.
        // Both have to be stopped by the form itself, so the count stays at one.
        QTest::keyClick(last, Qt::Key_Return);
        form->_submit();
        EXPECT_EQ(sent("/_native/password-sign-in").size(), 1);
        EXPECT_FALSE(form->busy());
        // The wait is 300 ms; three seconds leave room for a slow machine. When it ends, the
        // message and the lock on submit go together.
        ASSERT_TRUE(waitUntil([&] { return !form->rateLimitTimer(); }, 3000));
        EXPECT_FALSE(shows(form->errorText()));
        EXPECT_TRUE(form->submitButton()->isEnabled());
    }
}

TEST_F(SignInScreenTest, MailedCodeTakesSixToEightDigits)
{
    server.on("POST", "/_native/mail-login/confirm").reply(errorReply("invalid_code", 403));
    // A ready challenge opens the form on its code step, so no address has to be requested first.
    auto* form = mailForm({ .challenge = kChallenge });
    QLineEdit* code = form->codeField()->edit();
    // One digit short of the minimum, so the form refuses it under the field without asking the
    // service.
    QTest::keyClicks(code, "12345");
    click(form->submitButton());
    EXPECT_EQ(shownText(form->codeField()->errorText()), en->sovelMailCodeInvalid());
    EXPECT_TRUE(sent("/_native/mail-login/confirm").isEmpty());

    code->clear();
    // The field stops at eight characters: the ninth digit and the letter are dropped while
    // typing.
    QTest::keyClicks(code, "123456789x");
    EXPECT_EQ(code->text(), "12345678");

    for (const QString digits : { "123456", "1234567", "12345678" }) {
        code->setText(digits);
        QTest::keyClick(code, Qt::Key_Return);
        settle(form);
        // last() because the requests of the three rounds add up. It also shows that each length
        // is sent as typed, without padding or cutting.
        EXPECT_EQ(sent("/_native/mail-login/confirm").last().json().value("code").toString(), digits);
        // Same wording as for five digits, but on the form's error line, since this time the
        // service refused the code.
        EXPECT_EQ(shownText(form->errorText()), en->sovelMailCodeInvalid());
        EXPECT_EQ(window->widget->focusWidget(), code) << "the next try is typed at once";
    }
}

TEST_F(SignInScreenTest, MailedCodeRequestResendAndChangeOfAddress)
{
    server.on("POST", "/_native/mail-login/request")
        .reply(Reply::json(QJsonObject { { "challenge", kChallenge } }, 202));
    // The resend answer carries no challenge, so the one from the first request stays in use.
    server.on("POST", "/_native/mail-login/resend").reply(Reply::json(QJsonObject {}, 202));
    auto* form = mailForm({ .email = " a@b.c" });
    EXPECT_TRUE(form->emailField()->edit()->text().isEmpty()) << "not an address as it stands";
    EXPECT_EQ(form->submitButton()->text(), en->sovelMailSend());
    // The trailing space is trimmed for the request but stays in the field, as the return to the
    // address step shows at the end.
    form->emailField()->edit()->setText("a@b.c ");
    QTest::keyClick(form->emailField()->edit(), Qt::Key_Return);
    settle(form);
    EXPECT_EQ(sent("/_native/mail-login/request")[0].json().value("email").toString(), "a@b.c");

    EXPECT_TRUE(form->onCodeStep());
    EXPECT_EQ(window->widget->focusWidget(), form->codeField()->edit()) << "the digits go into the code at once";
    EXPECT_EQ(form->heading()->titleText()->text(), en->sovelMailCheckInbox());
    EXPECT_EQ(shownText(form->heading()->subtitleText()), en->sovelMailCodeSent());
    // A longer subtitle (as the Russian one is) wraps in the column with its last line shown.
    form->heading()->setTexts(form->heading()->titleText()->text(), en->sovelMailCodeSent().repeated(3));
    StyledText* subtitle = form->heading()->subtitleText();
    // Wrapping takes effect once the layout has run, hence the wait. More than one line, and a
    // height equal to what that width needs, means that no line is cut off.
    EXPECT_TRUE(waitUntil([subtitle] {
        return subtitle->lineCountFor(subtitle->width()) > 1
            && subtitle->height() == subtitle->heightForWidth(subtitle->width());
    }));
    form->heading()->setTexts(form->heading()->titleText()->text(), en->sovelMailCodeSent());
    EXPECT_EQ(form->submitButton()->text(), en->sovelSignInAction());
    EXPECT_FALSE(shows(form->emailField()));

    // A half-typed code belongs to the earlier mail, so asking for a new one empties the field.
    form->codeField()->edit()->setText("123");
    click(form->resendButton());
    settle(form);
    EXPECT_EQ(sent("/_native/mail-login/resend")[0].json().value("challenge").toString(), kChallenge);
    EXPECT_EQ(shownText(form->resentText()), en->sovelMailResent());
    EXPECT_TRUE(form->codeField()->edit()->text().isEmpty());

    // Going back is a local step: the address is still there as typed, and the notice about the
    // second mail is gone.
    click(form->changeEmailButton());
    EXPECT_FALSE(form->onCodeStep());
    EXPECT_EQ(form->emailField()->edit()->text(), "a@b.c ");
    EXPECT_FALSE(shows(form->resentText()));
    EXPECT_EQ(form->heading()->titleText()->text(), en->sovelMailLogin());
}

// Runs into answers after which the current code is useless. The form either returns to its
// address step or closes, leaving at most a way back to the password form.
TEST_F(SignInScreenTest, MailedCodeThatCannotGoOn)
{
    struct Case {
        const char* name;
        std::optional<QString> fieldChallenge; // the password step asked for the code
        // Decides whether the form gets an onPasswordInstead callback; without one there is
        // nothing to go back to.
        bool fromPasswordForm;
        Reply reply;
        bool closed;
        QString message;
        QString remainingButton; // empty: none
    };
    // An ended challenge the form asked for itself can be replaced by requesting another, so it
    // stays open. One handed over by the password step cannot, because a new one takes the
    // password again. When the service insists on the password first, mail alone cannot go on in
    // either setup.
    const Case cases[] = {
        { "ended, own code", std::nullopt, true, errorReply("mail_challenge_ended", 410), false,
            en->sovelMailChallengeEnded(), en->sovelMailPasswordInstead() },
        { "ended, second step", kChallenge, true, errorReply("mail_challenge_ended", 410), true,
            en->sovelMailChallengeEnded(), en->sovelMailBackToSignIn() },
        { "password first, from the password form", std::nullopt, true, errorReply("mail_password_required", 403), true,
            en->sovelMailPasswordRequired(), en->sovelMailPasswordInstead() },
        { "password first, mail only", std::nullopt, false, errorReply("mail_password_required", 403), true,
            en->sovelMailPasswordRequired(), {} },
    };
    server.on("POST", "/_native/mail-login/request")
        .reply(Reply::json(QJsonObject { { "challenge", kChallenge } }, 202));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("POST", "/_native/mail-login/confirm").reply(c.reply);
        MailSignInForm::Args args { .email = "a@b.c", .challenge = c.fieldChallenge };
        if (c.fromPasswordForm)
            args.onPasswordInstead = [](const QString&) {};
        auto* form = mailForm(std::move(args));
        if (!c.fieldChallenge) {
            click(form->submitButton());
            settle(form);
        }
        form->codeField()->edit()->setText("123456");
        click(form->submitButton());
        settle(form);

        EXPECT_EQ(form->closed(), c.closed);
        EXPECT_EQ(shownText(form->errorText()), c.message);
        if (c.closed) {
            EXPECT_FALSE(shows(form->codeField()));
            EXPECT_FALSE(shows(form->emailField()));
            EXPECT_FALSE(shows(form->submitButton()));
            EXPECT_FALSE(shows(form->heading()->subtitleText()));
        } else {
            // Back on the address step, with the message.
            EXPECT_FALSE(form->onCodeStep());
            EXPECT_TRUE(shows(form->emailField()));
            EXPECT_EQ(form->emailField()->edit()->text(), "a@b.c");
        }
        QStringList buttons;
        for (QPushButton* b : { form->resendButton(), form->changeEmailButton(), form->passwordInsteadButton() })
            if (shows(b))
                buttons.append(b->text());
        // A closed form offers one button, the way back, or none when mail is the only method. Its
        // label depends on how the form was reached.
        if (c.closed)
            EXPECT_EQ(buttons, c.remainingButton.isEmpty() ? QStringList {} : QStringList { c.remainingButton });
    }
}

TEST_F(SignInScreenTest, BetweenPasswordAndMailedCode)
{
    // The answer to a correct password that still needs a mailed code: status 202 with a challenge
    // instead of a session.
    server.on("POST", "/_native/password-sign-in").reply(Reply::json(QJsonObject { { "challenge", kChallenge } }, 202));
    auto* form = passwordForm({ .mailLogin = true });

    // To the mail form and back: an untrimmed login is not taken over; the typed address comes back.
    form->loginField()->edit()->setText(" a@b.c ");
    form->passwordField()->edit()->setText("secret");
    click(form->findChild<QPushButton*>("sovel-mail-login"));
    MailSignInForm* mail = form->mailForm();
    ASSERT_TRUE(shows(mail));
    EXPECT_TRUE(mail->emailField()->edit()->text().isEmpty());
    // Leaving for the mail form wipes the typed password, so it is not kept behind the other form.
    EXPECT_TRUE(form->passwordField()->edit()->text().isEmpty());
    mail->emailField()->edit()->setText(" x@y.z ");
    click(mail->passwordInsteadButton());
    // Going back removes the mail form, so the mail pointer is stale from here on and is fetched
    // again below.
    EXPECT_FALSE(form->mailForm());
    EXPECT_TRUE(shows(form->submitButton()));
    EXPECT_EQ(form->loginField()->edit()->text(), "x@y.z");

    // An address as it stands is taken over.
    click(form->findChild<QPushButton*>("sovel-mail-login"));
    EXPECT_EQ(form->mailForm()->emailField()->edit()->text(), "x@y.z");
    click(form->mailForm()->passwordInsteadButton());

    // A password that wants a mailed code as well opens the second step.
    form->passwordField()->edit()->setText("secret");
    click(form->submitButton());
    settle(form);
    mail = form->mailForm();
    ASSERT_TRUE(shows(mail));
    EXPECT_TRUE(mail->onCodeStep());
    EXPECT_EQ(mail->heading()->titleText()->text(), en->sovelMailConfirmSignIn());
    EXPECT_EQ(shownText(mail->heading()->subtitleText()), en->sovelMailSecondStep());
    // The code confirms the password sign-in just made, so another address makes no sense here;
    // the way out is back to the start.
    EXPECT_FALSE(shows(mail->changeEmailButton()));
    EXPECT_EQ(mail->passwordInsteadButton()->text(), en->sovelMailBackToSignIn());
    click(mail->passwordInsteadButton());
    EXPECT_EQ(form->loginField()->edit()->text(), "x@y.z");
    // The login survives the round trip, the password has to be typed again.
    EXPECT_TRUE(form->passwordField()->edit()->text().isEmpty());
}

TEST_F(SignInScreenTest, ExpiredSessionSignsInAgainToTheSameAccountOnly)
{
    // The session ran out a minute ago but its account is still held, which turns the form into
    // "sign in again" for acc-1.
    holdSession("acc-1", QDateTime::currentMSecsSinceEpoch() - 60000);
    // The service accepts the credentials but for acc-2, so the refusal has to come from comparing
    // accounts in the client.
    server.on("POST", "/_native/password-sign-in").reply(sessionReply("acc-2"));
    server.on("POST", "/_native/sign-out").reply(Reply::json(QJsonObject { { "ok", true } }));
    auto* form = passwordForm();
    EXPECT_EQ(form->heading()->titleText()->text(), en->sovelSignInAgain());
    EXPECT_EQ(shownText(form->heading()->subtitleText()), en->sovelAuthExpired());
    EXPECT_EQ(form->switchAccountButton()->text(), en->sovelSwitchAccount());

    // "Switch account" is the confirmed sign-out; cancelled here.
    click(form->switchAccountButton());
    ConfirmDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = window->widget->findChild<ConfirmDialog*>()) != nullptr; }));
    EXPECT_EQ(dialog->titleText()->text(), en->sovelSignOutTitle());
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return dialog->isFinished(); }));
    // Cancelling must leave no trace: no request of any kind has gone out since the form opened.
    EXPECT_TRUE(server.requests().isEmpty());

    form->loginField()->edit()->setText("b@c.d");
    form->passwordField()->edit()->setText("pw");
    click(form->submitButton());
    settle(form);
    EXPECT_EQ(shownText(form->errorText()), en->sovelAuthDifferentAccount());
    EXPECT_FALSE(session().active());
    ASSERT_EQ(sent("/_native/sign-out").size(), 1);
    // The session the service opened for acc-2 is not simply forgotten: it is revoked with its own
    // token, the one from sessionReply(), so it does not stay open there.
    EXPECT_EQ(sent("/_native/sign-out")[0].header("authorization"), "Bearer tok-new");
}

// The plain successful path through the whole screen: methods, form, session. The other tests of
// the password form mostly end in a refusal.
TEST_F(SignInScreenTest, SignedInThroughTheScreen)
{
    server.on("GET", "/_native/auth-methods").reply(methodsReply(true));
    server.on("POST", "/_native/password-sign-in").reply(sessionReply("acc-1"));
    Window w;
    auto* screen = w.show(new SovelAuthScreen);
    ASSERT_TRUE(waitUntil([&] { return screen->shown() == SovelAuthScreen::Shown::passwordForm; }));
    auto* form = screen->findChild<PasswordForm*>();
    form->loginField()->edit()->setText("a@b.c");
    form->passwordField()->edit()->setText("pw");
    click(form->submitButton());
    settle(form);
    EXPECT_TRUE(session().active());
    // Success also wipes the password from the field, which still exists after signing in.
    EXPECT_TRUE(form->passwordField()->edit()->text().isEmpty());
    EXPECT_FALSE(shows(form->errorText()));
}

TEST_F(SignInScreenTest, ScreenThatGoesAwayMidRequestIsLeftAlone)
{
    struct Case {
        const char* name;
        std::function<void(SovelAuthScreen*)> start; // starts a request the server holds
        QString path;
    };
    // The first case starts nothing because showing the screen already sends the methods request.
    // The other two go through the password form, which the methods answer brings up even though
    // mail is offered too.
    const Case cases[] = {
        { "methods", [](SovelAuthScreen*) {}, "/_native/auth-methods" },
        { "password",
            [](SovelAuthScreen* screen) {
                auto* form = screen->findChild<PasswordForm*>();
                form->loginField()->edit()->setText("a@b.c");
                form->passwordField()->edit()->setText("pw");
                form->_submit();
            },
            "/_native/password-sign-in" },
        { "mailed code",
            [](SovelAuthScreen* screen) {
                auto* form = screen->findChild<PasswordForm*>();
                QTest::mouseClick(form->findChild<QPushButton*>("sovel-mail-login"), Qt::LeftButton);
                form->mailForm()->emailField()->edit()->setText("a@b.c");
                form->mailForm()->_submit();
            },
            "/_native/mail-login/request" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear();
        const bool holdMethods = c.path == "/_native/auth-methods";
        // Held in the first case, where this is the request under test; answered at once in the
        // others, so the screen can get as far as its form.
        server.on("GET", "/_native/auth-methods").reply(holdMethods ? Reply::hold() : methodsReply(true, true));
        server.on("POST", c.path).reply(Reply::hold());
        auto w = std::make_unique<Window>();
        auto* screen = w->show(new SovelAuthScreen);
        if (!holdMethods)
            ASSERT_TRUE(waitUntil([&] { return screen->shown() == SovelAuthScreen::Shown::passwordForm; }));
        c.start(screen);
        // Makes sure the request has reached the server before the window goes; otherwise there
        // might be no late answer to test.
        ASSERT_TRUE(waitUntil([&] { return server.held() == 1; }));
        // Destroys the window and the screen in it while the request is still open.
        w.reset();
        // The late answer finds nobody.
        server.release(holdMethods ? methodsReply(true) : sessionReply("acc-1"));
        // Runs the event loop long enough for the answer to come in. A callback still holding the
        // destroyed screen would be called here.
        QTest::qWait(50);
        // For the password case the late answer is a complete session, so this shows that a
        // sign-in nobody waits for any more does not take effect.
        EXPECT_FALSE(session().active());
    }
}

} // namespace
