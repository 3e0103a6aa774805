#pragma once
#include "api_offline.h"
#include "base/api_error.h"
#include "base/clock.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

class QNetworkAccessManager;

// How one read is made: its disk-copy key (the path when none), whether it keeps a disk copy, who
// hears that a copy was shown, and its deadline (20 s, 8 s while offline, when none).
struct ApiGetOptions {
    std::optional<QString> cacheKey;
    bool cached = true;
    std::function<void(const QDateTime&)> onCacheHit;
    std::optional<std::chrono::milliseconds> timeout;
    // The disk copy is read while the request is out, so a failed request answers with it at once:
    // for the read of a first screen, which should not wait a second turn for its copy.
    bool copyAhead = false;
    // Given the text of a reply that succeeded (not of a disk copy): for a reader that needs the order
    // of an object's keys, which the parsed object does not keep.
    std::function<void(const QByteArray&)> onBody;
};

// The one client of the server's JSON API. Reads fall back to their disk copies; any reply marks
// the service reachable, and a network failure that a probe confirms marks it offline.
class Api : public QObject {
    Q_OBJECT
public:
    using Duration = std::chrono::milliseconds;

    static Api& instance();

    using GetOptions = ApiGetOptions;

    QCoro::Task<QJsonObject> get(QString path, GetOptions options = {});
    QCoro::Task<QJsonObject> post(QString path, QJsonObject body, std::optional<Duration> timeout = {});
    // The same with a body already written as JSON text, for callers whose keys keep a fixed order.
    QCoro::Task<QJsonObject> postJson(QString path, QByteArray json, std::optional<Duration> timeout = {});
    // One message to the assistant that waits for its answer.
    QCoro::Task<QString> chat(QString text);
    QCoro::Task<QJsonObject> chatSend(
        QString text, QString cid, QJsonArray attachments = {}, QString chat = QStringLiteral("main"));
    // Every screen reloads; while offline the service is also asked at once whether it is back.
    void retry();
    // True while a probe asks whether the service is reachable.
    bool probing() const { return m_monitor->probing(); }

    // --- Transfers: uploads in pieces and ranged downloads (api_transfer.cpp) ---
    // Sends the attachment's stored copy in pieces that each go out on a connection of their own,
    // and marks it uploaded. The attachment must outlive the task (its caller awaits it). Fails
    // with ApiError, or with the NetworkFailure of an unreachable service.
    QCoro::Task<void> upload(struct Attachment& attachment);
    // True when the server answered a piece with "id": it holds the whole file.
    QCoro::Task<bool> _sendPieces(struct Attachment attachment, QByteArray bytes);
    // The server's answer to one piece; none when it failed in a way worth another attempt.
    QCoro::Task<std::optional<QJsonObject>> _piece(
        struct Attachment attachment, QByteArray bytes, qint64 offset, qint64 count, Duration timeout);
    // Bytes first..last (both included) on a connection of their own; none for anything but a 206
    // of exactly that range. Never fails and never touches the offline state.
    QCoro::Task<std::optional<QByteArray>> range(QString path, qint64 first, qint64 last);

    // A download whose head has come; the body is still to be read from `body`, which goes (later)
    // with the last copy of this.
    struct Stream {
        int status = 0;
        QList<std::pair<QByteArray, QByteArray>> headers;
        std::shared_ptr<class QNetworkReply> body;
        QByteArray header(const QByteArray& name) const; // any letter case
    };
    // GET from byte `first` on (the whole file from 0) on the shared client. Fails when the head
    // does not come in time; the status is the caller's to check.
    QCoro::Task<Stream> download(QString path, qint64 first = 0);

    struct TransferTiming {
        Duration bigPiece { 20000 };
        Duration smallPiece { 8000 };
        Duration connect { 10000 };
        Duration range { 6000 };
        Duration downloadHead { 30000 };
    };
    void setTransferTiming(const TransferTiming& timing) { m_transferTiming = timing; }
    const TransferTiming& transferTiming() const { return m_transferTiming; }

private:
    TransferTiming m_transferTiming;

public:
    // --- end of transfers ---

    // --- Endpoint wrappers (api_endpoints.cpp) ---
    // One typed call per endpoint: path, query, body, deadline and caching are fixed here, and a
    // successful write tells the change counters. Failures are those of get and post.

