/*
 * Lets the signed-in user edit the account's name and gender, with a username block and links to
 * account pages below. SovelProfileScreen starts two independent coroutines: load() fills the form
 * and the baseline it is compared with, while loadAccountActions() learns which entries the
 * service offers, so that renderAccount() can build them once. Edits and replies change member
 * state and then call render(), which derives visibility, enabled controls and messages from that
 * state. Both widgets remember the session token they were created under, and a load or save drops
 * its reply when the widget is gone or the token has changed.
 */
#include "screens/sovel_profile.h"

#include "base/async.h"
#include "base/json.h"
#include "base/text_length.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "platform/links.h"
#include "sovel_session.h"
#include "ui/controls.h"
#include "ui/icons.h"
#include "ui/overlays.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include <QtCore/QEvent>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtGui/QAccessible>
#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <memory>

Q_LOGGING_CATEGORY(lcProfile, "dorvo.profile")

namespace {

constexpr MaterialIcon kMail { 0xe158 };
constexpr MaterialIcon kLock { 0xe897 };
constexpr MaterialIcon kShield { 0xe9e0 };
constexpr int kMaxBlock = 640;

// The label comes back without a parent; the widget whose layout receives it becomes its owner.
StyledText* caption(const QString& value)
{
    return new StyledText(value, textStyle(13, QFont::Medium, 18));
}

StyledText* muted(const QString& value, const QString& name = {})
{
    auto* view = new StyledText(value, textStyle(13, QFont::Normal, 18));
    view->setColor(&AppTokens::muted);
    view->setWrap(true);
    if (!name.isEmpty())
        view->setObjectName(name);
    return view;
}

// Tells assistive technology about a message that just appeared.
void announce(QWidget* view)
{
    // A hidden view is not announced, so callers must run render() first, which is what makes the
    // message visible.
    if (!view->isVisible())
        return;
    QAccessibleEvent event(view, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

// A block no wider than the page's column of forms, at the start of the row.
QWidget* narrow(QWidget* child)
{
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    child->setMaximumWidth(kMaxBlock);
    // The child takes the width first; once it reaches its maximum, the rest falls to the trailing
    // stretch. In a row 800 wide the child gets 640 and 160 stay empty.
    line->addWidget(child, 1);
    line->addStretch(0);
    return row;
}

QString currentToken()
{
    return SovelSession::instance().token().value_or(QString());
}

// Takes the keyboard from whatever control of `scope` holds it: a pressed button that is disabled
// next would otherwise hand it on to the following field.
void dropFocus(QWidget* scope)
{
    if (QWidget* focused = QApplication::focusWidget(); focused && scope->isAncestorOf(focused))
        focused->clearFocus();
}

} // namespace

// --- the username block

UsernameSettings::UsernameSettings(QWidget* parent)
    : QWidget(parent)
    , m_auth(new SovelPasswordAuth(this))
    , m_token(SovelSession::instance().token())
{
    setObjectName(QStringLiteral("usernameSettings"));
    const auto texts = t();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::xs);

    m_emailCaption = caption(texts->sovelAuthEmail());
    column->addWidget(m_emailCaption);
    m_email = new QLabel;
    m_email->setObjectName(QStringLiteral("email"));
    // The address is the server's text: plain, never markup.
    m_email->setTextFormat(Qt::PlainText);
    m_email->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(m_email);

    m_fieldBox = new QWidget;
    auto* fieldColumn = new QVBoxLayout(m_fieldBox);
    fieldColumn->setContentsMargins(0, AppSpace::sm, 0, 0);
    fieldColumn->setSpacing(AppSpace::xs);
    fieldColumn->addWidget(caption(texts->sovelProfileUsername()));
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("usernameField"));
    m_field->setAccessibleName(texts->sovelProfileUsername());
    m_field->setMaxLength(kMaxLength);
    m_field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhPreferLatin);
    // The validator only limits which characters can be typed. It accepts an empty field, so the
    // text can be cleared and Enter still emits returnPressed; whether the name is complete is
    // decided in canSave().
    m_field->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Za-z0-9_]{0,%1}").arg(kMaxLength)), m_field));
    fieldColumn->addWidget(m_field);
    auto* hint = muted(texts->sovelUsernameHint());
    hint->setMaxLines(2);
    fieldColumn->addWidget(hint);
    column->addWidget(m_fieldBox);

    m_message = new StyledText(QString(), textStyle(13, QFont::Normal, 18));
    m_message->setObjectName(QStringLiteral("usernameMessage"));
    m_message->setColor(Hue::rose);
    m_message->setWrap(true);
    column->addWidget(m_message);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, AppSpace::xs, 0, 0);
    m_save = new QPushButton(texts->sovelSaveUsername());
    m_save->setObjectName(QStringLiteral("saveUsername"));
    m_save->setProperty("variant", QStringLiteral("tonal"));
    m_retry = new QPushButton(texts->widgetsRetry());
    m_retry->setObjectName(QStringLiteral("retryUsername"));
    m_retry->setProperty("variant", QStringLiteral("text"));
    buttons->addWidget(m_save);
    buttons->addWidget(m_retry);
    buttons->addStretch(1);
    column->addLayout(buttons);

    m_card = new GlassCard({ .child = body });
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_card);

    // textEdited fires for the user's typing only, so the setText() in update() does not come
    // through here and clear an error.
    connect(m_field, &QLineEdit::textEdited, this, [this] {
        m_error.reset();
        render();
    });
    connect(m_field, &QLineEdit::returnPressed, this, &UsernameSettings::save);
    connect(m_save, &QPushButton::clicked, this, &UsernameSettings::save);
    connect(m_retry, &QPushButton::clicked, this, [this] { detach(update(), "username read"); });

    // Puts the widgets into their hidden starting state before the first read, which renders again
    // when it ends.
    render();
    detach(update(), "username read");
}

