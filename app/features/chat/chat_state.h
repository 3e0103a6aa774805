#pragma once
// The chat screen's state: the shown chat, its history rows, paging, folding, the unread count and
// the delivery of the outbox.
//
// The conversation view reads it as its model (view_model.h) and redraws on `changed` (every visible
// update is one emission); it calls the public operations (load, send, _loadOlder, setExpanded,
// setShowAll, _retryOutbox, _onScroll ...) and never changes rows itself. It keeps the composer in
// step with `composerText` / `setComposerText`, animates to the newest end on `scrollToNewest` (only
// when it has a list) and shows `toast` texts as snack bars. The delivery of the outbox runs in a
// helper it owns (ChatDelivery, below).
#include "base/api_error.h"
#include "base/lifecycle.h"
#include "features/chat/chat_model.h"
#include "features/chat/view/view_model.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

class ChatDelivery;
class DictationSession;
class QTimer;
struct Queued;

// Calls into neighbours that this state only starts; each is optional (unset: nothing happens).
struct ChatHooks {
    // The plan snapshot before a reply (the journal of one day); none on any failure.
    std::function<QCoro::Task<std::optional<QJsonObject>>()> readPlan;
    // Compares the snapshot with the plan after the reply and marks the reply (by its row identity).
    std::function<void(QJsonObject before, quint64 reply)> readPlanChange;
    // Reloads the model line.
    std::function<void()> loadModel;
    // Synchronises the focus session (after a reply, when "exp_focus" is on).
    std::function<void()> focusSync;
    // Whether the on-device dictation model is ready.
    std::function<QCoro::Task<bool>()> gigaReady;
    // Drops any running dictation (the state drops its own first).
    std::function<void()> discardVoice;
    // The dictation engine sheet: the stored engine (none before the first choice), whether the
    // on-device model is ready, first use; gives "giga", "google" or none. Unset: no choice.
    std::function<QCoro::Task<std::optional<QString>>(std::optional<QString>, bool, bool)> dictationSheet;
};

