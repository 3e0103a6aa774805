// The account profile against the fixture server: what a save sends, the name checks, the load
// failure, the username block's states and messages, the account pages, and a sign-out while a
// read is under way.
#include "base/text_length.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "platform/links.h"
#include "screens/sovel_profile.h"
#include "theme.h"
#include "ui/states.h"

#include "app/features/today/home_fixture.h"

#include <kit/messenger.h>
#include <kit/method_channel.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

using namespace testsupport;

namespace {

// Wraps a user object in the answer that both the read and the save of /api/persona give here.
QJsonObject personaWith(const QJsonObject& user)
{
    return { { "persona", QJsonObject { { "lang", "en" } } }, { "user", user } };
}

// user("Sam", "m") gives the forms nom "Sam" and gen "Sama". An undefined gender leaves the key
// out altogether, which is how the load test gets an answer without one; a null would be inserted
// as null.
QJsonObject user(const QString& name, const QJsonValue& gender)
{
    QJsonObject u { { "name", QJsonObject { { "nom", name }, { "gen", name + "a" } } } };
    if (!gender.isUndefined())
        u.insert("gender", gender);
    return u;
}

// A missing widget counts as not shown, so callers can pass a findChild() result straight in.
// Hidden parents up to the window count too, but not whether the window itself is on screen.
bool shows(const QWidget* view)
{
    return view && view->isVisibleTo(view->window());
}

// By default the account offers a password only and the persona is Sam with "m". Tests replace
// single answers before they open the page.
class ProfileTest : public HomeTestBase {
protected:
    void SetUp() override
    {
        HomeTestBase::SetUp();
        Persona::instance().resetForTesting();
        server.on("GET", "/api/persona").reply(Reply::json(personaWith(user("Sam", "m"))));
        // Lays the sent members over a fresh Sam/"m" each time and remembers nothing. A post of
        // gender "f" is answered with Sam and "f", but a later post of only a name is answered
        // with "m" again.
        server.on("POST", "/api/persona").handle([](const Request& r) {
            QJsonObject u = user("Sam", "m");
            const QJsonObject sent = r.json().value("user").toObject();
            for (auto it = sent.begin(); it != sent.end(); ++it)
                u.insert(it.key(), it.value());
            return Reply::json(personaWith(u));
        });
        methods(QJsonObject { { "password", true }, { "totp_required", false } });
        server.on("GET", "/api/account/username").reply(Reply::status(404));
    }
    void TearDown() override
    {
        // The page goes first, while the persona singleton and the server still exist; only then
        // is the shared state reset.
        window.reset();
        settle();
        Persona::instance().resetForTesting();
        HomeTestBase::TearDown();
    }

    // The two fixed flags overwrite whatever the caller passes, so a test names only the extra
    // features it wants offered.
    void methods(QJsonObject flags)
    {
        flags.insert("password", true);
        flags.insert("totp_required", false);
        server.on("GET", "/_native/auth-methods").reply(Reply::json(flags));
    }

    // Returns once the form is up or its load has failed. The username block and account rows come
    // from reads of their own, so tests that need them wait again.
    SovelProfileScreen* open()
    {
        auto* page = mount(new SovelProfileScreen);
        EXPECT_TRUE(waitUntil([page] { return page->saveButton()->isVisibleTo(page) || page->loadFailed(); }));
        settle();
        return page;
    }

    // Loads use the same path, so only the POST bodies are kept, in the order they arrived.
    QList<QJsonObject> personaPosts() const
    {
        QList<QJsonObject> bodies;
        for (const Request& r : server.requests("/api/persona"))
            if (r.method == "POST")
                bodies << r.json();
        return bodies;
    }

