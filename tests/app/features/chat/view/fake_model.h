/*
 * Stands in for a chat model in view tests: the read methods hand back plain fields, so a test
 * fills the fields and calls notify() to have a view read them again. The commands do very little:
 * some count the call, some store what they are given, and some of them emit changed(). _grouped()
 * is the one method that computes something, turning the rows and the set of opened keys into the
 * entries to list.
 */
#pragma once
// A conversation model with public fields: tests set what the view should draw and call notify().
#include "features/chat/view/view_model.h"

#include <QtCore/QSet>

struct FakeModel : ChatViewModel {
    QString chatId = QStringLiteral("main");
    QString title;
    QList<ChatMessage> rows;
    // Holds keys in the form _grouped() builds them; a run whose key is absent stays folded.
    QSet<QString> opened;
    bool isLoading = false;
    std::exception_ptr error;
    std::optional<QString> olderCursor;
    bool isLoadingOlder = false;
    bool hidden = false;
    bool all = false;
    bool pending = false;
    bool isSending = false;
    bool isQueueing = false;
    bool isFlushing = false;
    bool isAway = false;
    int unreadCount = 0;
    QString text;
    QList<Attachment> atts;
    bool isAttaching = false;
    bool isListening = false;
    bool isRecognizing = false;
    std::optional<double> lastOffset;
    double lastMax = 0;
    int loads = 0;
    int olderLoads = 0;
    int retries = 0;
    int sends = 0;
    int showHiddenCalls = 0;

    void notify() { Q_EMIT changed(); }

    const QString& chat() const override { return chatId; }
    const QString& chatTitle() const override { return title; }
    QList<ChatEntry> _grouped() const override
    {
        // Runs of one kind fold unless opened, keyed by the first row's pos.
        QList<ChatEntry> out;
        // Each pass takes the rows from a up to, but not including, b. As b is at least a + 1, the
        // loop moves on and no row is lost or used twice. Kinds x, x, none, x give the passes 0 to
        // 1, 2 and 3: one folded group and two single entries.
        for (int a = 0; a < rows.size();) {
            int b = a + 1;
            // A row without a kind stays alone, so neighbouring plain messages do not fold
            // together.
            if (rows[a].kind)
                while (b < rows.size() && rows[b].kind == rows[a].kind)
                    ++b;
            // The index used when there is no pos shifts if rows are put in front, so rows in a
            // test that prepends to an opened run need a pos.
            const QString key = rows[a].pos.value_or(QString::number(a));
            if (b - a >= 2 && !opened.contains(key)) {
                ChatEntry e;
                e.group = true;
                e.key = key;
                e.items = rows.mid(a, b - a);
                out.append(e);
            } else {
                for (int i = a; i < b; ++i) {
                    ChatEntry e;
                    e.message = rows[i];
                    out.append(e);
                }
            }
            a = b;
        }
        return out;
    }
    bool loading() const override { return isLoading; }
    const std::exception_ptr& loadError() const override { return error; }
    const std::optional<QString>& older() const override { return olderCursor; }
    bool loadingOlder() const override { return isLoadingOlder; }
    bool hasHidden() const override { return hidden; }
    bool showAll() const override { return all; }
    bool replyPending() const override { return pending; }
    bool sending() const override { return isSending; }
    bool queueing() const override { return isQueueing; }
    bool flushing() const override { return isFlushing; }
    bool away() const override { return isAway; }
    int unread() const override { return unreadCount; }
    const QString& composerText() const override { return text; }
    const QList<Attachment>& attachments() const override { return atts; }
    bool attaching() const override { return isAttaching; }
    bool listening() const override { return isListening; }
    bool recognizing() const override { return isRecognizing; }

    // Finishes at once without touching the rows or emitting changed(); a loading state shows only
    // if the test sets isLoading itself.
    QCoro::Task<void> load() override
    {
        ++loads;
        co_return;
    }
    QCoro::Task<void> _loadOlder() override
    {
        ++olderLoads;
        co_return;
    }
    void setShowAll(bool value) override
    {
        // Counted before changed() goes out, so a connected slot already sees the new count. Calls
        // with false count too.
        ++showHiddenCalls;
        all = value;
        notify();
    }
    void setExpanded(const QString& key, bool open) override
    {
        if (open)
            opened.insert(key);
        else
            opened.remove(key);
        notify();
    }
    void _retryOutbox() override { ++retries; }
    void _onScroll(std::optional<double> offset, double maxExtent) override
    {
        lastOffset = offset;
        lastMax = maxExtent;
    }
    void _toBottom(bool) override { Q_EMIT scrollToNewest(); }
    // Stores silently, unlike setAttachments(): a test that wants the view to pick the text up
    // calls notify().
    void setComposerText(const QString& value) override { text = value; }
    void setAttachments(const QList<Attachment>& value) override
    {
        atts = value;
        notify();
    }
    QCoro::Task<void> send() override
    {
        ++sends;
        co_return;
    }
};

inline ChatMessage msg(const QString& role, const QString& content, std::optional<QString> pos = std::nullopt)
{
    ChatMessage m;
    m.role = role;
    m.content = content;
    m.pos = std::move(pos);
    return m;
}
