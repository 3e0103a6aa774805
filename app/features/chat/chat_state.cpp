#include "features/chat/chat_state.h"

#include "api.h"
#include "base/async.h"
#include "base/error_reading.h"
#include "chat_voice.h"
#include "features/chat/current_chat.h"
#include "format.h"
#include "l10n/l10n.h"
#include "outbox.h"
#include "prefs.h"

#include <QtCore/QJsonArray>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtCore/QUrl>

#include <algorithm>

namespace {

// Failed reads in a row while a reply is pending before the error row shows instead.
constexpr int kPendingPollRetries = 5;

ChatScreenState::Timing g_timing;

constexpr double kAwayOffset = 400;
constexpr double kOlderMargin = 600;
constexpr qsizetype kTitleLength = 80;

// The local title of a chat from its first message: words joined by single blanks, at most 80
// UTF-16 units, never ending on the first half of a surrogate pair.
QString titleFrom(const QString& text)
{
    QString title = text.simplified();
    if (title.size() > kTitleLength) {
        qsizetype cut = kTitleLength;
        if (title.at(cut - 1).isHighSurrogate())
            --cut;
        title.truncate(cut);
    }
    return title;
}

// Rows a chat showed earlier, brought up to date with the outbox: a message still waiting shows
// as the outbox has it, one that has left it as sent.
QList<ChatMessage> keptRows(QList<ChatMessage> rows, const QList<Queued>& outbox, const QString& chat)
{
    QSet<QString> waiting;
    for (const Queued& q : outbox)
        if (q.chat == chat)
            waiting.insert(q.cid);
    rows.removeIf([&](const ChatMessage& m) { return m.cid && !m.pos && waiting.contains(*m.cid); });
    for (ChatMessage& m : rows)
        if (m.queued()) {
            m.role = QStringLiteral("user");
            m.sendStatus.reset();
        }
    return rows;
}

} // namespace

void ChatScreenState::setTiming(const Timing& timing)
{
    g_timing = timing;
}

ChatScreenState::Timing ChatScreenState::timing()
{
    return g_timing;
}

ChatScreenState::ChatScreenState(ChatHooks hooks, QObject* parent)
    : ChatViewModel(parent)
    , m_hooks(std::move(hooks))
    , m_timing(g_timing)
    , m_delivery(new ChatDelivery(*this))
{
}

ChatScreenState::~ChatScreenState()
{
    _discardVoice();
    if (m_hooks.discardVoice)
        m_hooks.discardVoice();
    for (const auto& connection : std::as_const(m_subscriptions))
        disconnect(connection);
    // The timers are children and go with this object; nothing in flight touches it afterwards.
    ChatVoice::instance().stop();
}

void ChatScreenState::start()
{
    QPointer<ChatScreenState> self(this);
    detach(AppPrefs::instance().load(), "settings load"); // shared with any load under way
    detach(load(), "chat reload");
    const auto restore = [](QPointer<ChatScreenState> self) -> QCoro::Task<void> {
        const auto remembered = co_await CurrentChat::read();
        if (self && remembered && remembered->first != QLatin1String("main"))
            co_await self->switchChat(remembered->first, remembered->second);
    };
    detach(restore(self), "remembered chat");
    if (m_hooks.loadModel)
        m_hooks.loadModel();
    Api& api = Api::instance();
    m_wasOffline = api.offline().has_value();
    m_subscriptions << connect(&api, &Api::retriesChanged, this, [this] {
        // A message kept for the timed retry goes now: the user asked for it.
        if (m_delivery->retryArmed())
            m_delivery->retry();
        // The return of the connection has just reloaded the chat.
        if (!m_justReturned)
            detach(load(), "chat reload");
    });
    m_subscriptions << connect(&api, &Api::offlineChanged, this, [this] { _onNet(); });
    m_subscriptions << connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this,
        [this](AppLifecycle::State state) { didChangeAppLifecycleState(state); });
    if (m_hooks.gigaReady) {
        const auto askReady
            = [](QPointer<ChatScreenState> self, std::function<QCoro::Task<bool>()> ask) -> QCoro::Task<void> {
            bool ready = false;
            try {
                ready = co_await ask();
            } catch (...) {
            }
            if (!self)
                co_return;
            self->m_gigaReady = ready;
            self->_visible();
        };
        detach(askReady(self, m_hooks.gigaReady), "dictation model check");
    }
}

bool ChatScreenState::flushing() const
{
    return m_delivery->flushing();
}

const std::optional<QString>& ChatScreenState::flushChat() const
{
    return m_delivery->flushChat();
}

int ChatScreenState::flushGen() const
{
    return m_delivery->flushGen();
}

bool ChatScreenState::retryArmed() const
{
    return m_delivery->retryArmed();
}