    // Settings, home and digests.
    QCoro::Task<QJsonObject> settings();
    QCoro::Task<QJsonObject> saveSettings(QJsonObject patch);
    QCoro::Task<QJsonObject> home(std::function<void(const QDateTime&)> onCacheHit = {}, bool copyAhead = false);
    QCoro::Task<QJsonObject> insights();
    QCoro::Task<QJsonObject> telegram();
    // `chat` is the waiting entry's "chat" in whatever JSON form the digest gave it.
    QCoro::Task<QJsonObject> telegramDraft(QJsonValue chat, QString text, std::optional<QString> attachmentId = {});
    QCoro::Task<QJsonObject> telegramRefresh();
    QCoro::Task<QJsonObject> mechanics(std::function<void(const QByteArray&)> onBody = {});
    QCoro::Task<QJsonObject> reviews();
    QCoro::Task<QJsonObject> screentime();
    QCoro::Task<QJsonObject> balance();

    // Chat (chatSend is above).
    struct HistoryArgs {
        QString chat = QStringLiteral("main");
        bool all = false;
        std::optional<QString> before;
        bool cached = true;
    };
    QCoro::Task<QJsonObject> history();
    QCoro::Task<QJsonObject> history(HistoryArgs args);
    QCoro::Task<QJsonObject> chats(bool archived = false);
    // The new chat's id; a reply without a text "id" fails.
    QCoro::Task<QString> newChat();
    // The title the server gave; "" when it gave none.
    QCoro::Task<QString> nameChat(QString id);
    QCoro::Task<QString> renameChat(QString id, QString title);
    QCoro::Task<QJsonObject> archiveChat(QString id, bool archived);
    QCoro::Task<QJsonObject> hideBefore(QString id, std::optional<QString> before);

    // Lists, journal, plan and calendar.
    QCoro::Task<QJsonObject> lists();
    QCoro::Task<void> addListItem(
        QString requestId, QString text, std::optional<QString> due, std::optional<QString> list);
    // An empty item key fails at once (code 0, "list item changed"): the list moved under the user.
    QCoro::Task<QJsonObject> editListItem(
        QString list, qint64 index, QString itemKey, QString text, std::optional<QString> due);
    QCoro::Task<void> toggle(QString list, qint64 index, bool done, QString itemKey);
    QCoro::Task<QJsonObject> journal(qint64 days, bool cached = true, std::optional<Duration> timeout = {});
    struct PlanEditArgs {
        std::optional<QString> toDay;
        bool reviewConflicts = false;
        std::optional<QString> confirmation;
    };
    // "day", "index" and "item_key" come from `planEdit`; a reply asking for confirmation changed nothing yet.
    QCoro::Task<QJsonObject> editPlan(
        QJsonObject planEdit, std::optional<QString> title, std::optional<QString> start, std::optional<QString> end);
    QCoro::Task<QJsonObject> editPlan(QJsonObject planEdit, std::optional<QString> title, std::optional<QString> start,
        std::optional<QString> end, PlanEditArgs args);
    QCoro::Task<QJsonObject> calendar(QString from, QString to);
    QCoro::Task<QJsonObject> createCalendarEvent(QString requestId, QString day, QString title,
        std::optional<QString> start, std::optional<QString> end, std::optional<QString> timezone,
        std::optional<QString> section, std::optional<QString> confirmation);
    QCoro::Task<void> undoCalendarEdit(QJsonObject planEdit);

    // Week, progress and growth.
    QCoro::Task<QJsonObject> week();
    QCoro::Task<QJsonObject> chooseWeek(QString option, std::optional<QString> text, QString week);
    QCoro::Task<QJsonObject> answerWeekPlan(QString action, QString week);
    QCoro::Task<QJsonObject> progress();
    QCoro::Task<QJsonObject> rejectMilestone(QString key);
    // `edits` maps a proposal's position to its rewording; `proposed` are the texts as they were.
    QCoro::Task<QJsonObject> chooseIntentions(
        QString month, QList<qint64> picks, QString custom, QMap<qint64, QString> edits, QStringList proposed);
    QCoro::Task<QJsonObject> growth();
    QCoro::Task<QJsonObject> growthStep(QJsonValue goal, qint64 index, QString text);