    // Inserting over the selection passes through the field's length limit and validator, which
    // setText() doesn't do for a validator. Refused input can therefore leave the old text in
    // place.
    static void type(QLineEdit* field, const QString& text)
    {
        field->selectAll();
        field->insert(text);
    }
};

TEST_F(ProfileTest, SaveSendsOnlyWhatChanged)
{
    SovelProfileScreen* page = open();
    EXPECT_EQ(page->nameField()->text(), "Sam");
    EXPECT_FALSE(page->saveButton()->isEnabled());

    // Only the pronoun.
    QTest::mouseClick(page->genderButton("f"), Qt::LeftButton);
    EXPECT_TRUE(page->genderButton("f")->isChecked());
    ASSERT_TRUE(page->saveButton()->isEnabled());
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    // The server sees the request before the page has its answer, so the count alone would be too
    // early for the checks below.
    ASSERT_TRUE(waitUntil([&] { return personaPosts().size() == 1 && !page->isSaving(); }));
    EXPECT_EQ(personaPosts().last(), QJsonObject({ { "user", QJsonObject { { "gender", "f" } } } }));
    EXPECT_FALSE(page->saveButton()->isEnabled()) << "saved values are the new baseline";

    // Only the name, with blanks around it: six equal forms, and the field keeps the trimmed text.
    type(page->nameField(), "  Ann  ");
    ASSERT_TRUE(page->saveButton()->isEnabled());
    QTest::keyClick(page->nameField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return personaPosts().size() == 2 && !page->isSaving(); }));
    QJsonObject forms;
    for (const char* key : { "nom", "gen", "dat", "acc", "ins", "pre" })
        forms.insert(key, "Ann");
    // No gender in the body: "f" was stored by the first save and no longer differs.
    EXPECT_EQ(personaPosts().last(), QJsonObject({ { "user", QJsonObject { { "name", forms } } } }));
    EXPECT_EQ(page->nameField()->text(), "Ann");
    EXPECT_EQ(toastText(), t()->personaSaved());

    // Typing back what was saved disables Save again.
    type(page->nameField(), "Bob");
    QTest::mouseClick(page->genderButton("m"), Qt::LeftButton);
    // Both values now differ from the saved Ann and "f".
    EXPECT_TRUE(page->saveButton()->isEnabled());
    type(page->nameField(), " Ann");
    QTest::mouseClick(page->genderButton("f"), Qt::LeftButton);
    // The comparison uses the trimmed name, so " Ann" equals the saved "Ann" although the field
    // still holds the blank.
    EXPECT_FALSE(page->saveButton()->isEnabled());

    // A failed save keeps the edits and says so until the next edit; Save stays on for a retry.
    server.on("POST", "/api/persona").reply(Reply::json(QJsonObject { { "error", "down" } }, 500));
    type(page->nameField(), "Kim");
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    // saveFailed() is waited for together with the end of the save, since Save can only come back
    // on once the request is over.
    ASSERT_TRUE(waitUntil([&] { return page->saveFailed() && !page->isSaving(); }));
    settle();
    EXPECT_TRUE(shows(page->findChild<QWidget*>("saveFailed")));
    EXPECT_EQ(page->nameField()->text(), "Kim");
    EXPECT_TRUE(page->saveButton()->isEnabled());
    type(page->nameField(), "Kimi");
    EXPECT_FALSE(shows(page->findChild<QWidget*>("saveFailed")));
}

// The pronouns are one segmented control: both segments outlined together, the chosen one tinted.
TEST_F(ProfileTest, TheChosenPronounReadsAsChosen)
{
    SovelProfileScreen* page = open();
    // The light theme on this window only: the app-wide theme would bring its key handling along.
    const AppTheme theme = buildTheme(AppTokens::light);
    window->setPalette(theme.palette);
    window->setAutoFillBackground(true);
    window->setStyleSheet(theme.styleSheet);
    TokensOf::install(window.get(), &AppTokens::light);
    // Both pronouns take a turn, so the tint has to follow the choice and can't belong to one
    // segment.
    for (const QString chosen : { "f", "m" }) {
        SCOPED_TRACE(chosen.toStdString());
        QTest::mouseClick(page->genderButton(chosen), Qt::LeftButton);
        settle();
        QPushButton* on = page->genderButton(chosen);
        QPushButton* off = page->genderButton(chosen == "f" ? "m" : "f");
        ASSERT_TRUE(on->isChecked());
        ASSERT_FALSE(off->isChecked());
        // Inside the padding, clear of the label; and the top edge, where the outline runs.
        // Read off the window, where what a segment leaves clear shows the page behind it.
        const QImage shot = window->grab().toImage();
        // Widget coordinates are used directly as image pixels, which holds at a device pixel
        // ratio of 1.
        const auto at = [&](QPushButton* b, QPoint p) { return shot.pixelColor(b->mapTo(window.get(), p)); };
        const auto inside = [&](QPushButton* b) { return at(b, QPoint(6, b->height() / 2)); };
        const auto edge = [&](QPushButton* b) { return at(b, QPoint(b->width() / 2, 0)); };
        // Lower lightness means darker, which is what a tint does on the light theme.
        EXPECT_LT(inside(on).lightness(), inside(off).lightness()) << "the chosen segment is tinted";
        for (QPushButton* b : { on, off })
            EXPECT_NE(edge(b), inside(b)) << b->objectName().toStdString() << " is outlined";
    }
}

