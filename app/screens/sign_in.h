#pragma once
// The sign-in screen the root view shows while no session is active: it asks the account service
// which methods it offers, then shows the password form or the mailed-code form. A stored session
// makes the root view swap it for the shell; the screen itself never navigates.
#include "sovel_password_auth.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QPushButton;
class QStackedLayout;
class QTimer;
class QToolButton;
class QVBoxLayout;
class StyledText;

// The frame of every state: one scrolling column, at most 400 wide and centred, items 12 apart.
class AuthPage : public QScrollArea {
    Q_OBJECT
public:
    explicit AuthPage(QWidget* parent = nullptr);
    void addItem(QWidget* item);

    static constexpr int kMaxWidth = 400;

private:
    QVBoxLayout* m_list;
};

// The brand avatar, a title and an optional subtitle.
class AuthHeading : public QWidget {
    Q_OBJECT
public:
    explicit AuthHeading(QWidget* parent = nullptr);
    void setTexts(const QString& title, const std::optional<QString>& subtitle = std::nullopt);
    StyledText* titleText() const { return m_title; }
    StyledText* subtitleText() const { return m_subtitle; }

private:
    StyledText* m_title;
    StyledText* m_subtitle;
};

// A text field with its label, its error under it (up to 2 lines) and an optional hint. The label
// floats inside the field, or stands above it when the desktop enlarges text by half or more.
class AuthField : public QWidget {
    Q_OBJECT
public:
    // `key` names the line edit ("sovel-email" …) and, suffixed, its error text.
    AuthField(const QString& key, QWidget* parent = nullptr);
    QLineEdit* edit() const { return m_edit; }
    void setLabel(const QString& label);
    void setHint(const std::optional<QString>& hint);
    void setError(const std::optional<QString>& error);
    std::optional<QString> error() const { return m_error; }
    StyledText* errorText() const { return m_errorText; }
    bool labelAbove() const { return m_labelAbove != nullptr; }
    // A button at the end of the field (the field owns it).
    void setTrailing(QToolButton* button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Text enlarged this much or more puts the label above the field.
    static constexpr qreal kLargeTextScale = 1.5;
    // One line of the hint or error under the field, kept free while neither shows.
    static constexpr int kNoteLine = 16;

private:
    void placeTrailing();

    QLineEdit* m_edit;
    QToolButton* m_trailing = nullptr;
    StyledText* m_labelAbove = nullptr;
    StyledText* m_hintText;
    StyledText* m_errorText;
    std::optional<QString> m_hint;
    std::optional<QString> m_error;
};

class MailSignInForm;

// Sign-in with e-mail (or user name) and password, and the authenticator code when it is needed.
class PasswordForm : public QWidget {
    Q_OBJECT
public:
    struct Args {
        SovelPasswordAuth* auth = nullptr;
        bool totpRequired = false;
        bool invitation = false;
        bool passwordRecovery = false;
        bool username = false;
        bool mailLogin = false;
    };
    explicit PasswordForm(Args args, QWidget* parent = nullptr);

    bool _requiresCode() const { return m_args.totpRequired || m_codeLogin.has_value(); }
    bool _canSubmit() const { return !m_busy && !m_rateLimit; }
    bool _acceptsUsername() const { return m_args.username; }
    bool busy() const { return m_busy; }
    std::optional<SovelPasswordError> error() const { return m_error; }

    AuthField* loginField() const { return m_login; }
    AuthField* passwordField() const { return m_password; }
    AuthField* codeField() const { return m_code; }
    QPushButton* submitButton() const { return m_submit; }
    StyledText* errorText() const { return m_errorText; }
    AuthHeading* heading() const { return m_heading; }
    QPushButton* switchAccountButton() const { return m_switch; }
    QToolButton* revealButton() const { return m_reveal; }
    QTimer* rateLimitTimer() const { return m_rateLimit; }
    // The mailed-code form while the mail step is shown, else null.
    MailSignInForm* mailForm() const { return m_mail; }

    // Submits as the button and Enter do.
    QCoro::Task<void> _submit();