UsernameSettings::~UsernameSettings()
{
    m_auth->close();
}

// The test of m_token matters: two empty optionals compare equal, so without it a block created
// with no session would count as current while nobody is signed in.
bool UsernameSettings::current() const
{
    return m_token && SovelSession::instance().token() == m_token;
}

// Decides both whether the button is enabled and whether save() goes ahead: no request may be
// running, the profile must be loaded and editable, and the name must be valid and different.
bool UsernameSettings::canSave() const
{
    if (m_busy || !m_profile || !m_profile->editable)
        return false;
    const QString name = m_field->text();
    if (!SovelPasswordAuth::usernamePattern().match(name).hasMatch())
        return false;
    // Only the comparison is lowercased: typing "Anna" over a stored "anna" is no change and
    // cannot be saved. A profile without a username differs from every name. The text sent by
    // save() keeps the case that was typed.
    return std::optional<QString>(name.toLower()) != m_profile->username;
}

void UsernameSettings::save()
{
    // Enter in the field arrives here even while the button is disabled, so the condition is
    // checked again.
    if (!canSave())
        return;
    dropFocus(this);
    detach(update(m_field->text()), "username write");
}

// Reads the profile when `username` is empty and writes the name otherwise; both go through the
// same request and end with the profile the service returned. The argument is taken by value, so
// it lives in the coroutine while the request is pending.
QCoro::Task<void> UsernameSettings::update(std::optional<QString> username)
{
    QPointer<UsernameSettings> self(this);
    m_busy = true;
    m_error.reset();
    render();
    std::optional<LoginProfile> reply;
    std::optional<Failure> failure;
    try {
        reply = co_await m_auth->loginProfile(username);
    } catch (SovelUsernameError error) {
        // Of the username errors only `unavailable` means the name is taken; the others ask the
        // user to sign in. Anything else that is thrown ends as the general failure, whose text
        // message() picks.
        failure = error == SovelUsernameError::unavailable ? Failure::taken : Failure::signIn;
    } catch (...) {
        failure = Failure::other;
    }
    // After the wait the block may be destroyed or the session may be another one; the reply then
    // belongs to the old account and must not be shown. From here on members are reached through
    // `self`.
    if (!self || !self->current())
        co_return;
    if (failure) {
        self->m_error = failure;
    } else {
        self->m_profile = reply;
        // The field takes the name from the reply, not the typed one, so it shows what the service
        // holds.
        self->m_field->setText(reply && reply->username ? *reply->username : QString());
        if (username)
            toast(self, t()->personaSaved());
    }
    self->m_busy = false;
    self->render();
    // This comes after render(), because announce() skips a message that is still hidden.
    if (self->m_error)
        announce(self->m_message);
}