TEST_F(ProfileTest, SaveLeavesTheKeyboardWithNoField)
{
    methods({ { "username", true } });
    server.on("GET", "/api/account/username")
        .reply(Reply::json(QJsonObject { { "editable", true }, { "email", QJsonValue() }, { "username", "abcd" } }));
    SovelProfileScreen* page = open();
    // The block exists before its own read has ended, so both the pointer and the loaded profile
    // are needed.
    ASSERT_TRUE(waitUntil([page] { return page->usernameSettings() && page->usernameSettings()->profile(); }));
    window->activateWindow();
    // A widget has focus only in an active window. Without this wait the negative focus checks
    // below would pass without testing anything.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::mouseClick(page->genderButton("f"), Qt::LeftButton);
    // Focus is set by hand so that the button surely holds it. Qt moves the focus on when a
    // focused widget is disabled, and that is the moment under test.
    page->saveButton()->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return personaPosts().size() == 1 && !page->isSaving(); }));
    // The disabled button hands the keyboard to no field, the username's least of all.
    EXPECT_FALSE(page->usernameSettings()->field()->hasFocus());
    // Either nothing has the focus or something outside the page does.
    EXPECT_FALSE(QApplication::focusWidget() && page->isAncestorOf(QApplication::focusWidget()));
}

TEST_F(ProfileTest, NameChecks)
{
    // A loaded name longer than the limit is shown whole, with the error at once.
    const QString long41 = QString(41, QLatin1Char('a'));
    // 41 letters is one over the limit of 40 and reaches the field from the server, not by typing.
    server.on("GET", "/api/persona").reply(Reply::json(personaWith(user(long41, "f"))));
    SovelProfileScreen* page = open();
    EXPECT_EQ(page->nameField()->text(), long41);
    EXPECT_EQ(page->gender(), "f");
    EXPECT_EQ(page->nameError(), t()->sovelProfileNameTooLong());
    EXPECT_TRUE(shows(page->findChild<QWidget*>("nameError")));
    EXPECT_FALSE(page->saveButton()->isEnabled());

    struct Case {
        QString typed;
        QString shown; // what the field holds after the edit
        QString error;
        bool canSave;
    };
    // One visible character made of two code points, or four UTF-16 units. Forty of them count 40
    // for the field but 80 code points for the length check, so the text goes in and is still an
    // error.
    const QString thumb = QStringLiteral("👍🏽");
    const Case cases[] = {
        { QString(40, QLatin1Char('b')), QString(40, QLatin1Char('b')), {}, true },
        // Forty visible characters of two code points each fit the field, and are still too long.
        { thumb.repeated(40), thumb.repeated(40), t()->sovelProfileNameTooLong(), false },
        { "   ", "   ", t()->sovelProfileNameRequired(), false },
        { "Ann\nLee", "AnnLee", {}, true },
    };
    // All cases run on one page, so each edit also has to clear the error left by the one before.
    for (const Case& c : cases) {
        type(page->nameField(), c.typed);
        EXPECT_EQ(page->nameField()->text(), c.shown) << c.typed.toStdString();
        EXPECT_EQ(page->nameError(), c.error) << c.typed.toStdString();
        EXPECT_EQ(page->saveButton()->isEnabled(), c.canSave) << c.typed.toStdString();
    }
    // A forty-first visible character is refused.
    type(page->nameField(), thumb.repeated(40));
    // Moves the cursor to the end without selecting, so the next insert adds to the text and
    // doesn't replace it.
    page->nameField()->end(false);
    page->nameField()->insert(thumb);
    EXPECT_EQ(visibleLength(page->nameField()->text()), 40);
    EXPECT_EQ(page->findChild<StyledText*>("nameCounter")->text(), "40/40");
}