QString ChatScreenState::errorText(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ApiError& e) {
        return e.message;
    } catch (const NetworkFailure& e) {
        return e.text;
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    return {};
}

void ChatScreenState::_visible()
{
    Q_EMIT changed();
}

// ---- History --------------------------------------------------------------------------------

bool ChatScreenState::_deliveryOwnsRows(const QString& chat) const
{
    return m_sending || (m_delivery->flushing() && m_delivery->flushChat() == chat);
}

QCoro::Task<void> ChatScreenState::load()
{
    // The delivery of a message of this chat owns the rows; the flush reloads when it ends.
    if (_deliveryOwnsRows(m_chat))
        co_return;
    QPointer<ChatScreenState> self(this);
    const QString chat = m_chat;
    const int gen = ++m_loadGen;
    // The newest page as Api::history reads it, but told when its disk copy stood in for the server.
    QString path = QStringLiteral("/api/history?limit=20");
    if (chat != QLatin1String("main"))
        path += QStringLiteral("&chat=") + QString::fromLatin1(QUrl::toPercentEncoding(chat));
    if (m_showAll)
        path += QStringLiteral("&all=1");
    auto copyAt = std::make_shared<std::optional<QDateTime>>();
    ApiGetOptions options;
    options.cached = !m_showAll;
    options.onCacheHit = [copyAt](const QDateTime& at) { *copyAt = at; };

    QJsonObject reply;
    QList<ChatMessage> rows;
    QList<Queued> outbox;
    std::exception_ptr failure;
    bool stale = false;
    try {
        reply = co_await Api::instance().get(path, std::move(options));
        rows = parseChatPage(reply);
        stale = !self || _deliveryOwnsRows(chat) || m_chat != chat;
        if (!stale)
            outbox = co_await Outbox::read();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || gen != m_loadGen)
        co_return;
    // A disk copy older than the rows on screen stands for a failed read: what is shown stays, and a
    // pending reply is polled again as after any failed read.
    if (!failure && *copyAt && m_pageShown && m_rowsAt && **copyAt <= *m_rowsAt && m_chat == chat) {
        if (m_replyPending && m_pendingPollFailures < kPendingPollRetries) {
            ++m_pendingPollFailures;
            m_loading = false;
            _visible();
            _armPoll();
            co_return;
        }
        if (m_replyPending) {
            m_pendingPollFailures = 0;
            m_replyPending = false;
            Q_EMIT toast(t()->chatFailed(t()->offlineNoConnection()));
        }
        m_loading = false;
        _visible();
        co_return;
    }

    if (failure) {
        std::optional<QList<ChatMessage>> fallback;
        if (m_messages.isEmpty()) {
            const QList<Queued> all = co_await Outbox::read();
            if (!self)
                co_return;
            QList<ChatMessage> queuedRows;
            if (const auto kept = m_shownRows.constFind(chat); kept != m_shownRows.cend())
                queuedRows = keptRows(kept->rows, all, chat);
            QSet<QString> cids;
            for (const ChatMessage& row : std::as_const(queuedRows))
                if (row.cid)
                    cids.insert(*row.cid);
            for (const Queued& q : all)
                if (q.chat == chat && !cids.contains(q.cid))
                    queuedRows.append(_queuedBubble(q));
            fallback = queuedRows;
        }
        if (m_chat != chat)
            co_return;
        const std::optional<ApiError> error = apiErrorOf(failure);
        if (error && error->error == QLatin1String("unknown chat") && chat != QLatin1String("main")) {
            const QString main = QStringLiteral("main");
            co_await switchChat(main, QString());
            co_return;
        }
        if (m_replyPending && m_pendingPollFailures < kPendingPollRetries) {
            // A reply is still being written: one bad read must not leave it "thinking" for good.
            ++m_pendingPollFailures;
            m_loading = false;
            _armPoll();
            co_return;
        }
        if (m_replyPending) {
            // Given up: the rows stay, so the failure is told instead of "thinking" for good.
            m_pendingPollFailures = 0;
            m_replyPending = false;
            Q_EMIT toast(t()->chatFailed(errorText(failure)));
        }
        m_loadError = failure;
        m_loading = false;
        if (fallback)
            m_messages = *fallback;
        _visible();
        co_return;
    }

    if (stale || _deliveryOwnsRows(chat) || m_chat != chat)
        co_return;
    // After a switch back: a disk copy older than the rows this chat showed in this run gives way to
    // them.
    if (const auto kept = m_shownRows.constFind(chat); *copyAt && kept != m_shownRows.cend() && **copyAt <= kept->at) {
        rows = keptRows(kept->rows, outbox, chat);
        reply = QJsonObject { { QStringLiteral("hidden"), kept->hidden } };
        if (kept->older)
            reply.insert(QStringLiteral("older"), *kept->older);
        *copyAt = kept->at;
    }
    QSet<QString> cids;
    for (const ChatMessage& row : std::as_const(rows))
        if (row.cid)
            cids.insert(*row.cid);
    for (const Queued& q : std::as_const(outbox))
        if (q.chat == chat && !cids.contains(q.cid))
            rows.append(_queuedBubble(q));

    m_messages = std::move(rows);
    m_pageShown = true;
    if (*copyAt)
        m_rowsAt = **copyAt;
    else
        m_rowsAt = Api::instance().now();
    const QJsonValue older = reply.value(QLatin1String("older"));
    m_older = older.isString() ? std::optional<QString>(older.toString()) : std::nullopt;
    m_hasHidden = reply.value(QLatin1String("hidden")) == QJsonValue(true);
    m_replyPending = reply.value(QLatin1String("pending")) == QJsonValue(true);
    m_pendingPollFailures = 0;
    m_loading = false;
    m_loadError = nullptr;
    _visible();

    _armPoll();
    _toBottom();
    if (!Api::instance().offline() && !outbox.isEmpty())
        detach(_flushOutbox(), "chat outbox");
}

