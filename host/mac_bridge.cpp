/*
 * Answers the application's calls on twelve method channels and passes the desktop work on to a
 * replaceable set of services. registerWith opens the channels, then each call goes through
 * handle, which finds its row in a table and runs that member with the arguments and the reply
 * object. Some replies are held back: a played file answers after its own length, and speech
 * answers when it ends or is cut off. A generation counter keeps the end of an old utterance from
 * answering for a newer one. In the other direction, say and notificationResponse bring the window
 * forward and call the application over the desktop channel.
 */
#include "host/mac_bridge.h"

#include <kit/messenger.h>

#include <QtCore/QDir>
#include <QtCore/QLoggingCategory>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimeZone>
#include <QtCore/QTimer>
#include <QtCore/QUuid>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QWidget>
#include <cmath>
#include <limits>

Q_LOGGING_CATEGORY(lcBridge, "dorvo.bridge")

namespace {

const QString kVoiceKey = QStringLiteral("voice");
const QString kDesktop = QStringLiteral("brisko/desktop");

// Takes the entry only if it already is a string. A number or a missing key gives nothing, with no
// conversion, so callers treat a wrong type just like an absent argument.
std::optional<QString> textArg(const QVariantMap& args, const QString& key)
{
    const QVariant v = args.value(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<double> numberArg(const QVariantMap& args, const QString& key)
{
    const QVariant v = args.value(key);
    // Whole numbers are accepted beside doubles, so a volume of 1 works as well as 1.0. Strings
    // and booleans count as missing, although QVariant could convert them.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return v.toDouble();
    default:
        return std::nullopt;
    }
}

// Decimal digits with an optional sign, within the signed 64-bit range; nothing else.
std::optional<qlonglong> wholeNumber(const QByteArray& text)
{
    qsizetype i = 0;
    const bool negative = !text.isEmpty() && text[0] == '-';
    if (!text.isEmpty() && (text[0] == '+' || text[0] == '-'))
        i = 1;
    // Empty text and a lone "+" or "-" have no digits and are refused here.
    if (i == text.size())
        return std::nullopt;
    // Accumulate towards the negative side, which holds one more value than the positive one.
    qlonglong value = 0;
    const qlonglong lowest = std::numeric_limits<qlonglong>::min();
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        // Keeps the next line from overflowing. With value at -922337203685477580, digit 8 passes
        // and gives exactly the lowest number, while digit 9 moves the limit to
        // -922337203685477579 and is refused.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The lowest number has no positive counterpart, so 9223372036854775808 without a minus
        // sign is out of range, while the same digits with one are accepted.
        if (value == lowest)
            return std::nullopt;
        value = -value;
    }
    return value;
}

// Only web pages with a host and mail addresses are handed to the desktop; file:, javascript:,
// custom schemes and the like could run or reveal things on this machine.
bool isSafeLink(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    // A mail address has no host; the recipient is the path. "mailto:?subject=x" names nobody and
    // is refused.
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return false;
}

} // namespace

void BridgeServices::activateWindow(QWidget& window)
{
    window.activateWindow();
}

// Ties one channel and method pair to the member that serves it. handle returns right after the
// call, so the member itself has to answer the result, at once or from a later callback.
struct MacBridge::Row {
    QLatin1String channel;
    QLatin1String method;
    void (MacBridge::*run)(const Args&, const Result&);
};

// Compared top to bottom; the first row whose channel and method both match runs.
const MacBridge::Row MacBridge::kRows[] = {
    { QLatin1String("brisko/links"), QLatin1String("open"), &MacBridge::openLink },
    { QLatin1String("brisko/widget"), QLatin1String("isPinned"), &MacBridge::isPinned },
    { QLatin1String("brisko/calendar"), QLatin1String("deviceZone"), &MacBridge::deviceZone },
    { QLatin1String("brisko/update"), QLatin1String("info"), &MacBridge::updateInfo },
    { QLatin1String("keva/image_clipboard"), QLatin1String("read"), &MacBridge::readClipboard },
    { QLatin1String("brisko/desktop"), QLatin1String("startTab"), &MacBridge::startTab },
    { QLatin1String("brisko/desktop"), QLatin1String("takeOpen"), &MacBridge::takeOpen },
    { QLatin1String("brisko/notify"), QLatin1String("request"), &MacBridge::requestNotifications },
    { QLatin1String("brisko/notify"), QLatin1String("show"), &MacBridge::showNotification },
    { QLatin1String("brisko/alarm"), QLatin1String("voice"), &MacBridge::voice },
    { QLatin1String("brisko/alarm"), QLatin1String("setVoice"), &MacBridge::setVoice },
    { QLatin1String("brisko/alarm"), QLatin1String("playFile"), &MacBridge::playFile },
    { QLatin1String("brisko/alarm"), QLatin1String("speak"), &MacBridge::speak },
    { QLatin1String("brisko/alarm"), QLatin1String("stop"), &MacBridge::stop },
};