TEST_F(ProfileTest, LoadFailureAndRetry)
{
    // In the first three cases the request succeeds but the body lacks a usable name or gender;
    // the page must treat that like a server error.
    struct Case {
        const char* what;
        Reply reply;
    } cases[] = {
        { "no gender", Reply::json(personaWith(user("Sam", QJsonValue::Undefined))) },
        { "other gender", Reply::json(personaWith(user("Sam", "x"))) },
        { "no name", Reply::json(personaWith(QJsonObject { { "gender", "m" } })) },
        { "server error", Reply::json(QJsonObject { { "error", "down" } }, 500) },
    };
    for (const Case& c : cases) {
        // The two replies are served in turn: the first load gets the bad one and the retry gets
        // the good one.
        server.on("GET", "/api/persona").reply(c.reply).reply(Reply::json(personaWith(user("Sam", "m"))));
        SovelProfileScreen* page = open();
        EXPECT_TRUE(page->loadFailed()) << c.what;
        auto* failed = page->findChild<EmptyState*>("profileLoadFailed");
        ASSERT_TRUE(shows(failed)) << c.what;
        EXPECT_EQ(failed->titleText()->text(), t()->sovelProfileLoadFailed());
        EXPECT_FALSE(shows(page->findChild<QWidget*>("profileForm")));
        QTest::mouseClick(page->findChild<QPushButton*>("profileRetry"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([page] { return shows(page->findChild<QWidget*>("profileForm")); })) << c.what;
        EXPECT_EQ(page->nameField()->text(), "Sam");
        // The pointer found before the retry is used again here, so the page has to hide this
        // widget and not delete it on success.
        EXPECT_FALSE(shows(failed));
    }
}

TEST_F(ProfileTest, UsernameBlock)
{
    methods({ { "username", true } });
    server.on("GET", "/api/account/username")
        .reply(
            Reply::json(QJsonObject { { "editable", true }, { "email", "sam@example.org" }, { "username", "abcd" } }));
    SovelProfileScreen* page = open();
    ASSERT_TRUE(waitUntil([page] { return page->usernameSettings() && page->usernameSettings()->profile(); }));
    UsernameSettings* block = page->usernameSettings();
    settle();
    EXPECT_TRUE(shows(block->field()));
    EXPECT_EQ(block->field()->text(), "abcd");
    EXPECT_EQ(block->findChild<QLabel*>("email")->text(), "sam@example.org");

    // The saved name is "abcd". "ab" is too short, "Abcd" differs only in case and "abcd" not at
    // all, so none can be saved. Four characters ("ab_9") and thirty are both accepted.
    struct Case {
        QString typed;
        bool canSave;
    } cases[] = { { "ab", false }, { "Abcd", false }, { "abcd", false }, { "Abcde", true }, { "ab_9", true },
        { QString(30, 'a'), true } };
    for (const Case& c : cases) {
        type(block->field(), c.typed);
        EXPECT_EQ(block->saveButton()->isEnabled(), c.canSave) << c.typed.toStdString();
    }
    // Only letters A–Z, digits and underscores get in, thirty at most.
    type(block->field(), "ab-c d");
    // The insert is refused as a whole and not filtered: the thirty letters from the last case are
    // still there, not "abcd".
    EXPECT_EQ(block->field()->text(), QString(30, 'a'));

    // Taken: the message stays until the next edit. Another conflict: sign in with e-mail again.
    server.on("POST", "/api/account/username")
        .reply(Reply::json(QJsonObject { { "error", "username_unavailable" } }, 409))
        .reply(Reply::json(QJsonObject { { "error", "email_required" } }, 409))
        .reply(
            Reply::json(QJsonObject { { "editable", true }, { "email", "sam@example.org" }, { "username", "Sammy" } }));
    // The three queued answers are used up in order, one per attempt: taken, e-mail needed,
    // accepted.
    type(block->field(), "Sammy");
    QTest::mouseClick(block->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([block] { return block->message() == t()->sovelUsernameUnavailable(); }));
    EXPECT_EQ(server.requests("/api/account/username").last().json(), QJsonObject({ { "username", "Sammy" } }));
    type(block->field(), "Sammy2");
    EXPECT_EQ(block->message(), "");
    // Return in the field submits just as the button does; this attempt gets the second conflict.
    QTest::keyClick(block->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([block] { return block->message() == t()->sovelUsernameSignIn(); }));
    type(block->field(), "Sammy");
    QTest::mouseClick(block->saveButton(), Qt::LeftButton);
    // The profile is replaced from the answer to the save, with no new read queued for it.
    ASSERT_TRUE(waitUntil([block] { return block->profile()->username == "Sammy"; }));
    EXPECT_EQ(toastText(), t()->personaSaved());
    EXPECT_EQ(block->message(), "");

    // A profile that may not change its name: no button, the sign-in message.
    server.on("GET", "/api/account/username")
        .reply(Reply::json(QJsonObject { { "editable", false }, { "email", QJsonValue::Null }, { "username", "x" } }));
    // Reads again into the same block, so the state of an editable profile has to be undone:
    // button, field and e-mail all change.
    await(block->update());
    EXPECT_EQ(block->message(), t()->sovelUsernameSignIn());
    EXPECT_FALSE(shows(block->saveButton()));
    EXPECT_FALSE(block->field()->isEnabled());
    EXPECT_FALSE(shows(block->findChild<QLabel*>("email")));

    // A failed read without a profile: the load message and a retry.
    server.on("GET", "/api/account/username").reply(Reply::json(QJsonObject { { "error", "down" } }, 500));
    // A new block is needed because the old one already has a profile. It reads on its own, and
    // the page's layout takes it over as a child.
    auto* fresh = new UsernameSettings;
    page->layout()->addWidget(fresh);
    ASSERT_TRUE(waitUntil([fresh] { return !fresh->message().isEmpty(); }));
    EXPECT_EQ(fresh->message(), t()->sovelProfileLoadFailed());
    EXPECT_TRUE(shows(fresh->retryButton()));
    EXPECT_FALSE(shows(fresh->saveButton()));
}

TEST_F(ProfileTest, AccountRowsFollowTheService)
{
    // A 404 to the username read shows no block at all.
    methods({ { "username", true }, { "email_change", true }, { "password_recovery", true }, { "mail_login", true } });
    SovelProfileScreen* page = open();
    ASSERT_TRUE(waitUntil([page] { return page->findChild<NavRow*>("changeEmail"); }));
    // The block can only be judged missing after its read was answered, so the request is awaited
    // before the check.
    ASSERT_TRUE(waitUntil([this] { return server.requests("/api/account/username").size() == 1; }));
    settle();
    EXPECT_FALSE(shows(page->usernameSettings()));
    EXPECT_TRUE(shows(page->findChild<NavRow*>("changePassword")));
    EXPECT_TRUE(shows(page->findChild<NavRow*>("mailSecurity")));

    auto [hostEnd, appEnd] = kit::BinaryMessenger::createPair(page);
    // The host side of link opening is played here, and it records each URL instead of opening it.
    kit::MethodChannel links(QStringLiteral("brisko/links"), hostEnd);
    QStringList opened;
    links.setMethodCallHandler([&](const kit::MethodCall& call, kit::MethodResultPtr result) {
        opened.append(call.arguments.toMap().value("url").toString());
        result->success();
    });
    setLinksMessenger(appEnd);
    for (const char* row : { "changeEmail", "changePassword", "mailSecurity" })
        QTest::mouseClick(page->findChild<NavRow*>(row), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return opened.size() == 3; }));
    // The password row leads to the recovery page and the mail row to the security page, both on
    // the service's origin and in the order of the clicks.
    EXPECT_EQ(opened,
        QStringList({ server.origin() + "/account/email", server.origin() + "/account/recover",
            server.origin() + "/account/security" }));
    // The messenger is global while the handler writes to a local list, so it is disconnected
    // before this test goes on.
    setLinksMessenger(nullptr);

    // Only what the service offers; a failed read shows none and no username block.
    methods({ { "email_change", true } });
    page = open();
    ASSERT_TRUE(waitUntil([page] { return page->findChild<NavRow*>("changeEmail"); }));
    EXPECT_FALSE(page->findChild<NavRow*>("changePassword"));
    EXPECT_FALSE(page->findChild<NavRow*>("mailSecurity"));
    // Without the "username" flag the block isn't created at all, whereas the 404 above only kept
    // it from being shown.
    EXPECT_FALSE(page->usernameSettings());

    server.on("GET", "/_native/auth-methods").reply(Reply::json(QJsonObject { { "error", "down" } }, 503));
    // Earlier pages in this test have read the methods too, so only a rise above this count shows
    // that the new page has asked.
    const qsizetype reads = server.requests("/_native/auth-methods").size();
    page = open();
    ASSERT_TRUE(waitUntil([&] { return server.requests("/_native/auth-methods").size() > reads; }));
    settle();
    settle();
    EXPECT_FALSE(shows(page->accountBlock()));
    EXPECT_FALSE(page->findChild<NavRow*>("changeEmail"));
}