// Picks the line under the field. An account that may not edit its username gets the sign-in text
// even without an error, which explains the disabled field.
QString UsernameSettings::message() const
{
    const auto texts = t();
    if (m_error == Failure::taken)
        return texts->sovelUsernameUnavailable();
    if (m_error == Failure::signIn)
        return texts->sovelUsernameSignIn();
    if (!m_error)
        return m_profile && !m_profile->editable ? texts->sovelUsernameSignIn() : QString();
    // The general failure is worded by whether a profile was ever loaded: a failed first read
    // leaves m_profile empty and reports a load failure, while a failed write after a good read
    // reports a save failure.
    return m_profile ? texts->sovelProfileSaveFailed() : texts->sovelProfileLoadFailed();
}

// The whole block stays hidden until there is a profile or an error, so a first read in progress
// shows nothing. After a failed first read only the message and the retry button appear, since the
// other parts need a profile.
void UsernameSettings::render()
{
    setVisible(m_profile || m_error);
    const bool email = m_profile && m_profile->email;
    m_emailCaption->setVisible(email);
    m_email->setVisible(email);
    m_email->setText(email ? *m_profile->email : QString());
    m_fieldBox->setVisible(m_profile.has_value());
    m_field->setEnabled(m_profile && m_profile->editable && !m_busy);
    const QString text = message();
    m_message->setText(text);
    m_message->setVisible(!text.isEmpty());
    m_save->setVisible(m_profile && m_profile->editable);
    m_save->setEnabled(canSave());
    m_retry->setVisible(!m_profile);
    m_retry->setEnabled(!m_busy);
}

// --- the page

SovelProfileScreen::SovelProfileScreen(QWidget* parent)
    : SubPage({ .title = t()->sovelProfileTitle() }, parent)
    , m_token(SovelSession::instance().token())
{
    setObjectName(QStringLiteral("sovelProfileScreen"));
    const auto texts = t();
    QPointer<SovelProfileScreen> self(this);

    // This column holds three alternatives, the form, the failure state and the loading state;
    // render() shows exactly one of them.
    m_main = new QWidget;
    auto* main = new QVBoxLayout(m_main);
    main->setContentsMargins(0, AppSpace::sm, 0, 0);
    main->setSpacing(0);
    m_form = new GlassCard({ .child = form() });
    m_form->setObjectName(QStringLiteral("profileForm"));
    main->addWidget(m_form);
    auto* retry = new QPushButton(texts->widgetsRetry());
    retry->setObjectName(QStringLiteral("profileRetry"));
    retry->setProperty("variant", QStringLiteral("tonal"));
    connect(retry, &QPushButton::clicked, this, [self] {
        if (self)
            detach(self->load(), "profile read");
    });
    m_failedState = new EmptyState({ .icon = MaterialIcons::cloud_off_rounded,
        .title = texts->sovelProfileLoadFailed(),
        .text = texts->sovelProfileTryAgain(),
        .action = retry });
    m_failedState->setObjectName(QStringLiteral("profileLoadFailed"));
    main->addWidget(m_failedState);
    m_loading = new Loading;
    m_loading->setObjectName(QStringLiteral("profileLoading"));
    main->addWidget(m_loading);
    addChild(narrow(m_main));

    // Starts empty and hidden; renderAccount() fills it once the service's methods are known.
    m_account = new QWidget;
    m_account->setObjectName(QStringLiteral("accountBlock"));
    m_accountList = new QVBoxLayout(m_account);
    m_accountList->setContentsMargins(0, AppSpace::md, 0, 0);
    m_accountList->setSpacing(AppSpace::md);
    addChild(m_account);

    // Must follow the creation of the widgets above, since render() touches nearly all of them,
    // and precedes the requests so that the page opens in its loading state.
    render();
    if (m_token)
        detach(loadAccountActions(), "account pages");
    detach(load(), "profile read");
}