class ChatScreenState : public ChatViewModel {
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds poll { 4000 }; // history while a reply is pending
        std::chrono::milliseconds retry { 30000 }; // the outbox after a kept delivery
        std::chrono::milliseconds planRead { 2000 }; // each reading of today's plan, in total
    };
    // Tests shorten the clocks; applies to states made afterwards.
    static void setTiming(const Timing& timing);
    static Timing timing();

    explicit ChatScreenState(ChatHooks hooks = {}, QObject* parent = nullptr);
    // The end of the screen: timers stop, speech stops, nothing in flight touches this state again.
    ~ChatScreenState() override;

    // The start of the screen: settings, the main chat, the remembered chat, subscriptions.
    void start();

    // --- What a view reads ---
    const QString& chat() const override { return m_chat; } // "main" is the main chat
    const QString& chatTitle() const override { return m_chatTitle; } // empty: main or untitled
    const QList<ChatMessage>& messages() const { return m_messages; } // oldest first
    bool loading() const override { return m_loading; } // no page of this chat has come or failed yet
    // The last failed history read; its text via errorText.
    const std::exception_ptr& loadError() const override { return m_loadError; }
    static QString errorText(const std::exception_ptr& error);
    const std::optional<QString>& older() const override { return m_older; }
    bool loadingOlder() const override { return m_loadingOlder; }
    bool hasHidden() const override { return m_hasHidden; }
    bool showAll() const override { return m_showAll; }
    bool replyPending() const override { return m_replyPending; }
    const QSet<QString>& expanded() const { return m_expanded; }
    bool away() const override { return m_away; }
    int unread() const override { return m_unread; }
    bool sending() const override { return m_sending; } // typing indicator; blocks sending
    bool queueing() const override { return m_queueing; }
    bool flushing() const override;
    const std::optional<QString>& flushChat() const;
    int flushGen() const;
    int deliverGen() const { return m_deliverGen; }
    bool retryArmed() const;
    bool gigaReady() const { return m_gigaReady; }
    // The composer.
    const QString& composerText() const override { return m_composerText; }
    const QList<Attachment>& attachments() const override { return m_attachments; }
    bool attaching() const override { return m_attaching; }
    // The line under the composer; none until it has loaded (model_line.h sets it).
    std::optional<QString> modelLine() const override { return m_modelLine; }
    void setModelLine(std::optional<QString> line);

    // `messages` folded for display: runs of two or more rows of one "kind" become one group entry,
    // unless the run's key is expanded.
    QList<ChatEntry> _grouped() const override;

    // --- Operations ---
    // Reads the newest page of the shown chat and merges the outbox rows.
    QCoro::Task<void> load() override;
    // Reads the next older page.
    QCoro::Task<void> _loadOlder() override;
    // Shows another chat.
    QCoro::Task<void> switchChat(QString id, QString title);
    // Ends a running dictation (its last phrases land in the composer; a failed stop sends nothing),
    // then queues the composer's text and attachments and starts delivery.
    QCoro::Task<void> send() override;
    // Delivers the outbox oldest first, one message at a time.
    QCoro::Task<void> _flushOutbox();
    // A queued row's retry: the retry timer is dropped and the flush runs at once.
    void _retryOutbox() override;
    // A new flush generation: the loop in flight stops at its next check.
    void _restartFlush();

    // The view: a folded run opened or closed, the show-hidden row, a new title, the composer.
    void setExpanded(const QString& key, bool open) override;
    void setShowAll(bool all) override;
    void setChatTitle(const QString& title);
    void setComposerText(const QString& text) override;
    void setAttachments(const QList<Attachment>& attachments) override;
    void setAttaching(bool attaching);

    // Scrolling: the list is drawn newest at offset 0. The view reports every move (none when the
    // list is gone).
    void _onScroll(std::optional<double> offset, double maxExtent = 0) override;
    void _toBottom(bool force = false) override;
    void scrollToLatest() { _toBottom(true); }
    void _gotReply();
    void _onNet();
    void didChangeAppLifecycleState(AppLifecycle::State state);

    // Rows the delivery builds.
    static ChatMessage _queuedBubble(const Queued& message);

    // --- Voice input into the composer (chat_dictation.cpp)
    bool voiceStarting() const override { return m_voiceStarting; }
    bool listening() const override { return m_listening; }
    bool recognizing() const override { return m_recognizing; }
    const std::shared_ptr<DictationSession>& dictation() const { return m_dictation; }
    // The recording runs on the device (it writes phrase by phrase).
    bool voiceOnDevice() const override { return m_voiceOnDevice; }
    int voiceGen() const { return m_voiceGen; }
    // The on-device model is ready and it is the chosen engine.
    bool _useGiga() const;
    // Stops reading a reply aloud, then starts or stops dictation.
    QCoro::Task<void> toggleVoice();
    QCoro::Task<void> _toggleVoice();
    // The engine sheet; true when the state is still there after a choice.
    QCoro::Task<bool> _chooseDictation();
    QCoro::Task<void> _startRecordedDictation();
    // A recognised phrase of the recording `gen`.
    void _appendPhrase(int gen, const QString& phrase);
    void _showVoiceText();
    // Stops and waits for the last phrases; true when nothing failed and no other dictation began.
    QCoro::Task<bool> _stopRecordedDictation();
    // Drops any dictation at once: a newer generation, the session cancelled without a report.
    void _discardVoice();
    // Asks again whether the on-device model is ready (after the settings).
    QCoro::Task<void> _refreshGigaReady();

    // --- Plan receipts (chat_plan.cpp)
    // Today's journal, never from the disk copy, within `Timing::planRead`; none on any failure.
    static QCoro::Task<std::optional<QJsonObject>> _readPlan();
    // The second reading after a reply; marks the reply when it is still the last row and the plan
    // shows one clean move.
    QCoro::Task<void> _readPlanChange(QJsonObject before, quint64 reply);
    // The receipt's actions: the time tab at the moved block, and its old times back.
    void _openPlan(const PlanChange& change);
    QCoro::Task<void> _undoPlan(std::shared_ptr<PlanChange> change, quint64 reply);

