// The confirmed sign-out: what the question says, what cancel and a late answer send, and the toasts.
#include "screens/sign_out.h"

#include "app/screens/signin_stage.h"
#include "support/await.h"
#include "ui/overlays.h"
#include "ui/styled_text.h"

#include <QtWidgets/QPushButton>

using namespace testsupport;

namespace {

// A test starts sovelSignOut() through ask(), clicks the dialog, then waits for the shared done
// flag before checking requests, session, store calls and toast.
class SignOutTest : public SignInTest {
protected:
    void SetUp() override
    {
        // The base goes first: it sets the origin, resets the session and connects the fake store,
        // all of which holdSession() needs.
        SignInTest::SetUp();
        // 3600000 ms is one hour ahead, so the record is restored as a live session and tok-1 is
        // the token a sign-out should send.
        holdSession("acc-1", QDateTime::currentMSecsSinceEpoch() + 3600000, QStringLiteral("tok-1"));
        view = window.show(new QWidget);
    }

    // Starts the sign-out and gives back the question it asks (an earlier one may still be leaving).
    ConfirmDialog* ask(std::shared_ptr<bool> done)
    {
        // The returned task is dropped. A QCoro task starts at once and runs on without its
        // handle, so done is the only sign that it ended.
        run(view, std::move(done));
        ConfirmDialog* dialog = nullptr;
        // Finished dialogs are skipped, because a closed one can still be a child of the window.
        // If no question appears the result stays null, so callers assert on it first.
        waitUntil([&] {
            for (ConfirmDialog* d : window.widget->findChildren<ConfirmDialog*>())
                if (!d->isFinished())
                    dialog = d;
            return dialog != nullptr;
        });
        return dialog;
    }

    // The flag is shared by value, so it outlives a test that returns early on a failed assertion
    // while the coroutine is still suspended.
    static QCoro::Task<void> run(QWidget* context, std::shared_ptr<bool> done)
    {
        auto signingOut = sovelSignOut(context);
        co_await std::move(signingOut);
        *done = true;
    }

    // No toast gives an empty string, so isEmpty() stands for "nothing was shown".
    QString toastText() const
    {
        Toast* shown = currentToast(window.widget.get());
        return shown ? shown->textView()->text() : QString();
    }

    Window window;
    // The window's layout gives it a parent, so the window deletes it unless a test does so
    // earlier.
    QWidget* view = nullptr;
};

TEST_F(SignOutTest, CancelSendsNothing)
{
    auto done = std::make_shared<bool>(false);
    ConfirmDialog* dialog = ask(done);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->titleText()->text(), en->sovelSignOutTitle());
    EXPECT_EQ(dialog->messageText()->text(), en->sovelSignOutMac());
    EXPECT_EQ(dialog->confirmButton()->text(), en->sovelSignOutAction());
    EXPECT_EQ(dialog->cancelButton()->text(), en->actionCancel());
    EXPECT_EQ(dialog->confirmButton()->property("variant").toString(), "danger");

    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return *done; }));
    // Asked without a path, so a request to any endpoint would fail this.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(session().active());
    EXPECT_TRUE(toastText().isEmpty());
}

