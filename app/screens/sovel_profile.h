#pragma once
// The account profile: how the assistant addresses the user (name and pronouns, held in the persona
// document), the login name, and the account service's own pages for e-mail, password and two-step
// sign-in. Both the page and its username block belong to the session they were opened under: after a
// sign-out or an account switch every late reply is dropped and nothing is sent.
#include "sovel_password_auth.h"
#include "ui/layout.h"

#include <QtCore/QString>
#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class StyledText;
class EmptyState;
class Loading;
class GlassCard;

// What the account service lets this account do on its web pages.
struct AccountActions {
    std::optional<QString> emailChangeUrl;
    std::optional<QString> mailSecurityUrl;
    std::optional<QString> recoveryUrl;
    bool username = false;
};

// The login name block: the account's e-mail address and its username, changed through the account
// service.
class UsernameSettings : public QWidget {
    Q_OBJECT
public:
    explicit UsernameSettings(QWidget* parent = nullptr);
    ~UsernameSettings() override;

    // Reads the login profile, or sets the username when one is given.
    QCoro::Task<void> update(std::optional<QString> username = std::nullopt);
    // Sends the field's name when it may be saved.
    void save();
    bool current() const;
    bool canSave() const;

    const std::optional<LoginProfile>& profile() const { return m_profile; }
    QLineEdit* field() const { return m_field; }
    // The message under the field; empty when there is none.
    QString message() const;
    QPushButton* saveButton() const { return m_save; }
    QPushButton* retryButton() const { return m_retry; }

    static constexpr int kMaxLength = 30;

private:
    enum class Failure { taken, signIn, other };
    void render();

    SovelPasswordAuth* m_auth;
    std::optional<QString> m_token;
    std::optional<LoginProfile> m_profile;
    std::optional<Failure> m_error;
    bool m_busy = false;
    GlassCard* m_card;
    StyledText* m_emailCaption;
    QLabel* m_email;
    QWidget* m_fieldBox;
    QLineEdit* m_field;
    StyledText* m_message;
    QPushButton* m_save;
    QPushButton* m_retry;
};

class SovelProfileScreen : public SubPage {
    Q_OBJECT
public:
    explicit SovelProfileScreen(QWidget* parent = nullptr);
    ~SovelProfileScreen() override;

    // Reads the persona without the disk copy and fills the form.
    QCoro::Task<void> load();
    // Sends what changed against the last loaded or saved values.
    QCoro::Task<void> save();
    // Reads which account pages the service offers; once per opening.
    QCoro::Task<void> loadAccountActions();
    // After an edit of the name, or with the new pronoun.
    void changed(std::optional<QString> gender = std::nullopt);

    bool current() const;
    bool canSave() const;
    QString trimmedName() const;
    // The error under the name field; empty when there is none.
    QString nameError() const;

    bool isSaving() const { return m_saving; }
    bool loadFailed() const { return m_loadFailed; }
    bool saveFailed() const { return m_saveFailed; }
    const QString& gender() const { return m_gender; }
    QLineEdit* nameField() const { return m_name; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* genderButton(const QString& value) const;
    // Null until the account pages are known.
    UsernameSettings* usernameSettings() const;
    QWidget* accountBlock() const { return m_account; }

    static constexpr int kMaxName = 40;

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Baseline {
        QString gender;
        QString name;
    };
    enum class Actions { none, pending, failed, ready };

    QWidget* form();
    void render();
    void renderAccount();
    void setName(const QString& name);
    void nameEdited(const QString& text);

    std::optional<QString> m_token;
    std::optional<Baseline> m_baseline;
    QString m_gender = QStringLiteral("m");
    bool m_loadFailed = false;
    bool m_saving = false;
    bool m_saveFailed = false;
    Actions m_actionsState = Actions::none;
    AccountActions m_actions;

    QWidget* m_main;
    GlassCard* m_form = nullptr;
    EmptyState* m_failedState = nullptr;
    Loading* m_loading = nullptr;
    QWidget* m_account;
    QVBoxLayout* m_accountList;
    QLineEdit* m_name = nullptr;
    StyledText* m_counter = nullptr;
    StyledText* m_nameError = nullptr;
    QPushButton* m_he = nullptr;
    QPushButton* m_she = nullptr;
    StyledText* m_failedNote = nullptr;
    QPushButton* m_save = nullptr;
    QString m_shownName; // the field's last accepted text, to refuse an edit over the limit
    bool m_settingName = false;
    bool m_accountBuilt = false;
};
