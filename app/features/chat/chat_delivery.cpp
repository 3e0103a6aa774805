// The outbox delivery loop of the chat state.
#include "features/chat/chat_state.h"

#include "api.h"
#include "base/async.h"
#include "base/error_reading.h"
#include "chat_voice.h"
#include "format.h"
#include "l10n/l10n.h"
#include "outbox.h"
#include "prefs.h"

#include <QtCore/QJsonArray>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcChat, "dorvo.chat")

namespace {

// Just the id and the name go with the message; the files themselves were sent by upload() earlier
// in deliver().
QJsonArray attachmentsForSend(const QList<Attachment>& att)
{
    QJsonArray list;
    for (const Attachment& a : att)
        list.append(QJsonObject { { QStringLiteral("id"), a.id }, { QStringLiteral("name"), a.name } });
    return list;
}

} // namespace

ChatDelivery::ChatDelivery(ChatScreenState& state)
    : QObject(&state)
    , m_state(state)
{
}

// While this is true flush() returns at once, so a pause after a failed attempt is not cut short
// by other callers. retry() gets past it by dropping the timer first.
bool ChatDelivery::retryArmed() const
{
    return m_retryTimer && m_retryTimer->isActive();
}

void ChatDelivery::dropRetryTimer()
{
    if (!m_retryTimer)
        return;
    // Stopped before the pointer is cleared, because the timeout handler uses m_retryTimer and
    // would otherwise find it null.
    m_retryTimer->stop();
    m_retryTimer->deleteLater();
    m_retryTimer = nullptr;
}

// Expects that no timer is left, which flush() ensures by calling dropRetryTimer() before. A
// second one would overwrite the pointer while the first kept running.
void ChatDelivery::armRetryTimer()
{
    m_retryTimer = new QTimer(this);
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, [this] {
        // Deleted later and not at once, since the timer is still emitting the signal handled
        // here.
        m_retryTimer->deleteLater();
        m_retryTimer = nullptr;
        detach(flush(), "chat outbox retry");
    });
    m_retryTimer->start(m_state.m_timing.retry);
}

void ChatDelivery::retry()
{
    dropRetryTimer();
    detach(flush(), "chat outbox retry");
}

// Does not interrupt a running flush but makes it outdated: it leaves at its next generation check
// without touching the flags. If generation 4 is running, this makes it 5 and the next flush() 6,
// so the old loop sees that 4 no longer matches. Starting that next flush is up to the caller.
void ChatDelivery::restart()
{
    ++m_flushGen;
    m_flushing = false;
    m_flushChat.reset();
}

