/*
 * Shows the alarm settings page: the next ring, a card per alarm, the voice, and buttons to listen
 * to or test the result. A list edit changes m_items first and then goes through edited(), which
 * redraws the page and saves in the background. The host's answers land in m_info, from which the
 * next-ring line and the permission warning are drawn. The top and bottom parts are rebuilt whole
 * from the members, while the voice card between them stays in place. The asynchronous steps hold
 * a QPointer to the page and check it after waiting, before they touch members, since the page can
 * close meanwhile.
 */
#include "screens/alarms.h"

#include "alarm_ctl.h"
#include "alarm_texts.h"
#include "alarm_voices.h"
#include "base/api_error.h"
#include "base/async.h"
#include "base/lifecycle.h"
#include "calendar_projection.h"
#include "date_format.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "platform/platform_error.h"
#include "prefs.h"
#include "screens/settings_editors.h"
#include "screens/zone_picker.h"
#include "ui/capped_field.h"
#include "ui/controls.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/page_parts.h"
#include "ui/stack.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"
#include "ui/tokens.h"

#include <QtCore/QLocale>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPropertyAnimation>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcAlarms, "dorvo.alarms")

namespace {

// Cards wider than this leave the time and its switch too far apart.
constexpr int kPageWidth = 720;

constexpr MaterialIcon kAlarmIcon { 0xe855 };
constexpr MaterialIcon kWarning { 0xe002 };
constexpr MaterialIcon kChevron { 0xe5cc };
constexpr MaterialIcon kAdd { 0xe145 };
constexpr MaterialIcon kDelete { 0xe872 };
constexpr MaterialIcon kPlay { 0xe037 };
constexpr MaterialIcon kGlobe { 0xe80b };

// A hairline in the line colour of the theme in force.
class Divider : public QWidget {
public:
    // Only the height is fixed; the width comes from the layout the line is put in.
    Divider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), tokens(this).line);
    }
};

// One factory for all pages, created on first use so that setVoicePickerFactory works at any point
// of start-up. An unset factory is an empty std::function, which the constructor tests before
// calling.
AlarmsScreen::VoicePickerFactory& pickerFactory()
{
    static AlarmsScreen::VoicePickerFactory factory;
    return factory;
}

// An unset `color` leaves the view with its own default colour instead of forcing one.
StyledText* text(const QString& value, qreal px, int weight = QFont::Normal, ColorRef color = {})
{
    auto* view = new StyledText(value, textStyle(px, weight, px * 1.4));
    if (color.isSet())
        view->setColor(color);
    return view;
}

// A null entry in `parts` stands for a stretch: { clear, nullptr, done } pushes the two buttons to
// opposite ends, and a trailing null keeps the parts at the left.
QWidget* row(const QList<QWidget*>& parts, int spacing = AppSpace::sm)
{
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* part : parts) {
        if (part)
            layout->addWidget(part, 0, Qt::AlignVCenter);
        else
            layout->addStretch(1);
    }
    return box;
}

// A button icon drawn in the button's text colour of the theme in force.
QIcon buttonIcon(MaterialIcon icon, const QColor& color)
{
    // 36 device pixels at a ratio of 2 make 18 logical ones, so the painter below works in an 18
    // by 18 square and the icon stays sharp on dense screens.
    QPixmap pixmap(36, 36);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    AppIcon(icon).paint(painter, QRectF(0, 0, 18, 18), 18, color);
    return QIcon(pixmap);
}

// The icon's colour is baked into its pixmap, so the caller passes the one that suits the variant:
// here ink for tonal and outlined buttons, onAccent for filled ones. A new colour shows only once
// the button is made again.
QPushButton* button(const QString& label, const char* variant, MaterialIcon icon, const QColor& color)
{
    auto* made = new QPushButton(label);
    setVariant(made, variant);
    made->setIcon(buttonIcon(icon, color));
    made->setCursor(Qt::PointingHandCursor);
    return made;
}

// Only a real boolean false counts as a no. A missing key, or a value of another type, passes as
// true, so the empty map the page starts with raises no warning before the host has answered.
bool notFalse(const QVariantMap& info, const char* key)
{
    const QVariant value = info.value(QLatin1String(key));
    return !(value.typeId() == QMetaType::Bool && !value.toBool());
}

