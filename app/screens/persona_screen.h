#pragma once
// The assistant's persona as the user sets it: the card on the settings page, the persona page with
// its name editors, character, language and voice, and the page with the full prompt. Nothing changes
// locally before the server has answered; every view is redrawn from the published document.
#include "persona.h"
#include "ui/layout.h"
#include "ui/surfaces.h"

#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <qcoro/qcorotask.h>

#include <array>
#include <exception>
#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class StyledText;

// The persona languages in display order, each with its own name.
struct PersonaLanguage {
    const char* code;
    const char* ownName;
};
extern const std::array<PersonaLanguage, 5> kPersonaLanguages;
// The own name of a language code; Russian for any other code.
QString personaLanguageName(const QString& code);

// The settings row that leads to the persona page: name, he or she, language and, when it speaks
// the persona's language, the voice.
class PersonaCard : public GlassCard {
    Q_OBJECT
public:
    explicit PersonaCard(QWidget* parent = nullptr);
    // Reads the host's voice again and redraws.
    QCoro::Task<void> loadVoice();
    const std::optional<QString>& voiceName() const { return m_voice; }
    NavRow* row() const { return m_row; }

private:
    void redraw();
    void open();

    NavRow* m_row;
    std::optional<QString> m_voice;
};

// One card that edits a name in its six case forms and a gender; used for the assistant and for the
// user. Its state lives as long as the saved nominative stays the same (the page makes a new one then).
class NameEditor : public GlassCard {
    Q_OBJECT
public:
    struct Params {
        QString label;
        QString gender;
        QString note;
        NameCases forms;
        std::function<QCoro::Task<bool>(NameCases)> onSave;
        std::function<void(QString)> onGender;
        bool enabled = true;
    };
    explicit NameEditor(Params params, QWidget* parent = nullptr);
    ~NameEditor() override;

    // New parameters from the page's redraw; the typed text and open fields stay.
    void setParams(Params params);
    const Params& params() const { return m_params; }

    QCoro::Task<void> _next();
    void _open(const NameCases& forms);
    QCoro::Task<void> _saveCases();

    bool changed() const;
    bool declines() const;
    bool isProposing() const { return m_proposing; }
    bool isOpen() const { return !m_fields.isEmpty(); }

    QLineEdit* nameField() const { return m_name; }
    // The open case fields in case order; empty while closed.
    const QList<QLineEdit*>& caseFields() const { return m_fields; }

    static constexpr int kMaxName = 40;

private:
    void redraw();
    void close();

    Params m_params;
    StyledText* m_label;
    QLineEdit* m_name;
    QPushButton* m_male;
    QPushButton* m_female;
    StyledText* m_note;
    QWidget* m_caseLine;
    StyledText* m_caseText;
    QWidget* m_actions;
    QPushButton* m_cancel;
    QPushButton* m_next;
    QProgressBar* m_progress;
    QWidget* m_open;
    QVBoxLayout* m_openColumn;
    StyledText* m_openLine;
    QPushButton* m_openCancel;
    QPushButton* m_openSave;
    QList<QLineEdit*> m_fields;
    bool m_proposing = false;
    bool m_proposed = false;
    std::optional<QString> m_message;
};

// The persona page: the assistant's name, character, language and voice, the user's name, and the way
// to the prompt.
class PersonaScreen : public SubPage {
    Q_OBJECT
public:
    explicit PersonaScreen(QWidget* parent = nullptr);
    ~PersonaScreen() override;

    // Saves a patch; true when the server took it. A failure shows a toast while the page is shown.
    QCoro::Task<bool> _save(QJsonObject patch);
    // Switches the voice to one of this language and gender unless the current one already fits.
    static QCoro::Task<void> _fitVoice(QString lang, QString gender);
    // The language or the assistant's gender change: the voice first, the old voice back when the
    // save fails.
    QCoro::Task<void> changeLanguage(QString lang);
    QCoro::Task<void> changeGender(QString gender);

    bool isSaving() const { return m_saving; }
    NameEditor* assistantEditor() const { return m_assistant; }
    NameEditor* userEditor() const { return m_user; }
    QPlainTextEdit* customField() const { return m_custom; }
    QWidget* voicePicker() const { return m_voicePicker; }

    static constexpr int kMaxCustom = 600;

private:
    void redraw();
    QWidget* _character();
    QWidget* _language();
    QWidget* voiceCard();
    QWidget* promptButton();
    NameEditor* editorFor(NameEditor* current, const QString& key, NameEditor::Params params);
    QCoro::Task<void> changeVoiced(QJsonObject patch, QString lang, QString gender);
    QCoro::Task<void> saveCustom();
    void pushPage(QWidget* page);

    QVBoxLayout* m_column;
    QList<QPointer<QWidget>> m_parts; // what the next redraw replaces
    QPointer<NameEditor> m_assistant;
    QString m_assistantKey;
    QPointer<NameEditor> m_user;
    QString m_userKey;
    QPlainTextEdit* m_custom = nullptr;
    StyledText* m_customCounter = nullptr;
    QWidget* m_customBox = nullptr;
    // Kept across redraws while the language and the assistant's gender stay.
    QPointer<QWidget> m_voicePicker;
    QPushButton* m_customSave = nullptr;
    bool m_saving = false;
};

// The full instruction text the assistant receives, as the server builds it.
class PromptScreen : public SubPage {
    Q_OBJECT
public:
    explicit PromptScreen(QWidget* parent = nullptr);
    QCoro::Task<void> _load();

    const std::optional<QString>& text() const { return m_text; }
    bool hasError() const { return bool(m_error); }

private:
    void redraw();

    QVBoxLayout* m_holder;
    QPointer<QWidget> m_content;
    std::optional<QString> m_text;
    std::exception_ptr m_error;
};