    // The wait after "too many attempts"; tests shorten it.
    static void setRateLimitMs(int ms);
    static constexpr int kRateLimitMs = 60000;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool validate();
    void clearStaleError();
    void sync();
    void onLoginChanged(const QString& text);
    void showMailStep(std::optional<QString> challenge);
    void passwordInstead(const QString& email);
    QCoro::Task<void> switchAccount();
    QString errorMessage(SovelPasswordError error) const;

    Args m_args;
    QStackedLayout* m_stack;
    AuthPage* m_page;
    AuthHeading* m_heading;
    AuthField* m_login;
    AuthField* m_password;
    AuthField* m_code;
    QToolButton* m_reveal;
    StyledText* m_errorText;
    QPushButton* m_submit;
    QPushButton* m_mailButton;
    QWidget* m_links;
    QPushButton* m_recover;
    QPushButton* m_invite;
    QPushButton* m_switch;
    QPointer<MailSignInForm> m_mail;

    std::optional<QString> m_codeLogin;
    bool m_passwordShown = false;
    bool m_busy = false;
    bool m_mailStep = false;
    std::optional<QString> m_mailChallenge;
    std::optional<SovelPasswordError> m_error;
    QTimer* m_rateLimit = nullptr;
};

// Sign-in with a code the service mails; also the second step after a password.
class MailSignInForm : public QWidget {
    Q_OBJECT
public:
    struct Args {
        SovelPasswordAuth* auth = nullptr;
        QString email; // used only when it is an e-mail address as it stands
        std::optional<QString> challenge; // set: the password step asked for this code
        std::function<void(const QString& email)> onPasswordInstead = {};
    };
    explicit MailSignInForm(Args args, QWidget* parent = nullptr);

    bool _passwordStep() const { return m_args.challenge.has_value(); }
    bool onCodeStep() const { return m_challenge.has_value(); }
    bool closed() const;
    bool busy() const { return m_busy; }
    bool resent() const { return m_resent; }
    std::optional<SovelPasswordError> error() const { return m_error; }

    AuthHeading* heading() const { return m_heading; }
    AuthField* emailField() const { return m_email; }
    AuthField* codeField() const { return m_code; }
    StyledText* errorText() const { return m_errorText; }
    StyledText* resentText() const { return m_resentText; }
    QPushButton* submitButton() const { return m_submit; }
    QPushButton* resendButton() const { return m_resend; }
    QPushButton* changeEmailButton() const { return m_changeEmail; }
    QPushButton* passwordInsteadButton() const { return m_passwordInstead; }

    QCoro::Task<void> _submit(bool resend = false);

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool validate();
    void clearStaleError();
    void sync();
    void changeEmail();

    Args m_args;
    AuthHeading* m_heading;
    AuthField* m_email;
    AuthField* m_code;
    StyledText* m_errorText;
    StyledText* m_resentText;
    QPushButton* m_submit;
    QPushButton* m_resend;
    QPushButton* m_changeEmail;
    QPushButton* m_passwordInstead;

    std::optional<QString> m_challenge;
    std::optional<SovelPasswordError> m_error;
    bool m_busy = false;
    bool m_resent = false;
};

// The page the root view shows while signed out.
class SovelAuthScreen : public QWidget {
    Q_OBJECT
public:
    explicit SovelAuthScreen(QWidget* parent = nullptr);
    ~SovelAuthScreen() override;

    enum class Shown { loading, passwordForm, mailForm, unavailable };
    Shown shown() const { return m_shown; }
    QWidget* content() const { return m_content; }
    // Made on first use, closed when the screen goes away.
    SovelPasswordAuth* _auth();

private:
    QCoro::Task<void> loadMethods();
    void setContent(QWidget* content, Shown shown);
    QWidget* loadingPage();
    QWidget* unavailablePage();

    QVBoxLayout* m_layout;
    QPointer<QWidget> m_content;
    SovelPasswordAuth* m_auth = nullptr;
    Shown m_shown = Shown::loading;
    int m_generation = 0;
};