SovelProfileScreen::~SovelProfileScreen() = default;

// Builds the form's contents and sets the members for its controls. The constructor calls it
// before render(), which uses those members without checking them.
QWidget* SovelProfileScreen::form()
{
    const auto texts = t();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::xs);

    column->addWidget(caption(texts->sovelProfileName()));
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("nameField"));
    m_name->setAccessibleName(texts->sovelProfileName());
    column->addWidget(m_name);
    auto* under = new QHBoxLayout;
    under->setContentsMargins(0, 0, 0, 0);
    m_nameError = new StyledText(QString(), textStyle(12, QFont::Normal, 16));
    m_nameError->setObjectName(QStringLiteral("nameError"));
    m_nameError->setColor(Hue::rose);
    under->addWidget(m_nameError, 1);
    m_counter = new StyledText(QString(), textStyle(12, QFont::Normal, 16));
    m_counter->setObjectName(QStringLiteral("nameCounter"));
    m_counter->setColor(&AppTokens::muted);
    under->addWidget(m_counter, 0, Qt::AlignRight | Qt::AlignTop);
    column->addLayout(under);

    auto* pronouns = caption(texts->sovelProfileAddress());
    column->addSpacing(AppSpace::sm);
    column->addWidget(pronouns);
    auto* segments = new QHBoxLayout;
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    QPointer<SovelProfileScreen> self(this);
    const auto segment = [&](const QString& label, const QString& value) {
        auto* button = new QPushButton(label);
        button->setObjectName(QStringLiteral("gender-") + value);
        button->setCheckable(true);
        button->setFixedHeight(36);
        button->setMinimumWidth(96);
        // A click on a checkable button flips its check mark by itself. changed() renders at once
        // and sets both marks from m_gender again, so clicking the selected segment leaves it
        // selected.
        connect(button, &QPushButton::clicked, this, [self, value] {
            if (self)
                self->changed(value);
        });
        segments->addWidget(button);
        return button;
    };
    m_he = segment(texts->genderM(), QStringLiteral("m"));
    m_she = segment(texts->genderF(), QStringLiteral("f"));
    styleAsSegments({ m_he, m_she });
    segments->addStretch(1);
    column->addLayout(segments);

    m_failedNote = new StyledText(texts->sovelProfileSaveFailed(), textStyle(13, QFont::Normal, 18));
    m_failedNote->setObjectName(QStringLiteral("saveFailed"));
    m_failedNote->setColor(Hue::rose);
    m_failedNote->setWrap(true);
    column->addSpacing(AppSpace::sm);
    column->addWidget(m_failedNote);

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, AppSpace::sm, 0, 0);
    m_save = new QPushButton(texts->actionSave());
    m_save->setObjectName(QStringLiteral("profileSave"));
    connect(m_save, &QPushButton::clicked, this, [self] {
        if (self)
            detach(self->save(), "profile save");
    });
    actions->addStretch(1);
    actions->addWidget(m_save);
    column->addLayout(actions);

    // textChanged also fires for setText(), so the page's own writes must go through setName(),
    // whose flag makes nameEdited() ignore them.
    connect(m_name, &QLineEdit::textChanged, this, &SovelProfileScreen::nameEdited);
    connect(m_name, &QLineEdit::returnPressed, this, [self] {
        if (self)
            detach(self->save(), "profile save");
    });
    return body;
}

void SovelProfileScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        header()->titleText()->setText(t()->sovelProfileTitle());
    SubPage::changeEvent(event);
}

// As in the username block, a page created without a token is never current, even if the session
// has none either.
bool SovelProfileScreen::current() const
{
    return m_token && SovelSession::instance().token() == m_token;
}

QString SovelProfileScreen::trimmedName() const
{
    return m_name->text().trimmed();
}

// Returns the text to show, or an empty string for a valid name; canSave() relies on that
// emptiness.
QString SovelProfileScreen::nameError() const
{
    const QString name = trimmedName();
    if (name.isEmpty())
        return t()->sovelProfileNameRequired();
    // Counts code points, not UTF-16 units, so a character stored as a surrogate pair counts once.
    if (name.toUcs4().size() > kMaxName)
        return t()->sovelProfileNameTooLong();
    return {};
}

// Without a baseline nothing has been loaded, so there is nothing to compare with and saving stays
// off.
bool SovelProfileScreen::canSave() const
{
    if (!m_baseline || m_saving || !nameError().isEmpty())
        return false;
    // Both names are trimmed: with a baseline of "Ada", typing "Ada " is no change, and returning
    // to the loaded values disables the button again.
    return trimmedName() != m_baseline->name || m_gender != m_baseline->gender;
}

QPushButton* SovelProfileScreen::genderButton(const QString& value) const
{
    return value == u"f" ? m_she : m_he;
}

// Looked up on each call because the block is created late, and only if the service offers
// usernames; until then the result is null.
UsernameSettings* SovelProfileScreen::usernameSettings() const
{
    return m_account->findChild<UsernameSettings*>();
}

// The flag is up only during setText(), which emits textChanged synchronously; without it
// nameEdited() would handle the page's own text as an edit. m_shownName keeps the last accepted
// text, which nameEdited() compares with and may restore.
void SovelProfileScreen::setName(const QString& name)
{
    m_settingName = true;
    m_name->setText(name);
    m_shownName = name;
    m_settingName = false;
}

// Every change of the field that the page did not make itself: line breaks go, and an edit that would
// take the name past the limit of visible characters is refused (a loaded name that is already longer
// may still be shortened).
void SovelProfileScreen::nameEdited(const QString& text)
{
    if (m_settingName)
        return;
    QString clean = text;
    clean.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    const int count = visibleLength(clean);
    // An edit is stopped only if it is over the limit and also longer than the last accepted text.
    // With a loaded name 3 over the limit, deleting one character (2 over) passes, while adding
    // one (4 over) does not.
    if (count > kMaxName && count > visibleLength(m_shownName)) {
        // If the accepted text was within the limit it is put back; if it was already too long,
        // the new text is cut to the limit. setText() moves the cursor to the end, so its position
        // is saved first and then clamped to the new length.
        const int cursor = m_name->cursorPosition();
        const QString kept = visibleLength(m_shownName) <= kMaxName ? m_shownName : visiblePrefix(clean, kMaxName);
        setName(kept);
        m_name->setCursorPosition(std::min<int>(cursor, int(kept.size())));
    } else if (clean != text) {
        const int cursor = m_name->cursorPosition();
        setName(clean);
        m_name->setCursorPosition(std::min<int>(cursor, int(clean.size())));
    } else {
        m_shownName = text;
    }
    changed();
}

// Shared end of every edit: the name passes no value, a segment passes its own. A new edit also
// removes the note about the last failed save.
void SovelProfileScreen::changed(std::optional<QString> gender)
{
    if (gender)
        m_gender = *gender;
    m_saveFailed = false;
    render();
}