TEST_F(ProfileTest, SignOutDuringHeldReads)
{
    methods({ { "username", true }, { "email_change", true } });
    server.on("GET", "/api/persona").reply(Reply::hold());
    server.on("GET", "/_native/auth-methods").reply(Reply::hold());
    // Mounted directly, because open() waits for a loaded or failed page and held reads give
    // neither.
    SovelProfileScreen* page = mount(new SovelProfileScreen);
    ASSERT_TRUE(waitUntil([this] { return server.held() == 2; }));
    // Ends the session while both reads are waiting; from here on the page no longer counts as
    // current, even before an answer arrives.
    SovelSession::instance().reject(SovelSession::instance().token());
    EXPECT_FALSE(page->current());
    // The answers are good ones, so if the form and rows stay hidden it is because the page drops
    // what arrives after the session ended.
    server.release(Reply::json(personaWith(user("Sam", "m"))));
    server.release(Reply::json(QJsonObject {
        { "password", true }, { "totp_required", false }, { "username", true }, { "email_change", true } }));
    ASSERT_TRUE(waitUntil([this] { return server.held() == 0; }));
    settle();
    settle();
    EXPECT_FALSE(shows(page->findChild<QWidget*>("profileForm")));
    EXPECT_FALSE(shows(page->accountBlock()));
    EXPECT_FALSE(page->usernameSettings());
    // Called directly since the form with its button isn't shown; even then a page that isn't
    // current must send nothing.
    await(page->save());
    EXPECT_TRUE(personaPosts().isEmpty());
    // The answer offered "username", so a page that still used it would have read the name here.
    EXPECT_TRUE(server.requests("/api/account/username").isEmpty());

    // Closed while the reads are held: the late answers land nowhere.
    signIn("tok-2");
    server.on("GET", "/api/persona").reply(Reply::hold());
    server.on("GET", "/_native/auth-methods").reply(Reply::hold());
    mount(new SovelProfileScreen);
    ASSERT_TRUE(waitUntil([this] { return server.held() == 2; }));
    // Destroys the page while two of its reads are open.
    window.reset();
    settle();
    // Runs until no request is held. Both reads get the persona body, since the content doesn't
    // matter once the page is gone; the test passes if the late answers do no harm.
    while (server.release(Reply::json(personaWith(user("Sam", "m")))))
        ;
    settle();
    settle();
}

} // namespace