void ChatScreenState::_armPoll()
{
    if (m_pollTimer) {
        m_pollTimer->stop();
        m_pollTimer->deleteLater();
        m_pollTimer = nullptr;
    }
    if (!m_replyPending)
        return;
    m_pollTimer = new QTimer(this);
    m_pollTimer->setSingleShot(true);
    connect(m_pollTimer, &QTimer::timeout, this, [this] { detach(load(), "chat poll"); });
    m_pollTimer->start(m_timing.poll);
}

QCoro::Task<void> ChatScreenState::_loadOlder()
{
    if (!m_older || m_loadingOlder)
        co_return;
    m_loadingOlder = true;
    _visible();
    QPointer<ChatScreenState> self(this);
    const QString cursor = *m_older;
    const QString chat = m_chat;
    Api::HistoryArgs args;
    args.chat = chat;
    args.all = m_showAll;
    args.before = cursor;
    try {
        const QJsonObject reply = co_await Api::instance().history(args);
        // A switch or a newer page made this one stale.
        if (self && self->m_older == cursor && self->m_chat == chat) {
            QList<ChatMessage> rows = parseChatPage(reply);
            rows.append(self->m_messages);
            self->m_messages = std::move(rows);
            const QJsonValue older = reply.value(QLatin1String("older"));
            self->m_older = older.isString() ? std::optional<QString>(older.toString()) : std::nullopt;
            self->m_hasHidden = reply.value(QLatin1String("hidden")) == QJsonValue(true);
            self->_visible();
        }
    } catch (...) {
        // The cursor stays: the next scroll to the top or the "earlier" button tries again.
    }
    if (!self)
        co_return;
    m_loadingOlder = false;
    _visible();
}

QList<ChatEntry> ChatScreenState::_grouped() const
{
    return foldRuns(m_messages, m_expanded);
}

QCoro::Task<void> ChatScreenState::switchChat(QString id, QString title)
{
    _discardVoice();
    _voiceVisible();
    if (m_hooks.discardVoice)
        m_hooks.discardVoice();
    ++m_deliverGen;
    if (m_pollTimer) {
        m_pollTimer->stop();
        m_pollTimer->deleteLater();
        m_pollTimer = nullptr;
    }
    if (m_pageShown && m_rowsAt)
        m_shownRows.insert(m_chat, { m_messages, *m_rowsAt, m_older, m_hasHidden });
    m_pageShown = false;
    m_chat = id;
    m_chatTitle = title;
    m_sending = false;
    m_replyPending = false;
    m_showAll = false;
    m_hasHidden = false;
    m_older.reset();
    m_expanded.clear();
    m_messages = {};
    m_rowsAt.reset();
    m_loading = true;
    _visible();
    detach(CurrentChat::save(id, title), "current chat save");
    co_await load();
}

void ChatScreenState::setExpanded(const QString& key, bool open)
{
    const bool had = m_expanded.contains(key);
    if (open == had)
        return;
    if (open)
        m_expanded.insert(key);
    else
        m_expanded.remove(key);
    _visible();
}

void ChatScreenState::setShowAll(bool all)
{
    if (m_showAll != all) {
        m_showAll = all;
        _visible();
    }
    detach(load(), "chat reload");
}

void ChatScreenState::setChatTitle(const QString& title)
{
    if (m_chatTitle == title)
        return;
    m_chatTitle = title;
    _visible();
}

void ChatScreenState::setModelLine(std::optional<QString> line)
{
    m_modelLine = std::move(line);
    _visible();
}

void ChatScreenState::setComposerText(const QString& text)
{
    if (m_composerText == text)
        return;
    m_composerText = text;
    Q_EMIT composerTextChanged(text);
}

