/*
 * Keeps the device in step with the account's settings document. load() fetches it, moves up
 * values the server does not have yet, uploads pending alarm edits, and then lets apply() bring
 * the host into line; set() and confirm() post a change and apply what the server answers. Each
 * new document goes through setState(), which publishes it but does not touch the host. Alarms
 * also travel the other way: saveAlarms() marks a local edit, and while that mark or the host's
 * own pending flag stands, apply() leaves the host's list alone.
 */
#include "prefs.h"

#include "alarm_ctl.h"
#include "api.h"
#include "appearance.h"
#include "base/app_paths.h"
#include "base/state_file.h"
#include "chat_voice.h"
#include "format.h"
#include "offline.h"
#include "platform/caps.h"
#include "platform/host_channel.h"
#include "wake_ctl.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QLoggingCategory>
#include <QtCore/QStringList>

Q_LOGGING_CATEGORY(lcPrefs, "dorvo.prefs")

const QString AppPrefs::kDictationKey = QStringLiteral("mac-dictation-engine");

namespace {

const QString kSettingsPath = QStringLiteral("/api/settings");
const QString kWidget = QStringLiteral("brisko/widget");

// Empty when there is no support folder; callers must test for that before using the path, or they
// would work on a file named "/alarms_dirty".
QString supportFile(const QString& name)
{
    const QString dir = appSupportDir();
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + name;
}

QString dirtyFile()
{
    return supportFile(QStringLiteral("alarms_dirty"));
}

// Only the file's existence counts, not its content.
bool alarmsDirty()
{
    const QString path = dirtyFile();
    return !path.isEmpty() && QFile::exists(path);
}

// A legacy file of older versions: its JSON object, or none when missing, unreadable or not an object.
std::optional<QJsonObject> legacyFile(const QString& name)
{
    const QString path = supportFile(name);
    if (path.isEmpty())
        return std::nullopt;
    const std::optional<QByteArray> bytes = readStateFile(path);
    if (!bytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// Case and type matter: "Giga", a number or an undefined value is no engine.
bool isEngine(const QJsonValue& value)
{
    return value == QJsonValue(QStringLiteral("giga")) || value == QJsonValue(QStringLiteral("google"));
}

QJsonArray jsonOf(const QList<AlarmItem>& items)
{
    QJsonArray list;
    for (const AlarmItem& item : items)
        list.append(item.toJson());
    return list;
}

// The lock-screen card flag; no answer counts as on.
QCoro::Task<bool> lockEnabled()
{
    // A null or non-boolean reply reads as true, but an error from the call still throws and stops
    // the caller's remaining steps.
    const QVariant reply = co_await HostChannel::call(kWidget, QStringLiteral("lockEnabled"));
    co_return reply.typeId() == QMetaType::Bool ? reply.toBool() : true;
}

} // namespace

AppPrefs& AppPrefs::instance()
{
    // Never deleted, so no destructor runs at exit while other objects may still refer to it.
    static auto* prefs = new AppPrefs;
    return *prefs;
}

// The document is replaced before the signal, so a slot that calls current() already sees the new
// values.
void AppPrefs::setState(QJsonObject document)
{
    m_state = std::move(document);
    Q_EMIT stateChanged();
}

// Gives an empty object both before the first load and when "current" is missing or not an object,
// so callers can look up keys without a check.
QJsonObject AppPrefs::current() const
{
    if (!m_state)
        return {};
    return m_state->value(QLatin1String("current")).toObject();
}

std::shared_ptr<PreferenceStore> AppPrefs::store()
{
    // Made on first use; after resetForTesting() the next call makes a new one.
    if (!m_store)
        m_store = std::make_shared<SettingsPreferenceStore>();
    return m_store;
}

void AppPrefs::setDictation(std::optional<QString> engine)
{
    // Setting the same engine again, or none over none, emits nothing.
    if (m_dictation == engine)
        return;
    m_dictation = std::move(engine);
    Q_EMIT dictationChanged();
}

QCoro::Task<void> AppPrefs::load()
{
    return m_load.join([this] { return runLoad(); });
}

QCoro::Task<void> AppPrefs::runLoad()
{
    try {
        // Without the document there is nothing to follow: a failure ends the load here, with the
        // last known state and the host untouched.
        setState(co_await Api::instance().get(kSettingsPath));
    } catch (const std::exception& error) {
        qCDebug(lcPrefs) << "settings not loaded:" << error.what();
        co_return;
    } catch (...) {
        qCDebug(lcPrefs) << "settings not loaded";
        co_return;
    }

    // Failures here are only logged, so the settings already fetched are still applied below.
    try {
        // migrate() takes its document by value, because it may replace m_state while it runs.
        co_await migrate(*m_state);
        if (const std::optional<QJsonObject> uploaded = co_await uploadAlarms())
            setState(*uploaded);
    } catch (...) {
        qCDebug(lcPrefs) << "legacy values or alarms not uploaded";
    }

    // Comes before apply(): once the server has accepted the switch-off, current() holds false and
    // apply() does not start the listener again. current() is read after this await, so it also
    // reflects the migration and the alarm upload.
    co_await takeWakeWordOff();
    co_await apply(current());
}

// Collects the values the server has not stored yet and sends them in a single request. With the
// keys that Caps::setting() turns down here, "alarms", "voice" and "lock_screen" are skipped,
// which leaves "chat_voice" and "dictation". The host calls are outside the try below, so an error
// from one of them ends the migration and reaches runLoad().
QCoro::Task<void> AppPrefs::migrate(QJsonObject document)
{
    QStringList stored;
    for (const QJsonValue& key : document.value(QLatin1String("stored")).toArray())
        if (key.isString())
            stored.append(key.toString());
    // Only keys this platform shows move: a host that keeps no alarms must not empty the account's list.
    const auto wanted = [&stored](const QString& key) { return !stored.contains(key) && Caps::setting(key); };

    QJsonObject values;
    if (wanted(QStringLiteral("alarms")))
        values.insert(QStringLiteral("alarms"), jsonOf(co_await AlarmCtl::list()));
    if (wanted(QStringLiteral("voice")))
        values.insert(QStringLiteral("voice"), co_await AlarmCtl::voice());
    if (wanted(QStringLiteral("lock_screen")))
        values.insert(QStringLiteral("lock_screen"), co_await lockEnabled());
    if (wanted(QStringLiteral("chat_voice"))) {
        const QJsonValue on
            = legacyFile(QStringLiteral("chat_voice.json")).value_or(QJsonObject()).value(QLatin1String("on"));
        // A missing file or key gives an undefined value, which fails this test, so no default is
        // sent in the user's name.
        if (on.isBool())
            values.insert(QStringLiteral("chat_voice"), on);
    }
    if (wanted(QStringLiteral("dictation"))) {
        const QJsonValue engine
            = legacyFile(QStringLiteral("prefs.json")).value_or(QJsonObject()).value(QLatin1String("dictation"));
        if (isEngine(engine))
            values.insert(QStringLiteral("dictation"), engine);
    }
    // Nothing to move means no request, which is the usual case once the keys are stored.
    if (values.isEmpty())
        co_return;

    // Caught here so that runLoad() still goes on to the alarm upload.
    try {
        setState(co_await Api::instance().post(kSettingsPath, values));
    } catch (...) {
        qCDebug(lcPrefs) << "legacy values not moved; the next load tries again";
    }
}

QCoro::Task<void> AppPrefs::takeWakeWordOff()
{
    try {
        if (!co_await WakeCtl::takeOffByUser())
            co_return;
        // Only a literal true needs a request; false or a missing key is already as wanted.
        if (current().value(QLatin1String("wake_word")) != QJsonValue(true))
            co_return;
        QJsonObject off;
        off.insert(QLatin1String("wake_word"), false);
        setState(co_await Api::instance().post(kSettingsPath, off));
    } catch (...) {
        qCDebug(lcPrefs) << "the wake phrase was not switched off on the server";
    }
}

// Acts only on keys that are present with the expected type, so a partial object is fine:
// {"chat_voice": false} changes the chat voice and leaves all else alone. Failures of the wake
// phrase and of the host calls are logged, not thrown, in two separate guards, so a listener that
// fails does not keep the host from following.
QCoro::Task<void> AppPrefs::apply(QJsonObject settings)
{
    const QJsonValue wakeWord = settings.value(QLatin1String("wake_word"));
    if (wakeWord.isBool()) {
        try {
            const bool on = wakeWord.toBool();
            const bool running = co_await WakeCtl::running();
            // Compared with the running state, so that a repeated apply neither starts nor stops
            // the listener twice. When the model is not ready, the setting stays on but nothing
            // starts.
            if (on && !running) {
                if (WakeModel::isReady())
                    co_await WakeCtl::start();
            } else if (!on && running) {
                co_await WakeCtl::stop();
            }
        } catch (...) {
            qCDebug(lcPrefs) << "the wake phrase listener did not follow the setting";
        }
    }

    const QJsonValue chatVoice = settings.value(QLatin1String("chat_voice"));
    if (chatVoice.isBool()) {
        ChatVoice::instance().setEnabledValue(chatVoice.toBool());
        if (!chatVoice.toBool())
            ChatVoice::instance().stop();
    }

    const QJsonValue focusNudge = settings.value(QLatin1String("focus_nudge"));
    if (focusNudge.isBool() && m_focusNudge)
        m_focusNudge(focusNudge.toBool());

    // The host's own state comes last and shares one guard: a failure skips what follows.
    try {
        // No co_await inside && or ?: here: GCC evaluates it even when the condition is already decided.
        const QJsonValue voice = settings.value(QLatin1String("voice"));
        if (voice.isString()) {
            const QString hostVoice = co_await AlarmCtl::voice();
            if (voice.toString() != hostVoice)
                co_await AlarmCtl::setVoice(voice.toString());
        }

        const QJsonValue lock = settings.value(QLatin1String("lock_screen"));
        if (lock.isBool()) {
            // An unclear reply reads as true, so a wanted false is still sent while a wanted true
            // is taken as already in place.
            const bool hostLock = co_await lockEnabled();
            if (lock.toBool() != hostLock)
                co_await HostChannel::call(kWidget, QStringLiteral("setLockEnabled"), lock.toBool());
        }

        const QJsonValue alarms = settings.value(QLatin1String("alarms"));
        if (alarms.isArray()) {
            // An edit made here that has not reached the server wins over the server's list.
            const bool pending = co_await AlarmCtl::editPending();
            // Either sign of an unsent edit is enough to hold back: the host's own flag or the
            // mark file.
            if (!pending && !alarmsDirty()) {
                QList<AlarmItem> items;
                for (const QJsonValue& element : alarms.toArray())
                    if (element.isObject())
                        items.append(AlarmItem::fromJson(element.toObject()));
                // Compared in serialised form, and saved only on a difference. Elements that are
                // not objects were dropped above; an empty array is a valid list and replaces the
                // host's alarms with none.
                const QList<AlarmItem> hostItems = co_await AlarmCtl::list();
                if (AlarmItem::listJson(items) != AlarmItem::listJson(hostItems))
                    co_await AlarmCtl::save(items);
            }
        }
    } catch (const std::exception& error) {
        qCDebug(lcPrefs) << "the host did not follow the settings:" << error.what();
    } catch (...) {
        qCDebug(lcPrefs) << "the host did not follow the settings";
    }
}

// Posts first: if the request fails, the exception goes to the caller and neither the state nor
// the device has changed.
QCoro::Task<void> AppPrefs::set(QString key, QJsonValue value)
{
    QJsonObject body;
    body.insert(key, value);
    const QJsonObject answer = co_await Api::instance().post(kSettingsPath, body);
    setState(answer);
    // The server may have corrected the value; its answer is what the device follows.
    const QJsonValue applied = answer.value(QLatin1String("current")).toObject().value(key);
    // An answer without the key applies nothing. Otherwise only this key is passed on, so changing
    // one setting does not make the host recheck the others.
    if (!applied.isUndefined()) {
        QJsonObject one;
        one.insert(key, applied);
        co_await apply(one);
    }
}

// Sends the user's yes or no for the proposal `id` and returns the answer's "result" text. Unlike
// set(), it applies all values in force, since an id does not tell which keys changed.
QCoro::Task<QString> AppPrefs::confirm(QString id, bool yes)
{
    QJsonObject body;
    body.insert(QLatin1String("id"), id);
    body.insert(QLatin1String("yes"), yes);
    const QJsonObject answer = co_await Api::instance().post(kSettingsPath + QLatin1String("/confirm"), body);
    setState(answer);
    // The document is published either way; without values in force there is nothing to follow, and the
    // proposal may not have been taken, so the chat hears of it.
    const QJsonValue current = answer.value(QLatin1String("current"));
    if (!current.isObject())
        throw ApiError(t()->serverError(502), 502);
    co_await apply(current.toObject());
    co_return str(answer.value(QLatin1String("result")));
}

QCoro::Task<std::optional<QJsonObject>> AppPrefs::uploadAlarms()
{
    return m_upload.join([this] { return runAlarmUpload(); });
}

// Returns the server's last answer, or none when there was nothing to send; publishing it is left
// to the caller. For one edit, round 0 posts the list and clears the marks, and round 1 finds
// neither mark and returns that answer. The round limit keeps a steady stream of edits from
// holding the loop forever.
QCoro::Task<std::optional<QJsonObject>> AppPrefs::runAlarmUpload()
{
    std::optional<QJsonObject> last;
    // Each round sends what the host holds now, so an edit made during an upload goes in the next one.
    for (int round = 0; round < kMaxAlarmRounds; ++round) {
        const bool pending = co_await AlarmCtl::editPending();
        if (!pending && !alarmsDirty())
            co_return last;
        const QList<AlarmItem> items = co_await AlarmCtl::list();
        QJsonObject body;
        body.insert(QLatin1String("alarms"), jsonOf(items));
        last = co_await Api::instance().post(kSettingsPath, body);
        // The marks are cleared only after the server took the list. If the post or this call
        // throws, the file stays and a later load sends the alarms again.
        co_await AlarmCtl::acknowledgeEdit(items);
        const QString dirty = dirtyFile();
        if (!dirty.isEmpty())
            QFile::remove(dirty);
    }
    qCInfo(lcPrefs) << "alarm upload stopped after" << kMaxAlarmRounds << "rounds; the next load goes on";
    co_return last;
}

QCoro::Task<void> AppPrefs::saveAlarms()
{
    try {
        // The mark has to be in place before uploadAlarms(), because runAlarmUpload() sends
        // nothing when neither the host nor the file reports an edit.
        if (!co_await AlarmCtl::editPending()) {
            // Kept until the upload succeeds, so the edit survives a failure and a restart.
            const QString dirty = dirtyFile();
            if (!dirty.isEmpty()) {
                const FileResult written = co_await writeAtomicString(dirty, QStringLiteral("1"));
                if (!written.ok)
                    qCDebug(lcPrefs) << "alarm edit mark not written:" << written.error;
            }
        }
        if (const std::optional<QJsonObject> uploaded = co_await uploadAlarms())
            setState(*uploaded);
    } catch (...) {
        qCDebug(lcPrefs) << "alarms not uploaded; the next load tries again";
    }
}

// The choice is published before it is stored, so it holds for this session even when the write
// fails; that failure goes to the caller.
QCoro::Task<void> AppPrefs::setMacDictation(QString engine)
{
    setDictation(engine);
    co_await store()->write(kDictationKey, engine);
}

// Returns the engine in force, which is not always the stored one. A stored "google" without a
// system recogniser is passed over, and the result is then whatever was set earlier, or none. A
// read error ends the same way.
QCoro::Task<std::optional<QString>> AppPrefs::loadMacDictation()
{
    try {
        const QVariant stored = co_await store()->read(kDictationKey);
        // The system engine counts only where the host has a system recogniser; elsewhere a stored
        // "google" would end every dictation in "unavailable", so the choice is asked anew.
        if (stored.typeId() == QMetaType::QString
            && (stored.toString() == QLatin1String("giga")
                || (stored.toString() == QLatin1String("google") && Caps::systemDictation())))
            setDictation(stored.toString());
    } catch (...) {
        qCDebug(lcPrefs) << "the dictation engine could not be read";
    }
    // A copy: QCoro moves from what co_return names.
    co_return std::optional<QString>(m_dictation);
}

// Clears the members directly, so neither stateChanged nor dictationChanged is emitted.
void AppPrefs::resetForTesting()
{
    m_state.reset();
    m_dictation.reset();
    m_load.reset();
    m_upload.reset();
    m_focusNudge = {};
    m_store.reset();
}