// Fetches the profile and turns it into the form's values plus the baseline; also run by the retry
// button. Any exception leaves `document` empty and ends in the failure state.
QCoro::Task<void> SovelProfileScreen::load()
{
    QPointer<SovelProfileScreen> self(this);
    if (!current())
        co_return;
    // Clearing the flag before rendering swaps the failure state for the loading state on a retry.
    m_loadFailed = false;
    render();
    std::optional<PersonaDocument> document;
    try {
        document = co_await Persona::instance().fetch(false);
    } catch (...) {
    }
    if (!self || !self->current())
        co_return;
    // With no document this is an empty object, so the lookups below yield undefined values and
    // `valid` becomes false without special handling.
    const QJsonObject user = document ? asMap(document->value(u"user")) : QJsonObject();
    const QJsonValue nom = user.value(u"name").toObject().value(u"nom");
    const QJsonValue gender = user.value(u"gender");
    // The form can show only "m" or "f" and needs a text name, so any other reply is treated as a
    // failed load and no baseline is set.
    const bool valid = user.value(u"name").isObject() && nom.isString()
        && (gender == QJsonValue(QStringLiteral("m")) || gender == QJsonValue(QStringLiteral("f")));
    if (!document || !valid) {
        if (document)
            qCDebug(lcProfile) << "Invalid account profile";
        self->m_loadFailed = true;
        self->render();
        co_return;
    }
    self->m_gender = gender.toString();
    self->setName(nom.toString());
    // Setting the baseline is what makes render() show the form. Its name is trimmed like the one
    // canSave() compares, so spaces around a loaded name do not count as an edit.
    self->m_baseline = Baseline { gender.toString(), nom.toString().trimmed() };
    self->render();
}

// Sends only what differs from the baseline: changing just the gender from "m" to "f" gives
// {"user":{"gender":"f"}}. Enter in the name field also leads here, so canSave() is checked again.
QCoro::Task<void> SovelProfileScreen::save()
{
    QPointer<SovelProfileScreen> self(this);
    if (!canSave() || !current())
        co_return;
    // Copies of the values being sent; after the wait they become the new baseline, so it matches
    // the request and not whatever the members hold by then.
    const QString name = trimmedName();
    const QString gender = m_gender;
    QJsonObject user;
    if (name != m_baseline->name) {
        NameCases cases;
        // The one typed name goes into every case form.
        cases.forms.fill(name);
        user.insert(QStringLiteral("name"), cases.toJson());
    }
    if (gender != m_baseline->gender)
        user.insert(QStringLiteral("gender"), gender);
    const QJsonObject body { { QStringLiteral("user"), user } };
    dropFocus(this);
    m_saving = true;
    m_saveFailed = false;
    render();
    bool saved = false;
    try {
        co_await Persona::instance().save(body);
        saved = true;
    } catch (...) {
    }
    if (!self || !self->current())
        co_return;
    if (saved) {
        // Shows the trimmed name that was sent; together with the new baseline this disables the
        // save button.
        self->setName(name);
        self->m_baseline = Baseline { gender, name };
        toast(self, t()->personaSaved());
    } else {
        self->m_saveFailed = true;
    }
    // Cleared before render(), which would otherwise leave the field, the segments and the button
    // disabled.
    self->m_saving = false;
    self->render();
    if (!saved)
        announce(self->m_failedNote);
}

