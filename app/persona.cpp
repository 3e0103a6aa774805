/*
 * Keeps one JSON document about the assistant and its user, and answers names, genders, preset and
 * language from it, with a fallback for values that are missing or malformed. A document arrives
 * from the disk copy, from the server or from the built-in defaults, and outside of tests it
 * becomes current through _publish, which switches the texts and the locale before it notifies
 * listeners and windows. load, refresh and save note the session token and m_generation before
 * they suspend and compare both afterwards, so a reply that outlived its session is dropped. The
 * native host gets its texts separately, when pushNativeTexts is called.
 */
#include "persona.h"

#include "api.h"
#include "format.h"
#include "l10n/l10n.h"
#include "offline.h"
#include "platform/host_channel.h"
#include "platform/platform_error.h"
#include "sovel_session.h"
#include "ui/assistant_name.h"
#include "ui/qt_texts.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QJsonDocument>
#include <QtCore/QLoggingCategory>
#include <QtCore/QUrl>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <chrono>

Q_LOGGING_CATEGORY(lcPersona, "dorvo.persona")

namespace {

// Serves both as the request path and as the start of the per-account cache key, so changing it
// also orphans the copies already on disk.
const QString kPath = QStringLiteral("/api/persona");
const QString kFallbackName = QStringLiteral("Dorvo");
constexpr std::array<QStringView, 5> kLanguages { u"ru", u"en", u"es", u"de", u"uk" };
constexpr std::array<QStringView, 6> kPresets { u"brisko", u"calm", u"caring", u"humor", u"business", u"custom" };
// Three minutes, the same value m_casesTimeout starts with in the header; resetForTesting restores
// it from here, so the two must stay equal.
constexpr std::chrono::milliseconds kCasesTimeout { 180000 };

// The match is exact and case-sensitive: "en" is in kLanguages but "EN" is not, and a number or a
// missing value fails before the search.
template <size_t N> bool oneOf(const QJsonValue& value, const std::array<QStringView, N>& allowed)
{
    if (!value.isString())
        return false;
    const QString text = value.toString();
    return std::find(allowed.begin(), allowed.end(), QStringView(text)) != allowed.end();
}

QJsonObject allCases(const QString& nom, const QString& gen, const QString& dat, const QString& acc, const QString& ins,
    const QString& pre)
{
    return { { "nom", nom }, { "gen", gen }, { "dat", dat }, { "acc", acc }, { "ins", ins }, { "pre", pre } };
}

// QJsonObject keeps its keys sorted, so two documents with the same content give the same bytes
// whatever order the keys arrived in. refresh relies on this to detect a change.
QByteArray jsonText(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Every view re-reads its texts on LanguageChange and keeps its state; a widget passes the event on
// to its children, so the windows are enough.
void retextViews(const QLocale& locale)
{
    // Without a QApplication, as in a process that runs only a core application, there are no
    // widgets to visit.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // Handlers run inside the loop below and may delete other windows, so the raw pointers are
    // first turned into QPointers, which become null when their widget dies.
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        windows.append(w);
    for (const QPointer<QWidget>& w : windows) {
        if (!w)
            continue; // a handler closed it meanwhile
        // Picks up the new default locale and hands it down to the children.
        w->unsetLocale();
        // A window can still resolve to another locale after the unset; setting it explicitly
        // makes sure the event handlers format with the new one.
        if (w->locale() != locale)
            w->setLocale(locale);
        // sendEvent delivers before it returns, which is why the event may live on the stack; a
        // posted event would have to be on the heap.
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(w, &change);
    }
}

} // namespace

QString NameCases::value(QStringView key) const
{
    for (size_t i = 0; i < kKeys.size(); ++i) {
        if (key == QLatin1StringView(kKeys[i]))
            return forms[i];
    }
    // An unknown key gives the same empty text as a form the document lacks, so callers cannot
    // tell the two apart.
    return {};
}

QJsonObject NameCases::toJson() const
{
    QJsonObject object;
    for (size_t i = 0; i < kKeys.size(); ++i)
        object.insert(QLatin1StringView(kKeys[i]), forms[i]);
    return object;
}

// The kit's error texts name the assistant; it cannot include the persona, so the persona tells it.
const bool kAssistantNameSourceSet = [] {
    // Runs during static initialisation and only registers the function. The Persona itself is
    // created when a name is first asked for, or earlier by another caller of instance().
    setAssistantNameSource([](const QString& grammaticalCase) { return Persona::instance().nameIn(grammaticalCase); });
    return true;
}();

Persona& Persona::instance()
{
    static Persona* persona = new Persona; // lives as long as the process
    return *persona;
}

// Starting from the defaults means the getters have a usable document before load or refresh
// finishes. Nothing is published here, so the texts and the default locale stay as they were.
Persona::Persona()
    : m_data(defaultDocument())
{
}

Persona::~Persona() = default;

PersonaDocument Persona::defaultDocument()
{
    // The built-in assistant name is not declined, so all six cases hold the same text, while the
    // user's name below has real Russian forms.
    const QString d = kFallbackName;
    QJsonObject persona {
        { "name", allCases(d, d, d, d, d, d) },
        { "gender", "m" },
        { "preset", "brisko" },
        { "custom", "" },
        { "lang", "ru" },
    };
    QJsonObject user {
        { "name",
            allCases(QStringLiteral("Алексей"), QStringLiteral("Алексея"), QStringLiteral("Алексею"),
                QStringLiteral("Алексея"), QStringLiteral("Алексеем"), QStringLiteral("Алексее")) },
        { "gender", "m" },
    };
    return { { "persona", persona }, { "user", user } };
}

// The default replaces the whole part only when "persona" is missing or not an object. An object
// that lacks some keys is returned as it is, so each getter must handle an absent value itself.
QJsonObject Persona::_p() const
{
    const QJsonValue part = m_data.value(QLatin1String("persona"));
    return part.isObject() ? part.toObject() : defaultDocument().value(QLatin1String("persona")).toObject();
}

QJsonObject Persona::_u() const
{
    const QJsonValue part = m_data.value(QLatin1String("user"));
    return part.isObject() ? part.toObject() : defaultDocument().value(QLatin1String("user")).toObject();
}

// Never fails: a missing form, one that is not text, or a name that is not an object ends as empty
// text. Unlike nameIn, no fallback name is filled in, so names() and userNames() can return empty
// forms.
NameCases Persona::_cases(const QJsonValue& name)
{
    NameCases cases;
    const QJsonObject forms = name.toObject(); // empty when it is not an object
    for (size_t i = 0; i < NameCases::kKeys.size(); ++i) {
        const QJsonValue form = forms.value(QLatin1StringView(NameCases::kKeys[i]));
        cases.forms[i] = form.isString() ? form.toString() : QString();
    }
    return cases;
}

QString Persona::lang() const
{
    const QJsonValue code = _p().value(QLatin1String("lang"));
    return oneOf(code, kLanguages) ? code.toString() : QStringLiteral("ru");
}

QLocale Persona::locale() const
{
    return QLocale(lang());
}

// A missing or empty form falls back to kFallbackName, not to the nominative. With lang "ru" and a
// name holding only "nom", asking for "gen" returns "Dorvo"; with lang "de" the same request is
// turned into "nom" and returns the stored name.
QString Persona::nameIn(const QString& grammaticalCase) const
{
    const QJsonValue name = _p().value(QLatin1String("name"));
    if (!name.isObject())
        return kFallbackName;
    // Only Russian declines the name; every other language says it as it stands.
    const QString key = lang() == QLatin1String("ru") ? grammaticalCase : QStringLiteral("nom");
    const QJsonValue form = name.toObject().value(key);
    return form.isString() && !form.toString().isEmpty() ? form.toString() : kFallbackName;
}

// Anything but exactly "f", including a missing value, reads as "m"; ug() applies the same rule to
// the user part.
QString Persona::g() const
{
    return _p().value(QLatin1String("gender")) == QLatin1String("f") ? QStringLiteral("f") : QStringLiteral("m");
}

QString Persona::ug() const
{
    return _u().value(QLatin1String("gender")) == QLatin1String("f") ? QStringLiteral("f") : QStringLiteral("m");
}

QString Persona::preset() const
{
    const QJsonValue value = _p().value(QLatin1String("preset"));
    return oneOf(value, kPresets) ? value.toString() : QStringLiteral("brisko");
}

QString Persona::custom() const
{
    const QJsonValue value = _p().value(QLatin1String("custom"));
    return value.isString() ? value.toString() : QString();
}

NameCases Persona::names() const
{
    return _cases(_p().value(QLatin1String("name")));
}

NameCases Persona::userNames() const
{
    return _cases(_u().value(QLatin1String("name")));
}

// Empty unless both an account and a token are present, which keeps load and save away from the
// disk while signed out. The account is percent-encoded so its characters cannot blend into the
// key: "ann&1" gives "/api/persona?account=ann%261".
std::optional<QString> Persona::_cacheKey() const
{
    // One copy per account, so a second account on this device never sees the first one's persona.
    const auto& session = SovelSession::instance();
    const auto account = session.account();
    if (!account || !session.token())
        return std::nullopt;
    return kPath + QStringLiteral("?account=") + QString::fromLatin1(QUrl::toPercentEncoding(*account));
}

// Takes the token noted before a suspension and compares it with the current one. A missing token
// never matches, even if the session still has none, so work begun while signed out publishes
// nothing.
bool Persona::_ownsSession(const std::optional<QString>& token)
{
    return token && SovelSession::instance().token() == token;
}

// The order matters: lang() and locale() read m_data, so it is replaced first, and the texts and
// default locale are switched before dataChanged so that listeners already read the new language.
// Windows are refreshed last.
void Persona::_publish(PersonaDocument document)
{
    m_data = std::move(document);
    const QLocale locale = this->locale();
    setTextLanguage(lang());
    useQtTexts(lang());
    QLocale::setDefault(locale);
    Q_EMIT dataChanged();
    retextViews(locale);
}

QCoro::Task<void> Persona::load()
{
    // Token, key and generation are all taken before the read suspends; taken later, they would
    // describe whatever session is current by then and the check would prove nothing.
    const auto token = SovelSession::instance().token();
    const auto key = _cacheKey();
    if (!key)
        co_return;
    const quint64 generation = m_generation;
    const auto entry = co_await DiskCache::read(*key);
    if (entry && generation == m_generation && _ownsSession(token))
        _publish(entry->data);
}

QCoro::Task<PersonaDocument> Persona::fetch(bool cached)
{
    Api::GetOptions options;
    const auto key = _cacheKey();
    // Without a key there is no account to file the answer under, so the request goes out with
    // caching off even if the caller asked for it.
    options.cached = cached && key.has_value();
    if (options.cached)
        options.cacheKey = key;
    co_return co_await Api::instance().get(kPath, std::move(options));
}

QCoro::Task<void> Persona::refresh()
{
    const auto token = SovelSession::instance().token();
    const quint64 generation = m_generation;
    try {
        // The comparison uses m_data as it stands after the reply, so a document published by a
        // save in the meantime is taken into account.
        const PersonaDocument document = co_await fetch();
        // Publishing tells every listener, so an unchanged document is not published again.
        if (generation == m_generation && _ownsSession(token) && jsonText(document) != jsonText(m_data))
            _publish(document);
    } catch (const ApiError& e) {
        qCDebug(lcPersona) << "refresh failed:" << e.code;
    } catch (...) {
        qCDebug(lcPersona) << "refresh failed";
    }
}

// A failed post propagates to the caller and leaves the current document and the disk copy alone.
// The reply is what gets stored and published, not the posted fields.
QCoro::Task<void> Persona::save(QJsonObject fields)
{
    const auto token = SovelSession::instance().token();
    const auto key = _cacheKey();
    const quint64 generation = m_generation;
    const PersonaDocument document = co_await Api::instance().post(kPath, std::move(fields));
    // A sign-out or another account during the request must not see this account's document.
    if (generation != m_generation || !_ownsSession(token))
        co_return;
    // The key was computed before the request, so the copy lands under the account that sent it.
    if (key)
        co_await DiskCache::write(*key, document);
    // The disk write is a second suspension, during which the session may change again, hence the
    // repeated check.
    if (generation == m_generation && _ownsSession(token))
        _publish(document);
}

// Leaves m_generation and the disk copy untouched; a reply still under way is held back by the
// token check once the session has changed.
PersonaDocument Persona::reset()
{
    // The language outlives the account; names, genders and preset do not.
    PersonaDocument document = defaultDocument();
    QJsonObject persona = document.value(QLatin1String("persona")).toObject();
    // lang() must be read before _publish replaces m_data, and it turns an unsupported code into
    // "ru". toObject returned a copy, so the edited part has to be put back into the document.
    persona.insert(QLatin1String("lang"), lang());
    document.insert(QLatin1String("persona"), persona);
    _publish(document);
    return document;
}

// Only returns a proposal: neither m_data nor the disk changes. An answer without a "cases" object
// gives six empty forms. The request gets its own timeout, m_casesTimeout.
QCoro::Task<NameCases> Persona::proposeCases(QString name, QString gender)
{
    const QJsonObject body { { "name", name }, { "gender", gender }, { "lang", lang() } };
    const QJsonObject answer
        = co_await Api::instance().post(QStringLiteral("/api/persona/cases"), body, m_casesTimeout);
    co_return _cases(answer.value(QLatin1String("cases")));
}

QCoro::Task<QString> Persona::prompt()
{
    Api::GetOptions options;
    options.cached = false;
    const QJsonObject answer = co_await Api::instance().get(QStringLiteral("/api/persona/prompt"), std::move(options));
    // A prompt that is not text reads as none.
    co_return answer.value(QLatin1String("prompt")).toString();
}

QVariantMap Persona::nativeTexts() const
{
    const auto texts = lookupAppLocalizations(lang());
    // nameIn applies the language rule, so outside Russian these three hold the same text.
    const QString nom = nameIn(QStringLiteral("nom"));
    const QString gen = nameIn(QStringLiteral("gen"));
    const QString dat = nameIn(QStringLiteral("dat"));
    // The host fills these printf placeholders itself.
    const QString s = QStringLiteral("%s");
    const QString d = QStringLiteral("%d");
    // Numbered placeholders let a translation put the number before the text and still receive the
    // right arguments. They pass through the text functions as ordinary strings and stay in the
    // result.
    const QString s1 = QStringLiteral("%1$s");
    const QString d2 = QStringLiteral("%2$d");
    // The keys are the ids the host receives, so renaming one changes what is sent. morning_up
    // depends on the user's gender, not the assistant's, and tile_listen and channel_wake_hit
    // share one translation.
    return {
        { "channel_brisko", nom },
        { "channel_brisko_desc", texts->nativeChannelBriskoDesc(gen) },
        { "channel_quiet", texts->nativeChannelQuiet() },
        { "protocol_failed", texts->protocolSendFailed() },
        { "morning_title", nom },
        { "morning_text", texts->wakeNotifText() },
        { "morning_up", texts->alarmRingUp(ug()) },
        { "morning_snooze", texts->alarmRingSnooze(10) },
        { "morning_photo", texts->wakePhoto() },
        { "channel_focus", texts->nativeChannelFocus() },
        { "channel_focus_soft", texts->nativeChannelFocusSoft() },
        { "focus_title", texts->nativeFocusTitle(s) },
        { "focus_left", texts->nativeFocusLeft() },
        { "focus_paused", texts->nativeFocusPaused(d) },
        { "focus_nudge", texts->nativeFocusNudge(s1, d2) },
        { "focus_result_title", texts->focusAsk() },
        { "focus_result_text", texts->nativeFocusResultText(s1, d2) },
        { "focus_pause", texts->focusPause() },
        { "focus_resume", texts->focusResume() },
        { "focus_finish", texts->focusFinish() },
        { "focus_yes", texts->focusYes() },
        { "focus_partial", texts->focusPartial() },
        { "focus_no", texts->focusNo() },
        { "channel_lock", texts->nativeChannelLock() },
        { "channel_lock_desc", texts->nativeChannelLockDesc() },
        { "lock_day_title", texts->nativeLockDayTitle(nom) },
        { "bed_title", texts->nativeBedTitle() },
        { "bed_text", texts->nativeBedText() },
        { "sleep_title", texts->nativeSleepTitle() },
        { "sleep_text", texts->nativeSleepText() },
        { "channel_alarm", texts->nativeChannelAlarm() },
        { "channel_alarm_desc", texts->nativeChannelAlarmDesc(gen) },
        { "alarm_title", texts->nativeAlarmTitle(nom) },
        { "alarm_text", texts->nativeAlarmText() },
        { "tile_listen", texts->nativeTileListen(nom) },
        { "say_to", texts->nativeSayTo(dat) },
        { "say_replied", texts->nativeSayReplied() },
        { "channel_wake", texts->nativeChannelWake() },
        { "channel_wake_hit", texts->nativeTileListen(nom) },
        { "wake_title", texts->nativeWakeTitle() },
        { "wake_text", texts->nativeWakeText() },
        { "wake_off", texts->nativeWakeOff() },
        { "channel_updates", texts->nativeChannelUpdates() },
        { "update_available", texts->updateAvailable() },
        { "update_available_text", texts->nativeUpdateText() },
    };
}

QCoro::Task<void> Persona::pushNativeTexts()
{
    // The host only answers; what it says, or that it fails, changes nothing here.
    try {
        // The map is built before the call suspends, so it carries the language and name of that
        // moment. _publish does not push, so a later change needs another call.
        const QVariant reply = co_await HostChannel::call(
            QStringLiteral("brisko/widget"), QStringLiteral("setTexts"), QVariant(nativeTexts()));
        Q_UNUSED(reply);
    } catch (const PlatformError&) {
    }
}

void Persona::resetForTesting()
{
    // A load, refresh or save suspended now noted the old number, say 0, and finds 1 when it
    // resumes, so it drops its result.
    ++m_generation;
    m_casesTimeout = kCasesTimeout;
    // Set directly instead of through _publish: the language and locale follow, but no dataChanged
    // is emitted and no window is refreshed.
    m_data = defaultDocument();
    setTextLanguage(lang());
    useQtTexts(lang());
    QLocale::setDefault(locale());
}