void ChatScreenState::setAttachments(const QList<Attachment>& attachments)
{
    m_attachments = attachments;
    _visible();
}

void ChatScreenState::setAttaching(bool attaching)
{
    if (m_attaching == attaching)
        return;
    m_attaching = attaching;
    _visible();
}

// ---- Scrolling, connectivity, lifecycle -------------------------------------------------------

void ChatScreenState::_onScroll(std::optional<double> offset, double maxExtent)
{
    m_scrollOffset = offset;
    if (!offset)
        return;
    const bool away = *offset > kAwayOffset;
    if (away != m_away || (!away && m_unread > 0)) {
        m_away = away;
        if (!away)
            m_unread = 0;
        _visible();
    }
    if (*offset > maxExtent - kOlderMargin)
        detach(_loadOlder(), "older chat page");
}

void ChatScreenState::_toBottom(bool force)
{
    // After the next frame, so the rows just added have their size.
    QTimer::singleShot(0, this, [this, force] {
        if (force || !m_away)
            Q_EMIT scrollToNewest();
    });
}

void ChatScreenState::_gotReply()
{
    if (!m_away)
        return;
    ++m_unread;
    _visible();
}

void ChatScreenState::_onNet()
{
    _visible();
    const bool offline = Api::instance().offline().has_value();
    const bool returned = m_wasOffline && !offline;
    m_wasOffline = offline;
    if (!returned)
        return;
    // The retry that may follow at once would read the same page again.
    m_justReturned = true;
    QTimer::singleShot(0, this, [this] { m_justReturned = false; });
    // A message kept for the timed retry need not wait for it now the service answers again.
    if (m_delivery->retryArmed())
        m_delivery->retry();
    detach(load(), "chat reload");
}

void ChatScreenState::didChangeAppLifecycleState(AppLifecycle::State state)
{
    if (state != AppLifecycle::State::resumed) {
        ChatVoice::instance().stop();
        return;
    }
    // A delivery that hung while the app was away may never end: start afresh, the outbox keeps the
    // message and the server knows a repeat by its cid.
    if (m_sending || m_delivery->flushing()) {
        ++m_deliverGen;
        m_sending = false;
        _restartFlush();
        _visible();
    }
    detach(load(), "chat reload");
}

// ---- Sending and delivery ---------------------------------------------------------------------

ChatMessage ChatScreenState::_queuedBubble(const Queued& message)
{
    ChatMessage row;
    row.role = QStringLiteral("queued");
    row.content = message.text;
    row.att = message.att;
    row.key = message.cid;
    row.cid = message.cid;
    row.sendStatus = message.sendStatus;
    return row;
}

void ChatScreenState::_appendRow(ChatMessage row)
{
    row.row = ++m_lastRow;
    m_messages.append(std::move(row));
    m_rowsAt = Api::instance().now();
    _visible();
}

QCoro::Task<void> ChatScreenState::send()
{
    QPointer<ChatScreenState> self(this);
    if (m_dictation) {
        // The last phrases land in the composer first; a failed stop sends nothing.
        QCoro::Task<bool> stopping = _stopRecordedDictation();
        const bool stopped = co_await std::move(stopping);
        if (!self || !stopped)
            co_return;
    }
    const QString text = m_composerText;
    const QString trimmed = text.trimmed();
    if ((trimmed.isEmpty() && m_attachments.isEmpty()) || m_sending || m_queueing || m_attaching)
        co_return;
    const QString chat = m_chat;
    const Queued message(trimmed, m_attachments, chat);
    m_queueing = true;
    _visible();

    std::exception_ptr failure;
    try {
        co_await Outbox::add(message);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_queueing = false;
    if (failure) {
        // Nothing was queued: the composer keeps the text and the attachments.
        Q_EMIT toast(t()->chatFailed(errorText(failure)));
        _visible();
        co_return;
    }

    if (m_chat == chat) {
        if (chat != QLatin1String("main") && m_chatTitle.isEmpty() && !trimmed.isEmpty()) {
            m_chatTitle = titleFrom(trimmed);
            detach(CurrentChat::save(chat, m_chatTitle), "current chat save");
        }
        m_messages.append(_queuedBubble(message));
        m_rowsAt = Api::instance().now();
        // What the user typed meanwhile stays.
        if (m_composerText == text)
            setComposerText(QString());
        m_attachments.removeIf([&message](const Attachment& a) { return message.att.contains(a); });
        _visible();
        _toBottom(true);
    } else {
        _visible();
    }
    co_await _flushOutbox();
}

void ChatScreenState::_retryOutbox()
{
    m_delivery->retry();
}

void ChatScreenState::_restartFlush()
{
    m_delivery->restart();
}

QCoro::Task<void> ChatScreenState::_flushOutbox()
{
    return m_delivery->flush();
}