TEST_F(SignOutTest, FailureIsToldInAToast)
{
    // arrange runs after the session is held and may hold it again; stillActive is what the
    // session must report once the sign-out has ended.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString toast;
        bool stillActive;
    };
    const Case cases[] = {
        { "not confirmed", [this] { server.on("POST", "/_native/sign-out").reply(Reply::status(500)); },
            en->sovelSignOutUnconfirmed(), true },
        { "no connection",
            [this] {
                // A session is kept for one origin only: held again for the closed one.
                qputenv("DORVO_ORIGIN", FixtureServer::closedOrigin().toUtf8());
                holdSession("acc-1", QDateTime::currentMSecsSinceEpoch() + 3600000, QStringLiteral("tok-1"));
            },
            en->sovelSignOutFailed(), true },
        { "host cannot wipe",
            [this] {
                server.on("POST", "/_native/sign-out").reply(Reply::json(QJsonObject { { "ok", true } }));
                // The service agrees but the store refuses, so the session ends while the stored
                // account stays, unlike the two cases above.
                host.refuse = QStringList { "wipe" };
            },
            en->sovelSignOutFailed(), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Held anew each round: the "no connection" case leaves a record bound to the closed
        // origin, which is no use once the fixture origin is back.
        holdSession("acc-1", QDateTime::currentMSecsSinceEpoch() + 3600000, QStringLiteral("tok-1"));
        c.arrange();
        auto done = std::make_shared<bool>(false);
        ConfirmDialog* dialog = ask(done);
        ASSERT_TRUE(dialog);
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        // The flag is set only after sovelSignOut() returns, so a failure has to end in a normal
        // return and not in an exception.
        ASSERT_TRUE(waitUntil([&] { return *done; }, 10000));
        EXPECT_TRUE(waitUntil([&] { return toastText() == c.toast; }));
        EXPECT_EQ(session().active(), c.stillActive);
        EXPECT_TRUE(session().account().has_value()) << "the record stays until a wipe succeeds";
        if (Toast* shown = currentToast(window.widget.get()))
            shown->dismiss();
        // The last two cases expect the same text, so a toast left over from one would satisfy the
        // next.
        waitUntil([&] { return !currentToast(window.widget.get()); });
        qputenv("DORVO_ORIGIN", server.origin().toUtf8());
        host.refuse.clear();
    }
}

TEST_F(SignOutTest, ConfirmedSignOutRevokesAndWipes)
{
    server.on("POST", "/_native/sign-out").reply(Reply::json(QJsonObject { { "ok", true } }));
    auto done = std::make_shared<bool>(false);
    ConfirmDialog* dialog = ask(done);
    ASSERT_TRUE(dialog);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return *done; }));
    ASSERT_EQ(server.requests("/_native/sign-out").size(), 1);
    EXPECT_EQ(server.requests("/_native/sign-out")[0].header("authorization"), "Bearer tok-1");
    // holdSession() cleared the call list during SetUp, so this wipe can only come from the
    // sign-out.
    EXPECT_TRUE(host.calls.contains("wipe"));
    EXPECT_FALSE(session().active());
    EXPECT_FALSE(session().account());
    EXPECT_TRUE(toastText().isEmpty());
}

TEST_F(SignOutTest, ViewThatWentAwayGetsNothing)
{
    // Closed while the question is open: a yes sends nothing.
    auto done = std::make_shared<bool>(false);
    ConfirmDialog* dialog = ask(done);
    ASSERT_TRUE(dialog);
    // The dialog hangs on the window and not on the view, so it can still be clicked while the
    // coroutine holds a context that is gone.
    delete view;
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return *done; }));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(session().active());

    // Closed while the service is asked: its refusal shows no toast.
    view = new QWidget(window.widget.get());
    // The delay leaves time to delete the view after the request has arrived and before its
    // refusal comes back.
    server.on("POST", "/_native/sign-out").reply(Reply::status(500).after(100));
    *done = false;
    dialog = ask(done);
    ASSERT_TRUE(dialog);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    // Waiting for the request proves the sign-out is past its question, so the deletion below hits
    // the second wait and not the first.
    ASSERT_TRUE(waitUntil([&] { return !server.requests("/_native/sign-out").isEmpty(); }));
    delete view;
    ASSERT_TRUE(waitUntil([&] { return *done; }));
    EXPECT_TRUE(toastText().isEmpty());
    EXPECT_TRUE(session().active());
}

TEST(SovelErrorText, EachValueHasItsText)
{
    // The language is global, so it is put back at the end. Only EXPECT checks are used, so a
    // failure can't skip that.
    const QString language = textLanguage();
    for (const char* code : { "de", "en", "es", "ru", "uk" }) {
        setTextLanguage(QString::fromLatin1(code));
        const auto texts = t();
        EXPECT_EQ(localized(SovelError::signOutUnconfirmed, *texts), texts->sovelSignOutUnconfirmed());
        EXPECT_EQ(localized(SovelError::signOutFailed, *texts), texts->sovelSignOutFailed());
        EXPECT_NE(texts->sovelSignOutUnconfirmed(), texts->sovelSignOutFailed());
    }
    setTextLanguage(language);
}

} // namespace
