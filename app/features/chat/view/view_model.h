#pragma once
// What the conversation view reads and asks for. The chat's state implements it (see
// chat_state_model.h); tests drive the view with a fake.
#include "features/chat/chat_model.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <exception>
#include <optional>

class ChatViewModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // --- Reads
    virtual QString chat() const = 0; // "main" is the main chat
    virtual QString chatTitle() const = 0;
    // The rows folded for display, oldest first.
    virtual QList<ChatEntry> entries() const = 0;
    virtual bool loading() const = 0;
    virtual std::exception_ptr loadError() const = 0;
    virtual std::optional<QString> older() const = 0;
    virtual bool loadingOlder() const = 0;
    virtual bool hasHidden() const = 0;
    virtual bool showAll() const = 0;
    virtual bool replyPending() const = 0;
    virtual bool sending() const = 0;
    virtual bool queueing() const = 0;
    virtual bool flushing() const = 0;
    virtual bool away() const = 0;
    virtual int unread() const = 0;
    virtual QString composerText() const = 0;
    virtual QList<Attachment> attachments() const = 0;
    virtual bool attaching() const = 0;
    // Dictation; idle unless voice input is wired in.
    virtual bool listening() const { return false; }
    virtual bool recognizing() const { return false; }
    virtual bool voiceStarting() const { return false; }
    // The on-device engine is the one listening (it writes phrase by phrase).
    virtual bool useGiga() const { return false; }
    // The model line; none until it has loaded.
    virtual std::optional<QString> modelLine() const { return std::nullopt; }

    // --- Operations
    virtual void load() = 0;
    virtual void loadOlder() = 0;
    // The show-hidden row: hidden messages are read from now on, starting with a reload.
    virtual void showHidden() = 0;
    virtual void expand(const QString& key) = 0;
    virtual void retryOutbox() = 0;
    // Every move of the list; none when it is gone. Offset 0 is the newest end.
    virtual void onScroll(std::optional<double> offset, double maxExtent) = 0;
    virtual void toBottom(bool force) = 0;
    virtual void setComposerText(const QString& text) = 0;
    virtual void setAttachments(const QList<Attachment>& attachments) = 0;
    virtual void send() = 0;

Q_SIGNALS:
    // Something visible changed: redraw from the reads.
    void changed();
    // Animate the list to the newest end.
    void scrollToNewest();
    void composerTextChanged(const QString& text);
};