// Usable straight away: the do-nothing services and the desktop's own link opener stand in until
// setServices and setLinkOpener replace them.
MacBridge::MacBridge(QString settingsPath, QObject* parent)
    : QObject(parent)
    , m_services(std::make_unique<BridgeServices>())
    , m_settingsPath(settingsPath.isEmpty() ? defaultSettingsPath() : std::move(settingsPath))
    , m_openLink([](const QUrl& url) { return QDesktopServices::openUrl(url); })
{
}

// A speech reply still waiting is answered (null) by its result as the bridge goes.
MacBridge::~MacBridge() = default;

MacBridge& MacBridge::shared()
{
    // Lives for the whole process, like the window it serves.
    static MacBridge* instance = new MacBridge();
    return *instance;
}

QStringList MacBridge::stubs()
{
    return { QStringLiteral("brisko/assist"), QStringLiteral("brisko/wake"), QStringLiteral("brisko/update"),
        QStringLiteral("brisko/usage"), QStringLiteral("brisko/focus"), QStringLiteral("brisko/widget") };
}

QString MacBridge::defaultSettingsPath()
{
    // The host's own file, apart from the application's preferences.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Dorvo/host.conf"));
}

QString MacBridge::bcp47(const QVariant& code)
{
    static const QHash<QString, QString> tags {
        { QStringLiteral("ru"), QStringLiteral("ru-RU") },
        { QStringLiteral("en"), QStringLiteral("en-US") },
        { QStringLiteral("es"), QStringLiteral("es-ES") },
        { QStringLiteral("de"), QStringLiteral("de-DE") },
        { QStringLiteral("uk"), QStringLiteral("uk-UA") },
    };
    if (code.typeId() != QMetaType::QString)
        return QStringLiteral("ru-RU");
    // The match is exact: "en" gives "en-US", but "EN" or "en-GB" is not in the table and falls
    // back to Russian.
    return tags.value(code.toString(), QStringLiteral("ru-RU"));
}

void MacBridge::setServices(std::unique_ptr<BridgeServices> services)
{
    // Null brings back the do-nothing defaults, so m_services is never empty and the handlers use
    // it without a check. Set the services before registerWith, since the tray item and hot key
    // are installed only there.
    m_services = services ? std::move(services) : std::make_unique<BridgeServices>();
}

void MacBridge::registerWith(QWidget* window, kit::BinaryMessenger* messenger)
{
    m_window = window;
    QStringList names = stubs();
    names << QStringLiteral("brisko/alarm") << QStringLiteral("brisko/links") << kDesktop
          << QStringLiteral("brisko/notify") << QStringLiteral("brisko/calendar")
          << QStringLiteral("keva/image_clipboard");
    QPointer<MacBridge> self(this);
    for (const QString& name : names) {
        auto channel = std::make_unique<kit::MethodChannel>(name, messenger);
        channel->setMethodCallHandler([self, name](const kit::MethodCall& call, kit::MethodResultPtr result) {
            if (!self) {
                result->success();
                return;
            }
            self->handle(name, call, result);
        });
        // Registering again replaces the channel held under the same name.
        m_channels[name] = std::move(channel);
    }
    // Comes last, so the tray item and the hot key receive a bridge whose window and channels are
    // already in place for say and showWindow.
    m_services->installStatusItem(*this);
    m_services->installHotKey(*this);
}