// Asks which account methods exist and prepares the page addresses for them. A failure shows no
// message: the account block just stays hidden.
QCoro::Task<void> SovelProfileScreen::loadAccountActions()
{
    QPointer<SovelProfileScreen> self(this);
    m_actionsState = Actions::pending;
    // Owned by this run, not the page: a closed page must not cut the client from under the request.
    auto auth = std::make_unique<SovelPasswordAuth>();
    std::optional<SovelAuthMethods> methods;
    try {
        methods = co_await auth->methods();
    } catch (...) {
    }
    // Each address stays empty unless its method is offered, and renderAccount() skips the row of
    // an empty one.
    AccountActions actions;
    if (methods) {
        if (methods->passwordRecovery)
            actions.recoveryUrl = auth->accountPage(true);
        if (methods->emailChange)
            actions.emailChangeUrl = auth->emailChangePage();
        if (methods->mailLogin)
            actions.mailSecurityUrl = auth->mailSecurityPage();
        actions.username = methods->username;
    }
    auth->close();
    if (!self)
        co_return;
    // The result is stored without checking the session; renderAccount() makes that check before
    // it shows anything.
    self->m_actions = actions;
    self->m_actionsState = methods ? Actions::ready : Actions::failed;
    self->renderAccount();
}

// Safe to repeat: it only copies state into widgets, so each state change can simply end with a
// call to it.
void SovelProfileScreen::render()
{
    const bool form = m_baseline.has_value();
    m_form->setVisible(form);
    m_failedState->setVisible(!form && m_loadFailed);
    m_loading->setVisible(!form && !m_loadFailed);

    // Before the load the field is empty, which nameError() would report as a missing name, so no
    // error is derived until a baseline exists.
    const QString error = m_baseline ? nameError() : QString();
    m_nameError->setText(error);
    m_nameError->setVisible(!error.isEmpty());
    m_counter->setText(QStringLiteral("%1/%2").arg(visibleLength(m_name->text())).arg(kMaxName));
    m_name->setEnabled(!m_saving);
    for (QPushButton* button : { m_he, m_she }) {
        // True when the button and the stored value agree: for "m", m_he gives false == false and
        // is checked, while m_she gives true == false and is not.
        const bool on = (button == m_she) == (m_gender == u"f");
        // The segments' own look marks the checked one.
        button->setChecked(on);
        button->setEnabled(!m_saving);
    }
    m_failedNote->setVisible(m_saveFailed);
    m_save->setText(m_saving ? t()->sovelProfileSaving() : t()->actionSave());
    m_save->setEnabled(canSave());
    renderAccount();
}

// Builds the entries on the first call that may show them; later calls only switch visibility, so
// the block disappears at the next render after the session changes.
void SovelProfileScreen::renderAccount()
{
    const bool show = m_actionsState == Actions::ready && current();
    m_account->setVisible(show);
    if (!show || m_accountBuilt)
        return;
    // Marks the block as built before filling it, so later renders add no second set of rows and
    // no second UsernameSettings, which would start another read.
    m_accountBuilt = true;
    const auto texts = t();
    if (m_actions.username)
        m_accountList->addWidget(narrow(new UsernameSettings));
    QList<QWidget*> rows;
    // Adds one link row. `url` is captured by value because the tap comes long after this function
    // has returned.
    const auto row = [&rows](const char* name, const QString& label, MaterialIcon icon, const QString& url) {
        auto* view = new NavRow({ .label = label, .leading = new IconView(icon, 20, &AppTokens::muted), .onTap = [url] {
                                     detach(openLink(url), "account page");
                                 } });
        view->setObjectName(QString::fromLatin1(name));
        rows << view;
    };
    if (m_actions.emailChangeUrl)
        row("changeEmail", texts->sovelProfileChangeEmail(), kMail, *m_actions.emailChangeUrl);
    if (m_actions.recoveryUrl)
        row("changePassword", texts->sovelProfileChangePassword(), kLock, *m_actions.recoveryUrl);
    if (m_actions.mailSecurityUrl)
        row("mailSecurity", texts->sovelMailSecurity(), kShield, *m_actions.mailSecurityUrl);
    // With no links an empty card would remain; the username block has its own card and stays.
    if (rows.isEmpty())
        return;
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (QWidget* r : rows)
        column->addWidget(r);
    m_accountList->addWidget(new GlassCard({ .child = box, .inset = QMargins(16, 4, 16, 4) }));
}