// Reads a host number that may arrive as an integer or as a double. 5 and 5.0 both give 5; 5.5,
// NaN, text or a missing value give none, which _next shows as no alarm.
std::optional<qint64> wholeMs(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double: {
        const double number = value.toDouble();
        if (std::trunc(number) == number)
            return qint64(number);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

// Must be called before a page is made, because the constructor asks for the factory once; pages
// already open keep the picker they have.
void AlarmsScreen::setVoicePickerFactory(VoicePickerFactory factory)
{
    pickerFactory() = std::move(factory);
}

// Builds the fixed frame once: the top holder, the voice card and the bottom holder. The first
// rebuild() then draws the page from empty members, so something shows while _load() is still
// waiting for the list.
AlarmsScreen::AlarmsScreen(QWidget* parent)
    : QWidget(parent)
    , m_voiceId(QString::fromLatin1(AlarmCtl::kDefaultVoice))
{
    setObjectName(QStringLiteral("alarmsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_page = new SubPage({ .title = t()->alarmsTitle() }, this);
    layout->addWidget(m_page);

    m_topHolder = holder(m_page);
    // The picker's callback can outlive the page, so it goes through this guarded pointer instead
    // of `this`.
    QPointer<AlarmsScreen> self(this);
    QWidget* picker = nullptr;
    if (const VoicePickerFactory& factory = pickerFactory())
        picker = factory([self](const QString& id) {
            if (self)
                self->setVoiceId(id);
        });
    // Without a factory, or when it returns nothing, the voice's id is shown as plain text. The
    // object name matters: setVoiceId finds the label by it.
    if (!picker) {
        auto* standIn = text(m_voiceId, 15);
        standIn->setObjectName(QStringLiteral("voiceName"));
        picker = standIn;
    }
    auto* voiceCard = new GlassCard({ .child = picker });
    voiceCard->setObjectName(QStringLiteral("voiceCard"));
    m_voiceCard = columnOf({ new SectionTitle({ .title = t()->alarmsVoice() }), voiceCard }, AppSpace::sm);
    m_page->addChild(readable(m_voiceCard, kPageWidth));
    m_bottomHolder = holder(m_page);

    // The warning card sends the user out to the system's settings, so the permissions are read
    // again when the app comes back; otherwise the warning would stay after they were granted.
    // With `this` as context the connection ends with the page.
    connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this, [this](AppLifecycle::State state) {
        if (state == AppLifecycle::State::resumed)
            detach(_refreshInfo(), "alarm state on resume");
    });
    rebuild();
    detach(_load(), "alarms load");
}

AlarmsScreen::~AlarmsScreen() = default;

// ---- Steps ----------------------------------------------------------------------------------

QCoro::Task<void> AlarmsScreen::_load()
{
    QPointer<AlarmsScreen> self(this);
    // Sets m_loaded on each way out of _load(), an exception or an early return included, provided
    // the page is still there. It keeps a guarded pointer of its own for that check.
    struct Done {
        QPointer<AlarmsScreen> self;
        ~Done()
        {
            if (self) {
                self->m_loaded = true;
            }
        }
    } done { self };

    // No member is touched between these three waits, so a single check of `self` after the last
    // one is enough. The page then takes all three results together.
    const QList<AlarmItem> items = co_await AlarmCtl::list();
    const QVariantMap info = co_await AlarmCtl::info();
    const QString voiceId = co_await AlarmCtl::voice();
    if (!self)
        co_return;
    m_items = items;
    m_info = info;
    setVoiceId(voiceId);
    rebuild();

    // The phrase follows the language of the stored voice, so the voice has to be known before the
    // texts are chosen.
    const AlarmVoice voice = AlarmVoices::current().byId(voiceId);
    const QJsonObject offline = AlarmTexts::offline();
    QJsonObject reply;
    try {
        reply = co_await AlarmTexts::fetch();
    } catch (...) {
        // A failed fetch is no error for the page: `reply` stays empty and the kept copy is tried
        // below.
        qCDebug(lcAlarms) << "alarm texts not fetched; the kept copy serves";
    }
    if (!self)
        co_return;
    // Order of preference: the fresh reply, then the kept copy. The offline texts are handed to
    // phrase() in either case, which matters when there is no kept copy and `source` is empty.
    std::optional<QJsonObject> source = reply;
    if (reply.isEmpty())
        source = AlarmTexts::cached();
    m_phrase = AlarmTexts::phrase(source, offline, voice.lang).text;
    rebuild();
}

QCoro::Task<void> AlarmsScreen::_refreshInfo()
{
    QPointer<AlarmsScreen> self(this);
    const QVariantMap info = co_await AlarmCtl::info();
    if (!self)
        co_return;
    m_info = info;
    rebuild();
}

// Saves the list as it is when the call starts and takes the host's answer as the new m_info, so
// the next-ring line follows the edit.
QCoro::Task<void> AlarmsScreen::_save()
{
    QPointer<AlarmsScreen> self(this);
    const QList<AlarmItem> items = m_items;
    const QVariantMap info = co_await AlarmCtl::save(items, true);
    // Starts only after the local save has succeeded, and before the page is checked, so closing
    // the page right after an edit does not stop the upload.
    detach(AppPrefs::instance().saveAlarms(), "alarm upload");
    if (!self)
        co_return;
    m_info = info;
    rebuild();
}

// The last step of every list edit. The page is redrawn first, so the change shows without waiting
// for the save; _save() redraws once more when the host has answered.
void AlarmsScreen::edited()
{
    rebuild();
    detach(_save(), "alarm save");
}

// ---- Edits ----------------------------------------------------------------------------------

void AlarmsScreen::addAlarm()
{
    if (m_items.size() >= kMaxAlarms)
        return;
    // The new id is one above the largest in the list: 1 and 4 give 5, an empty list gives 1. Ids
    // have to differ, because the pickers find their alarm again by id.
    qint64 largest = 0;
    for (const AlarmItem& item : m_items)
        largest = std::max(largest, item.id);
    AlarmItem item;
    item.id = largest + 1;
    item.hour = 7;
    item.minute = 30;
    // Day numbers run from 0 for Monday to 6 for Sunday, so a new alarm rings every day at 7:30.
    item.days = { 0, 1, 2, 3, 4, 5, 6 };
    m_items.append(item);
    edited();
}

// The last alarm cannot be removed; alarmCard leaves out the delete button in the same case. Later
// alarms move down one place, and the redraw in edited() gives their cards the new indices.
void AlarmsScreen::removeAlarm(int index)
{
    if (index < 0 || index >= m_items.size() || m_items.size() <= 1)
        return;
    m_items.removeAt(index);
    edited();
}

void AlarmsScreen::setEnabled(int index, bool on)
{
    if (index < 0 || index >= m_items.size())
        return;
    m_items[index].enabled = on;
    edited();
}

// Adds the day if it is missing and takes it out if it is there. Choosing weekdays also ends a
// one-time alarm: its date is cleared, so the card no longer shows the single-day line.
void AlarmsScreen::toggleDay(int index, int day)
{
    if (index < 0 || index >= m_items.size() || day < 0 || day > 6)
        return;
    AlarmItem& item = m_items[index];
    if (item.days.contains(day))
        item.days.erase(day);
    else
        item.days.insert(day);
    item.date.reset();
    item.at.reset();
    edited();
}

// A new time switches the alarm on, even if it was off. The date is kept, so a one-time alarm
// stays on its day; an invalid time changes nothing.
void AlarmsScreen::setTime(int index, QTime time)
{
    if (index < 0 || index >= m_items.size() || !time.isValid())
        return;
    AlarmItem& item = m_items[index];
    item.hour = time.hour();
    item.minute = time.minute();
    item.enabled = true;
    item.at.reset();
    edited();
}

// An empty name means the device's own zone and is kept as no value, which is what alarmCard tests
// when it chooses the label.
void AlarmsScreen::setZone(int index, const QString& zone)
{
    if (index < 0 || index >= m_items.size())
        return;
    AlarmItem& item = m_items[index];
    if (zone.isEmpty())
        item.timezone.reset();
    else
        item.timezone = zone;
    item.at.reset();
    edited();
}

void AlarmsScreen::dontSkip(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    m_items[index].skip.reset();
    edited();
}

// Stores the cleaned words, or none when nothing but blanks was typed. In that case textOnly is
// cleared too, which keeps the rule that an alarm can be text-only only when it has a text;
// otherwise it would have nothing to say.
void AlarmsScreen::setOwnWords(int index, const QString& typed, bool textOnly)
{
    if (index < 0 || index >= m_items.size())
        return;
    AlarmItem& item = m_items[index];
    const QString clean = _cleanText(typed);
    if (clean.isEmpty()) {
        item.text.reset();
        item.textOnly = false;
    } else {
        item.text = clean;
        item.textOnly = textOnly;
    }
    edited();
}

// Changes the id that _preview() reads and, when there is no real picker, the label in the voice
// card. With a real picker the search finds nothing and only the id changes. Nothing is saved from
// here.
void AlarmsScreen::setVoiceId(const QString& id)
{
    m_voiceId = id;
    if (auto* standIn = m_voiceCard ? m_voiceCard->findChild<StyledText*>(QStringLiteral("voiceName")) : nullptr)
        standIn->setText(id);
}

// The id and the starting time are taken before the wait. The index and the `item` reference are
// not used after it, as either may no longer fit the list. If the alarm was removed meanwhile, no
// id matches and the picked time is dropped.
QCoro::Task<void> AlarmsScreen::_pickTime(int index)
{
    if (index < 0 || index >= m_items.size())
        co_return;
    QPointer<AlarmsScreen> self(this);
    const AlarmItem& item = m_items[index];
    const qint64 id = item.id;
    const QTime initial(item.hour, item.minute);
    const std::optional<QTime> picked = co_await pickSettingTime(this, t()->alarmsTitle(), initial);
    if (!self || !picked)
        co_return;
    // The list may have changed while the picker was open: find the alarm again.
    for (int i = 0; i < self->m_items.size(); ++i)
        if (self->m_items[i].id == id)
            self->setTime(i, *picked);
}

QCoro::Task<void> AlarmsScreen::_pickZone(int index)
{
    if (index < 0 || index >= m_items.size())
        co_return;
    QPointer<AlarmsScreen> self(this);
    const qint64 id = m_items[index].id;
    const std::optional<QString> current = m_items[index].timezone;
    const QString title = t()->calendarAlarmZone();
    // No value leaves the alarm as it was, while an empty string is a real choice: setZone turns
    // it into the device's zone.
    const std::optional<QString> picked = co_await showCalendarZonePicker(this, current, title);
    if (!self || !picked)
        co_return;
    for (int i = 0; i < self->m_items.size(); ++i)
        if (self->m_items[i].id == id)
            self->setZone(i, *picked);
}

// Opens the sheet for the alarm's own words. The sheet and this coroutine share `typed` and
// `textOnly`, which redraw and the switch keep current, so the result can be read after the
// sheet's widgets are gone. The alarm itself changes only at the end, through setOwnWords.
QCoro::Task<void> AlarmsScreen::_editText(int index)
{
    if (index < 0 || index >= m_items.size())
        co_return;
    QPointer<AlarmsScreen> self(this);
    const AlarmItem item = m_items[index];
    const QString phrase = m_phrase.isEmpty() ? QStringLiteral("…") : m_phrase;
    auto textOnly = std::make_shared<bool>(item.textOnly);
    auto typed = std::make_shared<QString>(item.text.value_or(QString()));

    const SheetBuilder builder = [item, phrase, textOnly, typed](AppSheet* sheet) -> QWidget* {
        sheet->setObjectName(QStringLiteral("ownWordsSheet"));
        const auto texts = t();
        const Persona& persona = Persona::instance();
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(AppSpace::sheet);
        layout->setSpacing(AppSpace::md);

        auto* caption
            = text(texts->alarmsSays() + QStringLiteral(" · ") + item.time(), 12, QFont::DemiBold, &AppTokens::muted);
        layout->addWidget(caption);
        auto* phraseView = text(phrase, 15);
        phraseView->setObjectName(QStringLiteral("phrase"));
        // The effect exists so that redraw can dim the shared phrase when only the user's own
        // words will be spoken.
        auto* fade = new QGraphicsOpacityEffect(phraseView);
        phraseView->setGraphicsEffect(fade);
        layout->addWidget(phraseView);
        layout->addWidget(
            text(texts->alarmsPhraseNote(persona.nameIn(QStringLiteral("nom"))), 13, QFont::Normal, &AppTokens::muted));

        auto* field = new CappedTextEdit(kMaxTextLength);
        field->setPlainText(*typed);
        field->setObjectName(QStringLiteral("ownWords"));
        field->setPlaceholderText(texts->alarmsOwnHint());
        // The field takes between two and six lines of text: with a line spacing of 20 px its
        // height lies between 56 and 136 px.
        const int line = field->fontMetrics().lineSpacing();
        field->setMinimumHeight(line * 2 + 16);
        field->setMaximumHeight(line * 6 + 16);
        layout->addWidget(field);
        auto* counter = lengthCounter(field);
        counter->setObjectName(QStringLiteral("counter"));
        layout->addWidget(counter);

        const QString onlyTitle = texts->alarmsTextOnly(persona.nameIn(QStringLiteral("gen")));
        auto* only = new ToggleRow({ .title = onlyTitle });
        only->setObjectName(QStringLiteral("textOnly"));
        layout->addWidget(only);

        auto* clear = new QPushButton(texts->alarmsClearText());
        clear->setObjectName(QStringLiteral("clear"));
        setVariant(clear, "text");
        auto* doneButton = new QPushButton(texts->alarmsDone());
        doneButton->setObjectName(QStringLiteral("done"));
        setVariant(doneButton, "filled");
        layout->addWidget(row({ clear, nullptr, doneButton }));

        // Everything that depends on the field and the choice, drawn again at every keystroke.
        auto redraw = std::make_shared<std::function<void()>>();
        // The function refers to itself only weakly. A strong pointer inside it would make a
        // cycle, and the function with all it captures would stay in memory after the sheet
        // closed.
        const std::weak_ptr<std::function<void()>> weak = redraw;
        *redraw = [field, only, onlyTitle, clear, fade, phraseView, textOnly, typed, weak] {
            // The raw text is kept, blanks included; cleaning it here would fight the user's
            // typing. setOwnWords cleans it once at the end.
            const QString value = field->toPlainText();
            *typed = value;
            // Blank and empty differ: three spaces are blank, so the switch goes off and loses its
            // callback, yet Clear stays enabled because there is still something to remove.
            const bool blank = value.trimmed().isEmpty();
            clear->setEnabled(!value.isEmpty());
            std::function<void(bool)> onChanged;
            if (!blank)
                onChanged = [only, textOnly, weak](bool on) {
                    *textOnly = on;
                    // Not from inside the row's own callback, which the redraw replaces.
                    QTimer::singleShot(0, only, [weak] {
                        if (auto again = weak.lock())
                            (*again)();
                    });
                };
            // With a blank field the switch shows off, but *textOnly keeps its value, so the
            // choice returns as soon as words are typed again.
            only->setArgs({ .title = onlyTitle, .value = *textOnly && !blank, .onChanged = std::move(onChanged) });
            const qreal target = (*textOnly && !blank) ? 0.35 : 1.0;
            // With no start value set, the fade begins at the current opacity, so it does not jump
            // when the target changes midway. Each animation deletes itself when it stops.
            auto* anim = new QPropertyAnimation(fade, "opacity", phraseView);
            anim->setDuration(int(AppMotion::duration(phraseView, std::chrono::milliseconds(150)).count()));
            anim->setEndValue(target);
            anim->start(QAbstractAnimation::DeleteWhenStopped);
        };
        // The field's connection keeps the redraw alive as long as the sheet.
        QObject::connect(field, &QPlainTextEdit::textChanged, field, [redraw] { (*redraw)(); });
        QObject::connect(clear, &QPushButton::clicked, field, [field] { field->clear(); });
        QObject::connect(doneButton, &QPushButton::clicked, sheet, [sheet] { sheet->finish(true); });
        (*redraw)();
        field->setFocus();
        return content;
    };
    const QVariant answer = co_await showAppSheet(this, builder);
    // Only an explicit false discards the edit. Done answers true, and an answer of any other
    // kind, an empty one included, also keeps what was typed.
    if (answer.typeId() == QMetaType::Bool && !answer.toBool())
        co_return;
    if (!self)
        co_return;
    for (int i = 0; i < self->m_items.size(); ++i)
        if (self->m_items[i].id == item.id)
            self->setOwnWords(i, *typed, *textOnly);
}

// Asks for the host's state first, because a test ring without notifications would be pointless:
// in that case it shows the warning and a toast, and schedules nothing. Both answers replace
// m_info, so the page follows them.
QCoro::Task<void> AlarmsScreen::_test()
{
    QPointer<AlarmsScreen> self(this);
    const QVariantMap peeked = co_await AlarmCtl::peek();
    if (!self)
        co_return;
    if (!notFalse(peeked, "notifications")) {
        m_info = peeked;
        rebuild();
        toast(this, t()->alarmsNotificationsRequired());
        co_return;
    }
    const QVariantMap tested = co_await AlarmCtl::testIn();
    if (!self)
        co_return;
    m_info = tested;
    rebuild();
    // A missing test_scheduled counts as success; only an explicit false gives the failure
    // message.
    toast(this, notFalse(tested, "test_scheduled") ? t()->alarmsTestSnack() : t()->alarmsTestFailed());
}

// Plays the phrase in the chosen voice. The voice is looked up before the first wait, so choosing
// another one meanwhile does not alter this run. m_previewing turns the listen button off until
// the end.
QCoro::Task<void> AlarmsScreen::_preview()
{
    QPointer<AlarmsScreen> self(this);
    const AlarmVoice voice = AlarmVoices::current().byId(m_voiceId);
    m_previewing = true;
    rebuild();
    // Collected in a local, because the page may be gone when the error arrives; it is moved to
    // m_error only after the check.
    std::optional<QString> failure;
    try {
        const QJsonObject offline = AlarmTexts::offline();
        const std::optional<QJsonObject> cached = AlarmTexts::cached();
        std::optional<Line> line;
        // The kept phrase for exactly this voice's language comes first. When there is no kept
        // copy, or it yields no line for the language, AlarmTexts::phrase chooses one with the
        // offline texts at hand, so `line` is set before it is read below.
        if (cached) {
            const QJsonObject phrases = cached->value(QLatin1String("phrase")).toObject();
            line = Line::from(phrases.value(voice.lang));
        }
        if (!line)
            line = AlarmTexts::phrase(cached, offline, voice.lang);
        // A voice that does not take plain text needs phonemes. If they are missing, isReady is
        // not even asked, and the line goes to speak() with the language instead of a rendered
        // file.
        const bool renderable = voice.plainText || line->phonemes.has_value();
        if (renderable && co_await AlarmVoices::current().isReady(voice)) {
            const QString path = co_await AlarmVoices::current().render(*line, voice, QStringLiteral("preview"));
            co_await AlarmCtl::playFile(path, 1.0);
        } else {
            co_await AlarmCtl::speak(line->text, voice.lang, 1.0);
        }
    } catch (const PlatformError& error) {
        failure = error.message().isEmpty() ? error.code() : error.message();
    } catch (const ApiError& error) {
        failure = error.message;
    } catch (const std::exception& error) {
        failure = QString::fromLocal8Bit(error.what());
    } catch (...) {
        failure = t()->voiceRenderFailed();
    }
    if (!self)
        co_return;
    if (failure)
        m_error = *failure;
    m_previewing = false;
    rebuild();
}

// ---- Texts ----------------------------------------------------------------------------------

QString AlarmsScreen::_next(const QVariantMap& info)
{
    const auto texts = t();
    const std::optional<qint64> ms = wholeMs(info.value(QStringLiteral("next_at")));
    if (!ms)
        return texts->alarmsNone();
    // The moment is turned into the device's local time, so an alarm set in another zone is
    // announced by the clock the user sees here.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(*ms);
    // Counts calendar days, not hours: at 22:00 an alarm for 07:30 is 9.5 hours away but one date
    // ahead, so it reads as tomorrow. Any difference other than 0 or 1 gives the weekday's name.
    const qint64 days = AlarmCtl::now().date().daysTo(at.date());
    QString day;
    if (days == 0)
        day = texts->studyToday();
    else if (days == 1)
        day = texts->studyTomorrow();
    else
        day = formatDate(at.date(), QStringLiteral("EEEE"));
    return texts->alarmsNext(day, at.toString(QStringLiteral("HH:mm")));
}

// The list starts at Monday, so its index is the same day number that AlarmItem's days and
// toggleDay use. The dot some languages put after short names is removed to suit the chips.
QStringList AlarmsScreen::_dayNames()
{
    const QLocale locale = Persona::instance().locale();
    QStringList names;
    for (int day = Qt::Monday; day <= Qt::Sunday; ++day) {
        QString name = locale.standaloneDayName(day, QLocale::ShortFormat);
        name.remove(QLatin1Char('.'));
        names.append(cap(name));
    }
    return names;
}

// Turns an ISO day into day and month with Russian month names: one ending in 03-08 gives 8 марта.
// Text that is not a valid ISO day comes back unchanged, so the card still shows something.
QString AlarmsScreen::_dm(const QString& day)
{
    const QDate date = QDate::fromString(day, Qt::ISODate);
    if (!date.isValid())
        return day;
    return QLocale(QLocale::Russian, QLocale::Russia).toString(date, QStringLiteral("d MMMM"));
}

// A skipped day equal to today still counts as ahead. Once it has passed, the skip is ignored
// without being removed, and the card stops showing it.
bool AlarmsScreen::_skipAhead(const AlarmItem& item)
{
    return item.skip && *item.skip >= AlarmTexts::today();
}

// Trims the ends and turns each run of whitespace, line breaks included, into one space: "get
// up" becomes "get up". The length is cut after that, so surplus blanks do not use up the limit.
QString AlarmsScreen::_cleanText(const QString& typed)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString clean = typed.trimmed();
    clean.replace(blanks, QStringLiteral(" "));
    // Count code points, so an emoji is one character and is never cut in half.
    const QList<uint> points = clean.toUcs4();
    if (points.size() > kMaxTextLength)
        clean = QString::fromUcs4(points.constData(), kMaxTextLength);
    return clean;
}

// ---- The page -------------------------------------------------------------------------------

void AlarmsScreen::rebuild()
{
    replaceIn(m_topHolder, m_top, topPart());
    replaceIn(m_bottomHolder, m_bottom, bottomPart());
}

QWidget* AlarmsScreen::topPart()
{
    const auto texts = t();
    QPointer<AlarmsScreen> self(this);
    QList<QWidget*> parts;

    auto* next = text(_next(m_info), 18, QFont::DemiBold);
    next->setObjectName(QStringLiteral("next"));
    auto* nextCard
        = new GlassCard({ .child = row({ new IconView(kAlarmIcon, 24, &AppTokens::ink), next }, AppSpace::md) });
    nextCard->setObjectName(QStringLiteral("nextCard"));
    parts.append(nextCard);

    const bool notifications = notFalse(m_info, "notifications");
    // One card serves both permissions, and notifications come first: when both are missing, the
    // text and the tap are about notifications. Once those are granted, the card turns to the
    // full-screen permission.
    if (!notifications || !notFalse(m_info, "full_screen")) {
        auto* warning = text(notifications ? texts->alarmsPermission() : texts->alarmsNotificationsRequired(), 14);
        warning->setObjectName(QStringLiteral("warningText"));
        auto* card = new GlassCard({ .child = row({ new IconView(kWarning, 20, &AppTokens::amber), warning,
                                                      new IconView(kChevron, 20, &AppTokens::muted) },
                                         AppSpace::md),
            .tint = &AppTokens::amber,
            .onTap = [notifications] {
                if (notifications)
                    detach(AlarmCtl::openFullScreenSettings(), "full-screen settings");
                else
                    detach(AlarmCtl::openNotificationSettings(), "notification settings");
            } });
        card->setObjectName(QStringLiteral("warning"));
        parts.append(card);
    }

    parts.append(new SectionTitle({ .title = texts->alarmsWhen() }));
    for (int i = 0; i < m_items.size(); ++i)
        parts.append(alarmCard(i));

    // The same limit addAlarm checks, so the button disappears when it would have no effect.
    if (m_items.size() < kMaxAlarms) {
        auto* add = button(texts->alarmsAdd(), "tonal", kAdd, tokens(this).ink);
        add->setObjectName(QStringLiteral("add"));
        connect(add, &QPushButton::clicked, this, [self] {
            if (self)
                self->addAlarm();
        });
        parts.append(row({ add, nullptr }));
    }
    QWidget* box = columnOf(parts, AppSpace::md);
    box->layout()->setContentsMargins(0, 0, 0, AppSpace::md);
    return readable(box, kPageWidth);
}

// Builds the card for one alarm. The handlers capture the index and not `item`, since a reference
// into m_items would dangle once the list changes. The index stays right because list edits end in
// a rebuild, and the methods check its range again.
QWidget* AlarmsScreen::alarmCard(int index)
{
    const auto texts = t();
    const AlarmItem& item = m_items[index];
    QPointer<AlarmsScreen> self(this);
    QList<QWidget*> lines;

    auto* time = text(item.time(), 40, QFont::Light, item.enabled ? &AppTokens::ink : &AppTokens::muted);
    time->setObjectName(QStringLiteral("time"));
    auto* timePress = new KevaPress({ .child = time, .onTap = [self, index] {
                                         if (self)
                                             detach(self->_pickTime(index), "alarm time");
                                     } });
    timePress->setObjectName(QStringLiteral("timeButton"));
    QList<QWidget*> head { timePress, nullptr };
    if (m_items.size() > 1) {
        auto* remove = new KevaPress({ .child = new IconView(kDelete, 22, &AppTokens::muted), .onTap = [self, index] {
                                          if (self)
                                              self->removeAlarm(index);
                                      } });
        remove->setObjectName(QStringLiteral("delete"));
        remove->setAccessibleName(texts->alarmsDelete());
        head.append(remove);
    }
    auto* toggle = new ToggleSwitch;
    toggle->setOn(item.enabled);
    // The state is captured as drawn and the tap asks for its opposite; the switch itself moves
    // only when edited() redraws the card.
    auto* onOff = new KevaPress({ .child = toggle, .onTap = [self, index, on = item.enabled] {
                                     if (self)
                                         self->setEnabled(index, !on);
                                 } });
    onOff->setObjectName(QStringLiteral("enabled"));
    head.append(onOff);
    lines.append(row(head, AppSpace::md));

    auto* zone
        = new TextLink({ .label = item.timezone ? calendarZoneLabel(*item.timezone) : texts->calendarDeviceZone(),
            .onTap =
                [self, index] {
                    if (self)
                        detach(self->_pickZone(index), "alarm zone");
                },
            .color = &AppTokens::muted,
            .size = 13 });
    zone->setObjectName(QStringLiteral("zone"));
    lines.append(row({ new IconView(kGlobe, 16, &AppTokens::muted), zone, nullptr }, AppSpace::xs));

    QList<QWidget*> chips;
    const QStringList names = _dayNames();
    for (int day = 0; day < 7; ++day) {
        auto* chip
            = new DayChip({ .label = names[day], .selected = item.days.contains(day), .onTap = [self, index, day] {
                               if (self)
                                   self->toggleDay(index, day);
                           } });
        chip->setObjectName(QStringLiteral("day%1").arg(day));
        chips.append(chip);
    }
    chips.append(nullptr);
    lines.append(row(chips, AppSpace::xs));

    // A one-time date takes precedence over a skipped day, so at most one of the two lines
    // appears.
    if (item.date) {
        auto* once = text(texts->alarmsOnce(_dm(*item.date)), 13, QFont::Normal, &AppTokens::muted);
        once->setObjectName(QStringLiteral("once"));
        lines.append(once);
    } else if (_skipAhead(item)) {
        auto* skipping = text(texts->alarmsSkipping(_dm(*item.skip)), 13, QFont::Normal, &AppTokens::muted);
        skipping->setObjectName(QStringLiteral("skipping"));
        auto* undo = new TextLink({ .label = texts->alarmsDontSkip(),
            .onTap =
                [self, index] {
                    if (self)
                        self->dontSkip(index);
                },
            .size = 13 });
        undo->setObjectName(QStringLiteral("dontSkip"));
        lines.append(row({ skipping, undo, nullptr }, AppSpace::sm));
    }

    lines.append(new Divider);

    QList<QWidget*> says { text(texts->alarmsSays(), 11, QFont::DemiBold, &AppTokens::muted) };
    const bool own = item.text.has_value();
    // The shared phrase is left out only when the alarm's own words replace it. Four lines of text
    // are the limit either way: one text alone may take 4, two together take 2 each.
    if (!(own && item.textOnly)) {
        auto* phrase = text(m_phrase.isEmpty() ? QStringLiteral("…") : m_phrase, 14, QFont::Normal, &AppTokens::muted);
        phrase->setObjectName(QStringLiteral("phrase"));
        phrase->setMaxLines(own ? 2 : 4);
        says.append(phrase);
    }
    if (own) {
        auto* words = text(*item.text, 14);
        words->setObjectName(QStringLiteral("ownText"));
        words->setMaxLines(item.textOnly ? 4 : 2);
        says.append(words);
    }
    auto* saysRow = new KevaPress({ .child = columnOf(says, AppSpace::xs), .onTap = [self, index] {
                                       if (self)
                                           detach(self->_editText(index), "alarm words");
                                   } });
    saysRow->setObjectName(QStringLiteral("says"));
    lines.append(saysRow);

    auto* card = new GlassCard({ .child = columnOf(lines, AppSpace::sm) });
    card->setObjectName(QStringLiteral("alarm%1").arg(index));
    return card;
}

QWidget* AlarmsScreen::bottomPart()
{
    const auto texts = t();
    QPointer<AlarmsScreen> self(this);
    const AppTokens& set = tokens(this);
    QList<QWidget*> parts;

    auto* listen = button(m_previewing ? texts->alarmsSpeaking() : texts->alarmsListen(), "outlined", kPlay, set.ink);
    listen->setObjectName(QStringLiteral("listen"));
    // The button is off while a preview runs, and the handler checks the flag as well, so two
    // previews do not play over each other.
    listen->setEnabled(!m_previewing);
    connect(listen, &QPushButton::clicked, this, [self] {
        if (self && !self->m_previewing)
            detach(self->_preview(), "alarm preview");
    });
    auto* test = button(texts->alarmsInMinute(), "filled", kAlarmIcon, set.onAccent);
    test->setObjectName(QStringLiteral("test"));
    connect(test, &QPushButton::clicked, this, [self] {
        if (self)
            detach(self->_test(), "test alarm");
    });
    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, AppSpace::sm, 0, 0);
    buttonRow->setSpacing(AppSpace::md);
    buttonRow->addWidget(listen, 1);
    buttonRow->addWidget(test, 1);
    parts.append(buttons);

    // Shows the last failure that _preview() stored in m_error.
    if (m_error) {
        auto* error = text(*m_error, 13, QFont::Normal, &AppTokens::rose);
        error->setObjectName(QStringLiteral("error"));
        parts.append(error);
    }
    const Persona& persona = Persona::instance();
    auto* about = text(texts->alarmsAbout(persona.nameIn(QStringLiteral("gen")), persona.nameIn(QStringLiteral("nom")),
                           texts->alarmRingUp(persona.ug())),
        12, QFont::Normal, &AppTokens::muted);
    about->setObjectName(QStringLiteral("about"));
    parts.append(about);
    QWidget* box = columnOf(parts, AppSpace::md);
    box->layout()->setContentsMargins(0, AppSpace::md, 0, 0);
    return readable(box, kPageWidth);
}
