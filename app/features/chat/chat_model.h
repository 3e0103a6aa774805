#pragma once
// The chat's in-memory message model.
//
// A view may read every field here; it never changes a `ChatMessage` itself, it asks
// `ChatScreenState` (chat_state.h). `ChatEntry` is what the conversation draws: a single row or a
// folded run of rows of one "kind".
#include "base/attachment.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <memory>
#include <optional>

struct PlanChange; // the plan receipt's record, kept only in memory

// One row of the conversation.
struct ChatMessage {
    // The server's role ("user", "assistant" or any other it sends), or a row of the client:
    // "queued" (waits in the outbox) or "error" (a delivery was refused).
    QString role;
    QString content;
    QList<Attachment> att;
    // Server rows, each only when the server sent it.
    std::optional<QString> at;
    std::optional<QString> pos; // never on client rows
    std::optional<QString> kind; // consecutive rows of one kind fold
    std::optional<QString> cid; // the client message id it was sent with
    // Queued and sending rows: the client message id.
    std::optional<QString> key;
    // Queued rows whose last delivery attempt failed with an HTTP status.
    std::optional<int> sendStatus;
    // The row's identity while it is on screen: rows the delivery appends get a new one each; rows
    // read from history have 0, so a reload or a chat switch leaves nothing to match.
    quint64 row = 0;
    // Assistant rows: the plan change found after this reply, and whether its undo is running.
    std::shared_ptr<PlanChange> planChange;
    bool undoingPlan = false;

    bool queued() const { return role == QLatin1String("queued"); }
    bool error() const { return role == QLatin1String("error"); }
};

// What the conversation draws: one row, or a folded run of two or more rows of one kind.
struct ChatEntry {
    // A folded run: `key` (its first row's "pos", else its index) and `items`; `message` unused.
    bool group = false;
    QString key;
    QList<ChatMessage> items;
    // A single row.
    ChatMessage message;
};

// The history reply ("messages", oldest first) as rows, in order. Rows of role "topic" and rows
// without attachments whose text begins with "[" are left out. Throws ApiError when an element of
// "messages" is not an object, so a malformed page fails as a whole.
QList<ChatMessage> parseChatPage(const QJsonObject& reply);

// Rows folded for display: a run of two or more consecutive rows of one "kind" becomes one group
// keyed by its first row's "pos" (else its index), unless that key is in `expanded`.
QList<ChatEntry> foldRuns(const QList<ChatMessage>& rows, const QSet<QString>& expanded);