Q_SIGNALS:
    // `changed`, `scrollToNewest` and `composerTextChanged` come from the view's model.
    void toast(const QString& text);

private:
    // The delivery loop writes the rows, the typing flag and the scroll of the chat on screen.
    friend class ChatDelivery;

    void _armPoll();
    void _appendRow(ChatMessage row);
    ChatMessage* _row(quint64 row);
    void _visible();
    void _voiceVisible();
    bool _deliveryOwnsRows(const QString& chat) const;

    ChatHooks m_hooks;
    Timing m_timing;

    QString m_chat = QStringLiteral("main");
    QString m_chatTitle;
    QList<ChatMessage> m_messages;
    quint64 m_lastRow = 0;
    bool m_loading = true;
    std::exception_ptr m_loadError;
    std::optional<QString> m_older;
    bool m_loadingOlder = false;
    bool m_hasHidden = false;
    bool m_showAll = false;
    bool m_replyPending = false;
    QTimer* m_pollTimer = nullptr;
    int m_pendingPollFailures = 0;
    QSet<QString> m_expanded;
    std::optional<double> m_scrollOffset;
    bool m_away = false;
    int m_unread = 0;

    bool m_sending = false;
    bool m_queueing = false;
    // The outbox's delivery loop, a child of this state.
    ChatDelivery* m_delivery;
    int m_deliverGen = 0;

    QString m_composerText;
    QList<Attachment> m_attachments;
    std::optional<QString> m_modelLine;
    bool m_attaching = false;
    bool m_gigaReady = false;
    bool m_voiceStarting = false;
    bool m_listening = false;
    bool m_recognizing = false;
    bool m_voiceOnDevice = false;
    std::shared_ptr<DictationSession> m_dictation;
    QString m_voiceText;
    int m_voiceGen = 0;

    QList<QMetaObject::Connection> m_subscriptions;
    // Each read of the newest page; only the latest one started may apply.
    int m_loadGen = 0;
    // When the shown rows were last known current (a server page or a local change); a disk copy
    // older than that does not replace them.
    std::optional<QDateTime> m_rowsAt;
    // A page (from the server, the disk or kept below) is on screen, not only rows the delivery
    // added since the switch.
    bool m_pageShown = false;
    // The rows each chat last showed in this run and when they were current: after a switch back, a
    // disk copy older than them gives way to them.
    struct ShownRows {
        QList<ChatMessage> rows;
        QDateTime at;
        std::optional<QString> older;
        bool hidden = false;
    };
    QHash<QString, ShownRows> m_shownRows;
    bool m_wasOffline = false;
    bool m_justReturned = false;
};

// The chat state's delivery of the outbox (chat_delivery.cpp): oldest first, one message at a time,
// each to its own chat. A delivery that may succeed later keeps its message and holds back every
// later one until the retry timer (or the row's retry) runs the loop again. It writes the state's
// rows; the state owns it and tells it about switches and returns.
class ChatDelivery : public QObject {
public:
    // The outcome of one delivery.
    enum class Sent { ok, logged, dropped, keep };

    // A child of `state`; it goes with it.
    explicit ChatDelivery(ChatScreenState& state);

    bool flushing() const { return m_flushing; }
    // The chat of the message being delivered.
    const std::optional<QString>& flushChat() const { return m_flushChat; }
    int flushGen() const { return m_flushGen; }
    bool retryArmed() const;

    // Delivers the outbox until it is empty or a delivery is kept; nothing while a loop runs or the
    // retry timer is armed.
    QCoro::Task<void> flush();
    // The row's retry: the timer is dropped and the loop runs at once.
    void retry();
    // A new generation: the loop in flight stops at its next check.
    void restart();

    // The service's answer inside a failure; none for any other failure.

private:
    QCoro::Task<Sent> deliver(Queued& queued);
    static Sent keepQueued(Queued& queued, const std::exception_ptr& failure);
    void markQueued(const Queued& queued);
    void dropRetryTimer();
    void armRetryTimer();

    ChatScreenState& m_state;
    bool m_flushing = false;
    int m_flushGen = 0;
    std::optional<QString> m_flushChat;
    QTimer* m_retryTimer = nullptr;
};