void MacBridge::handle(const QString& channel, const kit::MethodCall& call, const kit::MethodResultPtr& result)
{
    // Arguments that are not a map become an empty one, so a handler sees them as missing entries
    // and uses its defaults.
    const Args args = call.arguments.typeId() == QMetaType::QVariantMap ? call.arguments.toMap() : Args();
    for (const Row& row : kRows) {
        if (row.channel == channel && row.method == call.method) {
            (this->*row.run)(args, result);
            return;
        }
    }
    // Unlisted methods and the stub channels complete with an empty result, never an error.
    result->success();
}

void MacBridge::openLink(const Args& args, const Result& result)
{
    // A missing address and a refused link both complete without an error. Strict parsing leaves a
    // malformed address invalid, which isSafeLink turns down.
    if (const auto text = textArg(args, QStringLiteral("url"))) {
        const QUrl url(*text, QUrl::StrictMode);
        if (!isSafeLink(url)) {
            qCInfo(lcBridge) << "not opening a link with scheme" << url.scheme();
        } else if (!m_openLink(url)) {
            // Nothing here could open it (no browser): the app tells the user instead of doing nothing.
            result->error(QStringLiteral("not_opened"));
            return;
        }
    }
    result->success();
}

void MacBridge::isPinned(const Args&, const Result& result)
{
    result->success(true);
}

void MacBridge::deviceZone(const Args&, const Result& result)
{
    result->success(QString::fromUtf8(QTimeZone::systemTimeZoneId()));
}

// The installed version, so the settings show it; this host cannot replace its own package, so it
// never offers to install one.
void MacBridge::updateInfo(const Args&, const Result& result)
{
    const QString name = QStringLiteral(DORVO_VERSION);
    // "1.4.2" → 10402: later versions compare higher.
    qint64 code = 0;
    const QStringList parts = name.split(QLatin1Char('.'));
    for (int i = 0; i < 3; ++i)
        code = code * 100 + (i < parts.size() ? parts[i].toInt() : 0);
    result->success(QVariantMap { { QStringLiteral("code"), code }, { QStringLiteral("name"), name },
        { QStringLiteral("canInstall"), false }, { QStringLiteral("silent"), false } });
}

void MacBridge::readClipboard(const Args&, const Result& result)
{
    result->success(m_services->clipboardPhoto());
}

void MacBridge::startTab(const Args&, const Result& result)
{
    if (!qEnvironmentVariableIsSet("KEVA_TAB")) {
        result->success();
        return;
    }
    // Text that is not a whole number, such as "2x", or one out of range answers null, just like
    // an unset variable; "2" answers 2.
    const auto tab = wholeNumber(qgetenv("KEVA_TAB"));
    result->success(tab ? QVariant(*tab) : QVariant());
}

void MacBridge::takeOpen(const Args&, const Result& result)
{
    // Hands the target over once: it is cleared after the reply, so asking again gives null until
    // another notification is clicked.
    result->success(m_pendingOpen ? QVariant(*m_pendingOpen) : QVariant());
    m_pendingOpen.reset();
}

void MacBridge::requestNotifications(const Args&, const Result& result)
{
    m_services->requestNotificationPermission([result](bool granted) { result->success(granted); });
}