// Sends the outbox one message after another until it is empty, a message has to be kept, or
// restart() makes this run outdated. One run at a time works on it; a second call returns at once.
QCoro::Task<void> ChatDelivery::flush()
{
    if (m_flushing || retryArmed())
        co_return;
    m_flushing = true;
    const int gen = ++m_flushGen;
    bool reload = false;
    bool kept = false;
    ChatScreenState& s = m_state;
    // The state owns this object: while it is there, so is this.
    QPointer<ChatScreenState> self(&s);
    std::exception_ptr escaped;
    try {
        for (;;) {
            if (m_flushGen != gen)
                break;
            std::optional<Queued> first = co_await Outbox::first();
            if (!self)
                co_return;
            if (!first || m_flushGen != gen)
                break;
            Queued queued = std::move(*first);
            m_flushChat = queued.chat;
            // A message for another chat is delivered just the same, but gets no bubble here.
            if (queued.chat == s.m_chat) {
                ChatMessage sending = ChatScreenState::_queuedBubble(queued);
                // The queued look gives way to that of an ordinary sent message while the attempt
                // runs.
                sending.role = QStringLiteral("user");
                const auto row = std::find_if(s.m_messages.begin(), s.m_messages.end(),
                    [&queued](const ChatMessage& m) { return m.cid == queued.cid; });
                // Matching by cid prevents a second bubble when a message is tried again. A
                // missing row is appended, a queued one is replaced, and one already shown as sent
                // stays as it is.
                if (row == s.m_messages.end()) {
                    s._appendRow(std::move(sending));
                } else if (row->queued()) {
                    *row = std::move(sending);
                    s._visible();
                }
            }
            const Sent outcome = co_await deliver(queued);
            if (!self || m_flushGen != gen)
                co_return; // the message stays in the outbox as it is
            if (outcome == Sent::keep) {
                // Stores what deliver() changed in the message: the send status and the uploaded
                // marks.
                co_await Outbox::replace(queued);
                if (!self)
                    co_return;
                if (m_flushGen == gen)
                    markQueued(queued);
                // Stopping here keeps the order: later messages wait behind this one until the
                // retry.
                kept = true;
                break;
            }
            const QString cid = queued.cid;
            // Dropped messages are removed too; otherwise first() would return the same one again
            // and block the queue.
            co_await Outbox::remove(cid);
            if (!self)
                co_return;
            // Logged means the server has the message but no answer was added here, so the page
            // has to be loaded to show it.
            if (outcome == Sent::logged && queued.chat == s.m_chat)
                reload = true;
        }
    } catch (...) {
        escaped = std::current_exception();
    }
    if (!self || m_flushGen != gen)
        co_return;
    // Reached by the current run alone. An outdated run has returned above, so it cannot clear the
    // flags of its successor.
    m_flushing = false;
    m_flushChat.reset();
    dropRetryTimer();
    if (escaped) {
        qCWarning(lcChat).noquote() << "outbox flush failed:" << ChatScreenState::errorText(escaped);
        if (s.m_loading || reload)
            detach(s.load(), "chat reload");
        co_return;
    }
    if (kept)
        armRetryTimer();
    if (s.m_loading || reload || kept)
        detach(s.load(), "chat reload");
}

// Keeps a real HTTP status, such as 503, with the message. Code 0 and errors that are not an
// ApiError leave it without a status.
ChatDelivery::Sent ChatDelivery::keepQueued(Queued& queued, const std::exception_ptr& failure)
{
    const std::optional<ApiError> error = apiErrorOf(failure);
    queued.sendStatus = error && error->code > 0 ? std::optional<int>(error->code) : std::nullopt;
    return Sent::keep;
}

void ChatDelivery::markQueued(const Queued& queued)
{
    QList<ChatMessage>& messages = m_state.m_messages;
    // Searched from the end, where a message just sent is most likely to be. A row that already
    // has a position is known to the server and must not go back to looking queued.
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const ChatMessage& row = messages.at(i);
        if (row.role == QLatin1String("user") && row.key == queued.cid && !row.pos) {
            messages[i] = ChatScreenState::_queuedBubble(queued);
            m_state._visible();
            return;
        }
    }
}

