#pragma once
// The messenger digest: who waits for the user's reply and what the user promised, as the server read
// it from the chats. Today shows a short form; the full card starts a new reading (followed while the
// server reads) and asks for a draft reply to one person. Nothing here marks anything as read.
#include "base/attachment.h"
#include "ui/overlays.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class QPlainTextEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;
class StyledText;
class TapSurface;

// What the draft dialog gives back: the file to send along (if any) and the text, empty to let the
// server write it.
struct TelegramDraft {
    std::optional<Attachment> attachment;
    QString text;
};

class TelegramDraftDialog : public ModalOverlay {
    Q_OBJECT
public:
    struct Args {
        QString name;
        bool draftModel = false;
        bool attachments = false;
    };
    static constexpr int kMaxText = 4096;
    static constexpr int kMaxTextWithFile = 1024;
    static constexpr qint64 kMaxFileBytes = 20971520;

    TelegramDraftDialog(QWidget* window, Args args, std::shared_ptr<std::optional<TelegramDraft>> result);
    // Shows the dialog over the context's window; none when cancelled or dismissed.
    static QCoro::Task<std::optional<TelegramDraft>> ask(QWidget* context, Args args);

    // One file from the chat's file picker, kept as an attachment; a refusal shows under the field.
    QCoro::Task<void> _pick();
    void _save();

    QPlainTextEdit* field() const { return m_field; }
    QPushButton* mainButton() const { return m_main; }
    QPushButton* attachButton() const { return m_attach; }
    // Null while there is no error.
    StyledText* errorLine() const { return m_errorLine; }
    const std::optional<Attachment>& attachment() const { return m_attachment; }
    int limit() const { return m_attachment ? kMaxTextWithFile : kMaxText; }

protected:
    QRect panelRect(const QSize& window) const override;

private:
    void textEdited();
    void render();

    Args m_args;
    std::shared_ptr<std::optional<TelegramDraft>> m_result;
    QString m_text;
    std::optional<QString> m_error;
    std::optional<Attachment> m_attachment;
    bool m_picking = false;
    QPlainTextEdit* m_field;
    StyledText* m_counter;
    QPushButton* m_attach = nullptr;
    StyledText* m_errorLine = nullptr;
    QWidget* m_errorSlot;
    QPushButton* m_main;
};

class TelegramCard : public QWidget {
    Q_OBJECT
public:
    struct Args {
        // The short form on Today.
        bool compact = false;
    };
    static constexpr int kMaxPolls = 36;

    explicit TelegramCard(Args args, QWidget* parent = nullptr);
    ~TelegramCard() override;

    QCoro::Task<void> load();
    QCoro::Task<void> refresh();
    QCoro::Task<void> draft(QJsonObject entry);
    void _schedulePoll();
    void _snack(const QString& text);
    // The short age of a time: minutes, hours, yesterday or days; empty when it is no time.
    static QString _ago(const QString& text, const QDateTime& now = QDateTime::currentDateTime());

    // The wait between reads while the server is busy (10 s); tests shorten it. Zero restores it.
    static void setPollInterval(std::chrono::milliseconds interval);

    const std::optional<QJsonObject>& data() const { return m_data; }
    int polls() const { return m_polls; }
    bool pollPending() const;
    const std::optional<QString>& drafting() const { return m_drafting; }

private:
    void render();
    QWidget* fullCard();
    QWidget* compactCard();
    void openPage();

    Args m_args;
    std::optional<QJsonObject> m_data;
    QTimer* m_poll;
    int m_polls = 0;
    std::optional<QString> m_drafting;
    QVBoxLayout* m_layout;
};