void MacBridge::showNotification(const Args& args, const Result& result)
{
    // Each missing or non-text entry gets its own default. Without an id a new UUID is made, so
    // two such notifications do not share one.
    m_services->postNotification(textArg(args, QStringLiteral("title")).value_or(QStringLiteral("Dorvo")),
        textArg(args, QStringLiteral("body")).value_or(QString()),
        textArg(args, QStringLiteral("open")).value_or(QStringLiteral("chat")),
        textArg(args, QStringLiteral("id")).value_or(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    result->success();
}

void MacBridge::voice(const Args&, const Result& result)
{
    QSettings settings(m_settingsPath, QSettings::IniFormat);
    const QVariant stored = settings.value(kVoiceKey);
    // An absent key answers null. So does a value that is not plain text: an unquoted a,b in the
    // file is read back as a list.
    result->success(stored.typeId() == QMetaType::QString ? stored : QVariant());
}

void MacBridge::setVoice(const Args& args, const Result& result)
{
    // No usable id means "forget the choice": the key is removed and voice answers null from then
    // on.
    QSettings settings(m_settingsPath, QSettings::IniFormat);
    if (const auto id = textArg(args, QStringLiteral("id")))
        settings.setValue(kVoiceKey, *id);
    else
        settings.remove(kVoiceKey);
    // Writes now instead of when settings goes out of scope, so that status() below can tell
    // whether the write worked. A failure is only logged; the caller still gets a normal reply.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qCWarning(lcBridge) << "cannot store the voice in" << m_settingsPath;
    result->success();
}

void MacBridge::playFile(const Args& args, const Result& result)
{
    // One sound at a time: this ends the previous file or utterance and answers a speech call that
    // is still waiting.
    stopSound();
    const auto path = textArg(args, QStringLiteral("path"));
    if (!path) {
        result->success();
        return;
    }
    const float volume = float(numberArg(args, QStringLiteral("volume")).value_or(1.0));
    QPointer<MacBridge> self(this);
    m_services->playFile(*path, volume, [self, result](std::optional<double> seconds) {
        if (!seconds || !self) {
            result->success();
            return;
        }
        // The reply keeps to the sound's length even when the sound is cut off earlier.
        const double ms = std::isfinite(*seconds) ? std::clamp(*seconds * 1000.0, 0.0, 24.0 * 3600 * 1000) : 0.0;
        QTimer::singleShot(int(ms), Qt::PreciseTimer, self, [result] { result->success(); });
    });
}

void MacBridge::speak(const Args& args, const Result& result)
{
    stopSound();
    const QString text = textArg(args, QStringLiteral("text")).value_or(QString());
    const QString tag = bcp47(args.value(QStringLiteral("lang")));
    const float volume = float(numberArg(args, QStringLiteral("volume")).value_or(1.0));
    // Stored before the services start speaking, so the finished callback and the failure branch
    // below both find the reply. The stopSound above has already answered the previous one, which
    // this would otherwise overwrite.
    m_speakDone = result;
    const quint64 generation = m_speechGeneration;
    QPointer<MacBridge> self(this);
    // The callback carries the generation it was started under. If A starts at 1 and B then raises
    // the counter to 2, a late end of A still holds 1 and leaves B's reply alone.
    const bool started = m_services->speak(text, tag, volume, [self, generation] {
        if (self && self->m_speechGeneration == generation)
            self->speechFinished();
    });
    if (!started)
        speechFinished();
}

void MacBridge::stop(const Args&, const Result& result)
{
    stopSound();
    result->success();
}

// Silences both kinds of sound and settles a waiting speech call. The counter goes up before
// stopSpeech, so a finished callback that arrives during or after that call is already out of
// date.
void MacBridge::stopSound()
{
    m_services->stopPlayer();
    ++m_speechGeneration;
    m_services->stopSpeech();
    // The member is emptied before the reply goes out, so code that comes back here from success()
    // finds nothing to answer twice.
    if (auto done = std::exchange(m_speakDone, nullptr))
        done->success();
}

void MacBridge::speechFinished()
{
    if (auto done = std::exchange(m_speakDone, nullptr))
        done->success();
}

void MacBridge::showWindow()
{
    if (!m_window)
        return;
    // show() alone would leave a minimised window minimised.
    if (m_window->isMinimized())
        m_window->showNormal();
    else
        m_window->show();
    m_window->raise();
    m_services->activateWindow(*m_window);
}

void MacBridge::say()
{
    // Before registerWith there is neither a window nor a channel, and the whole call does
    // nothing.
    showWindow();
    if (auto it = m_channels.find(kDesktop); it != m_channels.end())
        it->second->invokeMethod(QStringLiteral("say"));
}

void MacBridge::notificationResponse(const QVariant& open)
{
    const QString target = open.typeId() == QMetaType::QString ? open.toString() : QStringLiteral("chat");
    // Kept for takeOpen as well as sent below, so the target is not lost when there is no channel
    // yet to send it over. A later click replaces it.
    m_pendingOpen = target;
    showWindow();
    if (auto it = m_channels.find(kDesktop); it != m_channels.end())
        it->second->invokeMethod(QStringLiteral("open"), target);
}