    // Life areas, health, study and money.
    QCoro::Task<QJsonObject> life();
    QCoro::Task<QJsonObject> lifeSchedule(QJsonObject body);
    QCoro::Task<QJsonObject> lifeAnswer(QJsonValue id, QString action, std::optional<QJsonObject> edits = {});
    QCoro::Task<QJsonObject> lifeRefresh();
    QCoro::Task<QJsonObject> health(qint64 week);
    QCoro::Task<QJsonObject> healthTaken(QString date, std::optional<QStringList> ids, bool taken, qint64 week);
    QCoro::Task<QJsonObject> study();
    QCoro::Task<QJsonObject> finance();

    // Workspace: sections and notes.
    QCoro::Task<QJsonObject> sections();
    QCoro::Task<void> installSection(QString templateId, QString title);
    QCoro::Task<void> setSectionHidden(QString id, qint64 revision, bool hidden);
    QCoro::Task<QJsonObject> workspaceNotes();
    QCoro::Task<QJsonObject> workspaceNote(QString id);
    QCoro::Task<QJsonObject> editWorkspaceNote(QString id, qint64 revision, QString title, QString markdown);
    // --- end of endpoint wrappers ---

    // Change notifiers.
    const std::optional<Offline>& offline() const { return m_monitor->offline(); }
    int retries() const { return m_retries; }
    int dataChanged() const { return m_dataChanged; }
    int sectionsChanged() const { return m_sectionsChanged; }
    void bumpDataChanged();
    void bumpSectionsChanged();
    // Back-online callbacks, run in the order added; the id removes one.
    int addOnOnline(std::function<void()> callback);
    void removeOnOnline(int id);

    // True when the error says the service cannot be reached at all (not a slow answer).
    static bool isUnreachable(const std::exception_ptr& error);
    static bool isNetworkFailure(const std::exception_ptr& error);

    // The pieces of every request, public for the transfers and for tests.
    QJsonObject _decode(int status, const QByteArray& body, const QString& token);
    // The same for a body already parsed (`doc` empty when it is not JSON).
    QJsonObject _decodeParsed(int status, const std::optional<QJsonDocument>& doc, const QString& token);
    QList<std::pair<QByteArray, QByteArray>> _headers(const QString& token) const;
    QString _requestToken() const;
    void _confirmOffline(const std::exception_ptr& failure, std::optional<QDateTime> cachedAt);
    void _markOffline(std::optional<QDateTime> at);
    void _markOnline();

    struct Timing {
        Duration get { 20000 };
        Duration getOffline { 8000 };
        Duration post { 25000 };
        Duration probe { 4000 };
        Duration chatPoll { 2000 };
        Duration chatSend { 420000 };
        // While offline, the origin is probed again on a doubling step up to the longest one.
        Duration reprobeFirst { 4000 };
        Duration reprobeLongest { 60000 };
    };
    void setTiming(const Timing& timing) { m_timing = timing; }
    const Timing& timing() const { return m_timing; }
    QDateTime now() const { return appclock::now(); }
    void resetForTesting();

    // The most a reply body may hold; a larger one is cut off and counts as unusable.
    static constexpr qint64 kReplyLimit = 16LL * 1024 * 1024;

    // The raw exchange with the service origin; throws NetworkFailure when no HTTP answer came,
    // ApiError (the unusable-reply failure) for a body above kReplyLimit.
    struct RawReply {
        int status = 0;
        QByteArray body;
    };
    QCoro::Task<RawReply> send(QByteArray verb, QString path, std::optional<QString> token, QByteArray body,
        Duration timeout, QNetworkAccessManager* client = nullptr);

Q_SIGNALS:
    void offlineChanged();
    void probingChanged();
    void retriesChanged(int value);
    void dataBumped(int value);
    void sectionsBumped(int value);

private:
    Api();

    QNetworkAccessManager* m_http;
    ApiOfflineMonitor* m_monitor;
    int m_retries = 0;
    int m_dataChanged = 0;
    int m_sectionsChanged = 0;

    Timing m_timing;
};

// ---- Reading failures

// A record's revision as a whole number; fails (a client check, before any request) when it is not a number.
qint64 wholeRevision(const QJsonObject& record);
// The reason a "Not saved" message shows for a failed write: the server's text, or the connection failure's own.
QString failureText(const std::exception_ptr& failure);
// The failure is an `ApiError` with code 409.
bool isConflict(const std::exception_ptr& failure);
