#pragma once
// What the conversation view reads and asks for. The chat's state (chat_state.h) implements it;
// tests drive the view with a fake.
#include "features/chat/chat_model.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

class ChatViewModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // --- Reads
    virtual const QString& chat() const = 0; // "main" is the main chat
    virtual const QString& chatTitle() const = 0;
    // The rows folded for display, oldest first.
    virtual QList<ChatEntry> _grouped() const = 0;
    virtual bool loading() const = 0;
    virtual const std::exception_ptr& loadError() const = 0;
    virtual const std::optional<QString>& older() const = 0;
    virtual bool loadingOlder() const = 0;
    virtual bool hasHidden() const = 0;
    virtual bool showAll() const = 0;
    virtual bool replyPending() const = 0;
    virtual bool sending() const = 0;
    virtual bool queueing() const = 0;
    virtual bool flushing() const = 0;
    virtual bool away() const = 0;
    virtual int unread() const = 0;
    virtual const QString& composerText() const = 0;
    virtual const QList<Attachment>& attachments() const = 0;
    virtual bool attaching() const = 0;
    // Dictation; idle unless voice input is wired in.
    virtual bool listening() const { return false; }
    virtual bool recognizing() const { return false; }
    virtual bool voiceStarting() const { return false; }
    // The recording runs on the device (it writes phrase by phrase).
    virtual bool voiceOnDevice() const { return false; }
    // The model line; none until it has loaded.
    virtual std::optional<QString> modelLine() const { return std::nullopt; }

    // --- Operations
    virtual QCoro::Task<void> load() = 0;
    virtual QCoro::Task<void> _loadOlder() = 0;
    // The show-hidden row: hidden messages are read from now on, starting with a reload.
    virtual void setShowAll(bool all) = 0;
    virtual void setExpanded(const QString& key, bool open) = 0;
    // A queued row's retry.
    virtual void _retryOutbox() = 0;
    // Every move of the list; none when it is gone. Offset 0 is the newest end.
    virtual void _onScroll(std::optional<double> offset, double maxExtent = 0) = 0;
    virtual void _toBottom(bool force = false) = 0;
    virtual void setComposerText(const QString& text) = 0;
    virtual void setAttachments(const QList<Attachment>& attachments) = 0;
    // The one way the view sends: a running dictation ends first, then the composer is queued.
    virtual QCoro::Task<void> send() = 0;

Q_SIGNALS:
    // Something visible changed: redraw from the reads.
    void changed();
    // After the next frame: animate the list to the newest end over 300 ms, ease-out.
    void scrollToNewest();
    void composerTextChanged(const QString& text);
};