// Uploads the files first, then sends the text with their ids. The outcome tells flush() what to
// do: keep leaves the message queued, dropped gives it up, logged may need a reload, and ok means
// the answer is already shown. The message is changed in place, so flush() can store the new
// marks.
QCoro::Task<ChatDelivery::Sent> ChatDelivery::deliver(Queued& queued)
{
    ChatScreenState& s = m_state;
    QPointer<ChatScreenState> self(&s);
    const int startGen = s.m_deliverGen;
    // Whether the message still belongs to the chat on screen; asked anew at each use.
    const auto mine = [&] { return self && queued.chat == s.m_chat && s.m_deliverGen == startGen; };
    // Ends the sending state on the way out, unless m_deliverGen has moved on; then the flag may
    // belong to a newer delivery and is left alone.
    const auto finish = [&](Sent outcome) {
        if (self && s.m_deliverGen == startGen) {
            if (s.m_sending) {
                s.m_sending = false;
                s._visible();
            }
            s._toBottom();
        }
        return outcome;
    };
    const auto errorRow = [&](const QString& text) {
        ChatMessage row;
        row.role = QStringLiteral("error");
        row.content = text;
        s._appendRow(std::move(row));
    };

    if (mine()) {
        s.m_sending = true;
        s._visible();
    }
    s._toBottom();

    std::exception_ptr failure;
    try {
        bool marked = false;
        for (Attachment& attachment : queued.att) {
            const bool before = attachment.uploaded;
            co_await Api::instance().upload(attachment);
            marked = marked || attachment.uploaded != before;
        }
        // The uploaded marks survive a crash; without new marks there is nothing to write.
        if (marked)
            co_await Outbox::replace(queued);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return Sent::keep;
    if (failure) {
        const std::optional<ApiError> error = apiErrorOf(failure);
        // The client refused the file (too big, empty or its copy is gone), or the server did: a
        // retry cannot help, and keeping it would hold back every later message.
        const bool refused = error
            && (error->code == 400 || error->code == 413
                || (error->code == 0 && error->message != t()->chatAttachStalled()));
        if (refused) {
            if (mine())
                errorRow(t()->chatAttachFailed(error->message));
            co_return finish(Sent::dropped);
        }
        co_return finish(keepQueued(queued, failure));
    }

    try {
        std::optional<QJsonObject> before;
        if (mine() && s.m_hooks.readPlan) {
            // Copied to a local, so the callable outlives the wait even if the state and its hooks
            // are destroyed meanwhile. The plan is read before sending to give readPlanChange
            // something to compare with.
            const auto readPlan = s.m_hooks.readPlan;
            before = co_await readPlan();
        }
        const QJsonArray attachments = attachmentsForSend(queued.att);
        const QJsonObject reply = co_await Api::instance().chatSend(queued.text, queued.cid, attachments, queued.chat);
        const QString answer = str(reply.value(QLatin1String("reply")));
        // Neither reply brings an answer to show now: the message has arrived, so it must not be
        // sent again.
        if (reply.value(QLatin1String("pending")) == QJsonValue(true)
            || reply.value(QLatin1String("duplicate")) == QJsonValue(true))
            co_return finish(Sent::logged);
        // The user has moved to another chat during the wait, so the answer is not added to the
        // rows now on screen.
        if (!mine())
            co_return finish(Sent::logged);

        ChatMessage row;
        row.role = QStringLiteral("assistant");
        row.content = answer;
        s._appendRow(std::move(row));
        if (before && s.m_hooks.readPlanChange)
            s.m_hooks.readPlanChange(*before, s.m_messages.last().row);
        s._gotReply();
        // The assistant may have changed settings, the model or the focus session.
        detach(AppPrefs::instance().load(), "settings load");
        if (s.m_hooks.loadModel)
            s.m_hooks.loadModel();
        if (AppPrefs::instance().current().value(QLatin1String("exp_focus")) == QJsonValue(true) && s.m_hooks.focusSync)
            s.m_hooks.focusSync();
        ChatVoice::instance().speak(answer);
        co_return finish(Sent::ok);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return Sent::keep;
    const std::optional<ApiError> error = apiErrorOf(failure);
    // Has to come before the general 400 case below, which would drop the message.
    if (error && error->code == 400 && error->error == QLatin1String("unknown attachment") && !queued.att.isEmpty()) {
        // The server lost the bytes: the next attempt uploads every file again.
        for (Attachment& attachment : queued.att)
            attachment.uploaded = false;
        queued.sendStatus.reset();
        co_return finish(Sent::keep);
    }
    if (error && (error->code == 400 || error->code == 413)) {
        if (mine())
            errorRow(t()->chatFailed(error->error.isEmpty() ? error->message : error->error));
        co_return finish(Sent::dropped);
    }
    // What is left, such as a 500 or a lost connection, may pass, so the message waits for a
    // retry.
    co_return finish(keepQueued(queued, failure));
}
