/*
 * Runs the page of a ringing alarm: a loop of chimes and spoken lines that grows louder, and the
 * ways out of it, namely getting up, a photo check, a snooze, a later time or a note. The start
 * asks the host how the page was opened, then rings or stays quiet for a photo. Actions silence
 * the loop through _halt and hold the controls off with m_busy until a step fails or the page
 * ends. A generation number tells a restarted loop from an old one. Coroutines hold the page by
 * QPointer and test it after waits, because it can be deleted meanwhile. The fields reach the
 * screen through redraw.
 */
#include "screens/alarm_ring.h"

#include "alarm_ctl.h"
#include "alarm_voices.h"
#include "api.h"
#include "base/api_error.h"
#include "base/app_paths.h"
#include "base/app_temp.h"
#include "base/async.h"
#include "base/attachment.h"
#include "base/json.h"
#include "base/one_shot.h"
#include "calendar.h"
#include "calendar_projection.h"
#include "date_format.h"
#include "features/today/day_brief.h"
#include "l10n/l10n.h"
#include "offline.h"
#include "persona.h"
#include "platform/camera_photo.h"
#include "platform/host_channel.h"
#include "platform/platform_error.h"
#include "screens/settings_editors.h"
#include "sovel_session.h"
#include "ui/capped_field.h"
#include "ui/controls.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/page_parts.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include <kit/method_channel.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <coroutine>

Q_LOGGING_CATEGORY(lcRing, "dorvo.ring")

using namespace std::chrono_literals;

namespace {

const QString kChannel = QStringLiteral("brisko/alarm");
// These limits bound how long the first spoken line can be held up. The first chime is started
// before the texts are fetched, so the alarm is not silent meanwhile.
constexpr auto kTextsTimeout = 6s;
constexpr auto kSpeakTimeout = 6s;
constexpr auto kBriefTimeout = 5s;
constexpr auto kPhotoTimeout = 80s;
constexpr int kMaxNoteLength = 2000;
constexpr int kColumnWidth = 560;

// The ring's sounds: a host that cannot play one leaves the loop going on.
QCoro::Task<void> quietly(QCoro::Task<void> sound)
{
    // Nothing may leave this function: an exception passing through would end runRing, and the
    // alarm would stop ringing because of one failed sound.
    try {
        co_await std::move(sound);
    } catch (...) {
        qCDebug(lcRing) << "a sound was not played";
    }
}

// Fault of the asset: the localised lines still serve.
QJsonObject offlineTexts()
{
    try {
        return AlarmTexts::offline();
    } catch (const std::exception& error) {
        qCWarning(lcRing) << "offline alarm texts unreadable:" << error.what();
        return {};
    }
}

// Rethrows the stored exception to find its type. Handlers are tried in order, so the app's own
// types stand before std::exception. A null pointer or an unknown type gives an empty text.
QString errorText(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ApiError& e) {
        return e.message;
    } catch (const NetworkFailure& e) {
        return e.text;
    } catch (const PlatformError& e) {
        return e.message().isEmpty() ? e.code() : e.message();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    return {};
}

// The third style value follows the size: 22 gives 29.7. The label has no parent until the caller
// puts it into a layout.
StyledText* label(const QString& text, qreal px, int weight, ColorRef color = {})
{
    auto* view = new StyledText(text, textStyle(px, weight, px * 1.35));
    if (color.isSet())
        view->setColor(color);
    view->setAlignment(Qt::AlignHCenter);
    return view;
}

// The page's column: at most `width` wide, in the middle of the window.
QWidget* centred(QWidget* content, int width)
{
    // The stretch of 100 against 1 and 1 gives the content nearly the whole row until its maximum
    // width stops it. In a row of 1000 with a width of 560, the remaining 440 is split into about
    // 220 on either side.
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    content->setMaximumWidth(width);
    row->addStretch(1);
    row->addWidget(content, 100);
    row->addStretch(1);
    return box;
}

// Gives the file of a rendered line, or none when the host has to speak it: the voice is not
// ready, it needs phonemes the line lacks, or rendering failed. The arguments are taken by value
// because runRing starts the task early and awaits it later, so the frame needs its own copies.
QCoro::Task<std::optional<QString>> renderLine(bool ready, AlarmVoice voice, Line line, QString tag)
{
    if (!ready || (!voice.plainText && !line.phonemes))
        co_return std::nullopt;
    try {
        co_return co_await AlarmVoices::current().render(line, voice, tag);
    } catch (...) {
        qCDebug(lcRing) << "the line was not rendered; the host speaks it";
    }
    co_return std::nullopt;
}

} // namespace

QDateTime RingClock::now() const
{
    return QDateTime::currentDateTime();
}

// Without a context the timer hangs on the application and fires even when the page is gone, so a
// coroutine waiting for it can still finish. With a context it goes away together with that
// object.
void RingClock::after(std::chrono::milliseconds delay, QObject* context, std::function<void()> done)
{
    QTimer::singleShot(delay, context ? context : qApp, std::move(done));
}

// Not a coroutine itself: it fills in the options and passes on the task of the camera. The folder
// is the one that _cameraMark uses as well.
QCoro::Task<std::optional<QString>> WakeCamera::take(QWidget* context)
{
    CameraPhotoOptions options;
    options.folder = appTempDir();
    options.shutter = t()->alarmPhotoTake();
    options.cancel = t()->actionCancel();
    return takeCameraPhoto(context, std::move(options));
}

// This camera has no photo to give back, so _start goes on as if it had found no mark.
QCoro::Task<std::optional<QString>> WakeCamera::lost()
{
    co_return std::nullopt;
}

AlarmRing::AlarmRing(QWidget* parent)
    : AlarmRing(Args {}, parent)
{
}

// Builds the fixed frame once: close button, clock, date, scroll area and note field. What changes
// later sits in m_middleHolder and m_bottomHolder, which redraw fills. A missing clock or camera
// is replaced by the real one.
AlarmRing::AlarmRing(Args args, QWidget* parent)
    : QWidget(parent)
    , m_clock(args.clock ? std::move(args.clock) : std::make_shared<RingClock>())
    , m_camera(args.camera ? std::move(args.camera) : std::make_shared<WakeCamera>())
{
    setObjectName(QStringLiteral("alarmRing"));
    // Set before the first redraw, which reads it for the clock and the date.
    m_shownTime = m_clock->now();
    const auto texts = t();
    QPointer<AlarmRing> self(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(AppSpace::xl, AppSpace::lg, AppSpace::xl, AppSpace::xl);
    column->setSpacing(AppSpace::md);

    auto* close = new KevaPress({ .child = new KevaIcon({ .glyph = KevaGlyph::close, .size = 24 }), .onTap = [self] {
                                     if (self && !self->m_busy)
                                         self->closeWindow();
                                 } });
    close->setObjectName(QStringLiteral("close"));
    close->setToolTip(texts->alarmPhotoClose());
    close->setAccessibleName(texts->alarmPhotoClose());
    m_closeButton = close;
    auto* top = new QHBoxLayout;
    top->addStretch(1);
    top->addWidget(close);
    column->addLayout(top);

    m_clockText = label({}, 72, QFont::Light);
    m_clockText->setObjectName(QStringLiteral("clock"));
    column->addWidget(m_clockText);
    m_dateText = label({}, 17, QFont::Normal, &AppTokens::muted);
    m_dateText->setObjectName(QStringLiteral("date"));
    column->addWidget(m_dateText);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    m_middleHolder = new QWidget;
    m_middleHolder->setAutoFillBackground(false);
    auto* middle = new QVBoxLayout(m_middleHolder);
    middle->setContentsMargins(0, AppSpace::lg, 0, AppSpace::lg);
    scroll->setWidget(m_middleHolder);
    column->addWidget(scroll, 1);

    // The note field stays in place across redraws, so typing keeps its focus; the buttons below it
    // are made afresh.
    auto* bottomPart = new QWidget;
    auto* bottom = new QVBoxLayout(bottomPart);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(AppSpace::sm);
    m_bottomHolder = new QWidget;
    auto* buttons = new QVBoxLayout(m_bottomHolder);
    buttons->setContentsMargins(0, 0, 0, 0);
    column->addWidget(centred(bottomPart, kColumnWidth));

    m_note = new CappedLineEdit(kMaxNoteLength);
    m_note->setObjectName(QStringLiteral("note"));
    m_note->setPlaceholderText(texts->alarmWrite(Persona::instance().nameIn(QStringLiteral("dat"))));
    // Routes the field's events through eventFilter, which silences the alarm at the first click
    // or key.
    m_note->installEventFilter(this);
    // 40 pixels at a ratio of 2 make an icon of 20 by 20 logical units, which is the rectangle
    // painted below.
    QPixmap sendIcon(40, 40);
    sendIcon.setDevicePixelRatio(2);
    sendIcon.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is copied into the icon; a pixmap should
        // not be used elsewhere while it is being painted on.
        QPainter painter(&sendIcon);
        AppIcon(MaterialIcon { 0xe163 }).paint(painter, QRectF(0, 0, 20, 20), 20, tokens(this).muted);
    }
    QAction* send = m_note->addAction(QIcon(sendIcon), QLineEdit::TrailingPosition);
    send->setObjectName(QStringLiteral("send"));
    send->setToolTip(m_note->placeholderText());
    connect(send, &QAction::triggered, this, [self] {
        if (self)
            detach(self->_write(), "alarm note");
    });
    connect(m_note, &QLineEdit::returnPressed, this, [self] {
        if (self)
            detach(self->_write(), "alarm note");
    });
    bottom->addWidget(m_note);
    bottom->addWidget(m_bottomHolder);

    m_ticker = new QTimer(this);
    m_ticker->setInterval(m_clock->tick);
    // Each tick redraws the whole page and not just the time, so buttons and middle widgets do not
    // live longer than one tick. Keep no pointers to them.
    connect(m_ticker, &QTimer::timeout, this, [this] {
        m_shownTime = m_clock->now();
        redraw();
    });
    m_ticker->start();
    // The page is drawn before _start runs, so the clock and the buttons are there while the host
    // has yet to answer. The widgets that redraw touches must exist by now.
    redraw();
    detach(_start(), "alarm ring start");
}

// The pause timer has the page as its context and goes away with it. Without this fire nothing
// would wake a loop in its pause, and its frame would keep the clock and the texts alive.
AlarmRing::~AlarmRing()
{
    // A loop in its pause ends now instead of at its timer.
    if (m_repeatWait)
        m_repeatWait->fire();
    m_ticker->stop();
}

QString AlarmRing::_cameraMark()
{
    // The app's private temporary folder outlives one page, so a page started anew while the camera
    // was open finds the mark. Without that folder there is no mark.
    const QString dir = appTempDir();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(QStringLiteral("wake-camera-open"));
}

// Given minutes are simply added. Otherwise the picked time, cut to the minute, is taken today, or
// tomorrow when it is not after now. At 07:10:20 a pick of 07:45 means today, while 06:30 and also
// 07:10 mean tomorrow, since 07:10:00 is already past. With neither value the current time of day
// serves, which gives tomorrow.
QDateTime AlarmRing::_laterTime(const QDateTime& now, std::optional<int> minutes, std::optional<QTime> picked)
{
    if (minutes)
        return now.addSecs(qint64(*minutes) * 60);
    const QTime time = picked.value_or(now.time());
    QDateTime at(now.date(), QTime(time.hour(), time.minute()));
    if (at <= now)
        at = QDateTime(now.date().addDays(1), QTime(time.hour(), time.minute()));
    return at;
}

// ---- Start and texts -----------------------------------------------------------------------

QCoro::Task<void> AlarmRing::_start()
{
    QPointer<AlarmRing> self(this);
    if (kit::BinaryMessenger* messenger = HostChannel::messenger()) {
        // The handler is set before the first question goes to the host, so messages arriving
        // during the waits below reach _onHost. The call is answered before it is handled, and
        // also when the page is already gone.
        m_channel = std::make_unique<kit::MethodChannel>(kChannel, messenger);
        m_channel->setMethodCallHandler([self](const kit::MethodCall& call, kit::MethodResultPtr result) {
            result->success();
            if (self)
                self->_onHost(call.method, call.arguments);
        });
    }
    // Ringing is the default: a host that fails or answers with something other than text still
    // gets a sounding alarm.
    QString mode = QStringLiteral("ring");
    try {
        const QVariant answer = co_await HostChannel::call(kChannel, QStringLiteral("mode"));
        if (answer.typeId() == QMetaType::QString)
            mode = answer.toString();
    } catch (...) {
    }
    if (!self)
        co_return;
    // An alarm that the host reports as stopped must not start to sound here, so this question
    // comes before the ring. Only a true boolean counts; a failure means that the alarm goes on.
    try {
        const QVariant stopped = co_await HostChannel::call(kChannel, QStringLiteral("stoppedAlready"));
        if (stopped.typeId() == QMetaType::Bool && stopped.toBool()) {
            if (self)
                self->_ended();
            co_return;
        }
    } catch (...) {
    }
    if (!self)
        co_return;
    std::optional<QString> lost;
    const QString mark = _cameraMark();
    // The mark left behind means that the camera was open when an earlier page ended. It is
    // removed before the question, so a failing lost() does not bring the next start back here.
    if (QFile::exists(mark)) {
        QFile::remove(mark);
        try {
            lost = co_await m_camera->lost();
        } catch (...) {
        }
    }
    if (!self)
        co_return;
    // A recovered photo outranks the mode: even a page opened to ring then goes straight to the
    // check of that photo.
    if (mode == u"ring" && !lost) {
        co_await _ring();
        co_return;
    }
    // Marks the page as silent before any wait. The texts are still needed, since _texts also
    // learns whether a photo is required.
    m_quiet = true;
    co_await _texts();
    if (!self)
        co_return;
    // A mode that is neither "ring" nor "photo" ends here with the texts shown and the buttons
    // ready.
    if (lost)
        co_await _check(*lost);
    else if (mode == u"photo")
        co_await _photo();
}

// Loads the shown texts for a page that does not ring. It picks them like runRing does, but needs
// no phonemes, so the alarm's own words are not sent to be voiced.
QCoro::Task<void> AlarmRing::_texts()
{
    QPointer<AlarmRing> self(this);
    QString voiceId = QString::fromLatin1(AlarmCtl::kDefaultVoice);
    try {
        voiceId = co_await AlarmCtl::voice();
    } catch (...) {
    }
    const AlarmVoice voice = AlarmVoices::current().byId(voiceId);
    const QJsonObject offline = offlineTexts();
    std::optional<QJsonObject> data;
    try {
        data = co_await AlarmTexts::fetch(kTextsTimeout);
    } catch (...) {
        // Without an answer in time the last stored texts serve; if there are none either, the
        // phrase is chosen with the offline texts at hand.
        data = AlarmTexts::cached();
    }
    const Line phrase = AlarmTexts::phrase(data, offline, voice.lang);
    std::optional<AlarmItem> fired;
    try {
        fired = co_await AlarmCtl::fired();
    } catch (...) {
    }
    if (!self)
        co_return;
    // An alarm marked textOnly shows its own words alone. Otherwise they follow the phrase after a
    // space: "Good morning." and "Take the bag" become "Good morning. Take the bag".
    if (fired && fired->text)
        m_phraseText = fired->textOnly ? *fired->text : phrase.text + QLatin1Char(' ') + *fired->text;
    else
        m_phraseText = phrase.text;
    // Only a literal true asks for a photo; a missing field, or no data at all, means that the
    // button is enough.
    m_photoRequired = data && data->value(QLatin1String("photo")) == QJsonValue(true);
    redraw();
}

// Joins the phrase with the words stored on the fired alarm. When no fired alarm or no text is
// found, the phrase comes back unchanged. It touches no field of the page, so it needs no check of
// the page after its waits.
QCoro::Task<Line> AlarmRing::_withOwnText(Line phrase, QString lang)
{
    std::optional<AlarmItem> fired;
    try {
        fired = co_await AlarmCtl::fired();
    } catch (...) {
    }
    if (!fired || !fired->text)
        co_return phrase;
    // Starts without phonemes. If the server does not voice the words, the line stays usable as
    // plain text.
    Line own { *fired->text, std::nullopt };
    try {
        QJsonObject body;
        body.insert(QLatin1String("text"), *fired->text);
        body.insert(QLatin1String("lang"), lang);
        const QString path = QStringLiteral("/api/speak");
        const QJsonObject reply = co_await Api::instance().post(path, body, kSpeakTimeout);
        if (std::optional<Line> voiced = Line::from(reply))
            own = *voiced;
    } catch (...) {
        qCDebug(lcRing) << "own words not voiced";
    }
    if (fired->textOnly)
        co_return own;
    // The joined line gets phonemes only if both halves have them. Phonemes of one half would make
    // a rendered file that leaves out the other half, while the text alone lets the host speak it
    // whole.
    Line joined { phrase.text + QLatin1Char(' ') + own.text, std::nullopt };
    if (phrase.phonemes && own.phonemes)
        joined.phonemes = *phrase.phonemes + *own.phonemes;
    co_return joined;
}

// ---- The ring loop -------------------------------------------------------------------------

QCoro::Task<void> AlarmRing::_ring()
{
    return runRing();
}

// One run of the ring: show a phrase, chime, collect texts and voice, then repeat sound and pause
// until the run is over or its time limit is reached. Failures on the way fall back to stored or
// offline texts and to the host's own speech, so the loop is reached without network or voice.
QCoro::Task<void> AlarmRing::runRing()
{
    QPointer<AlarmRing> self(this);
    const int g = m_ringGeneration;
    // An own reference, because the loop still uses the clock after waits during which the page
    // may have been deleted.
    const std::shared_ptr<RingClock> clock = m_clock;
    const QDateTime start = clock->now();
    // True when this run must stop: the page is gone, it was silenced, or a newer run took over.
    // The generation is needed because _restart clears m_quiet again, and an old run still in a
    // wait would otherwise go on beside the new one.
    const auto over = [self, g] { return !self || self->m_quiet || self->m_ringGeneration != g; };

    QString voiceId = QString::fromLatin1(AlarmCtl::kDefaultVoice);
    try {
        voiceId = co_await AlarmCtl::voice();
    } catch (...) {
    }
    if (!self)
        co_return;
    const AlarmVoice voice = AlarmVoices::current().byId(voiceId);
    const QString lang = voice.lang;
    const QJsonObject offline = offlineTexts();
    // The offline phrase stands on the page while the server is asked, so the text is not empty
    // meanwhile.
    m_phraseText = AlarmTexts::phrase(std::nullopt, offline, lang).text;
    redraw();

    // Started but not awaited yet: the chime sounds while the texts are being fetched. It is quiet
    // at 0.4, the volume of round 0.
    QCoro::Task<void> firstChime = quietly(AlarmCtl::chime(0.4));
    std::optional<QJsonObject> data;
    try {
        data = co_await AlarmTexts::fetch(kTextsTimeout);
        // The page may be gone after the fetch, so the flag is written behind a check. The data
        // itself is local and can be used either way.
        if (self && data->value(QLatin1String("photo")) == QJsonValue(true))
            self->m_photoRequired = true;
    } catch (...) {
        data = AlarmTexts::cached();
    }
    const Line phrase = co_await _withOwnText(AlarmTexts::phrase(data, offline, lang), lang);
    const Line nudge = AlarmTexts::nudge(data, offline, lang);
    if (!self)
        co_return;
    m_phraseText = phrase.text;
    redraw();
    // Stays false when the question fails. renderLine then gives no file, and the host speaks the
    // line.
    bool ready = false;
    try {
        ready = co_await AlarmVoices::current().isReady(voice);
    } catch (...) {
        qCDebug(lcRing) << "voice readiness unknown; the host speaks";
    }
    // Rendering starts while the first chime may still be playing, which shortens the gap before
    // the first words. The task is awaited once, in the loop.
    QCoro::Task<std::optional<QString>> phraseRender = renderLine(ready, voice, phrase, QStringLiteral("phrase"));
    co_await std::move(firstChime);

    // The outer optional says whether rendering was tried, the inner one whether it gave a file. A
    // failed rendering is therefore remembered and not repeated in later rounds.
    std::optional<std::optional<QString>> phraseFile;
    std::optional<std::optional<QString>> nudgeFile;
    bool limited = false;
    for (int i = 0;; ++i) {
        if (over())
            break;
        // Rounds 0 to 4 play at 0.4, 0.55, 0.7, 0.85 and 1.0; from then on the volume stays at
        // 1.0.
        const double volume = std::min(1.0, 0.4 + 0.15 * i);
        // Round 0 has no chime of its own, as the one started before the loop belongs to it.
        if (i > 0) {
            co_await quietly(AlarmCtl::chime(volume));
            if (over())
                break;
        }
        // Every third round speaks the nudge: rounds 2, 5, 8 and so on. The rounds between them
        // repeat the phrase.
        const bool isNudge = i % 3 == 2;
        if (isNudge && !nudgeFile)
            nudgeFile = co_await renderLine(ready, voice, nudge, QStringLiteral("nudge"));
        if (!isNudge && !phraseFile)
            phraseFile = co_await std::move(phraseRender);
        // Rendering can take a while, so the state is tested again before a sound starts;
        // otherwise a line could be spoken after the user had silenced the alarm.
        if (over())
            break;
        const std::optional<QString>& file = isNudge ? *nudgeFile : *phraseFile;
        const Line& line = isNudge ? nudge : phrase;
        if (file)
            co_await quietly(AlarmCtl::playFile(*file, volume));
        else
            co_await quietly(AlarmCtl::speak(line.text, lang, volume));
        if (over())
            break;
        // The coming pause is counted in, so the loop does not wait for a round that would start
        // past the limit. With a pause of 20 s and a limit of 300 s, a round ending at 285 s is
        // the last, because 305 is more than 300.
        if (start.msecsTo(clock->now()) + clock->pause.count() > clock->limit.count()) {
            limited = true;
            break;
        }
        // The pause ends through the timer or early through _halt, which fires the same object.
        // That is why the wait is shared through m_repeatWait. The head of the loop then decides
        // whether to go on.
        auto wait = std::make_shared<OneShot>();
        self->m_repeatWait = wait;
        clock->after(clock->pause, self, [wait] { wait->fire(); });
        const OneShot::Wait waitCame = wait->wait();
        co_await waitCame;
        // Clears the field only if it still holds this run's wait. A restarted loop may have
        // stored its own there, and _halt needs that one.
        if (self && self->m_repeatWait == wait)
            self->m_repeatWait.reset();
    }
    if (!self)
        co_return;
    // Reached through the time limit, not through the user: m_quiet stays false and the page says
    // that the alarm has fallen silent.
    if (limited) {
        m_soundOver = true;
        redraw();
    }
    Q_EMIT loopEnded(g);
}

// Silences the page: the flag ends the loop at its next test, the fire cuts a pause short, and the
// host stops the sound now playing. The flag is set before the fire, so a loop that wakes up finds
// it. Calling this again does no harm to the state.
void AlarmRing::_halt()
{
    m_quiet = true;
    if (m_repeatWait)
        m_repeatWait->fire();
    detach(AlarmCtl::stop(), "alarm stop");
}

// Rings again with a new run. The counter goes up before m_quiet is cleared, so the old run cannot
// take itself for the current one. While an action runs or the page has ended, nothing happens.
void AlarmRing::_restart()
{
    if (m_busy || m_finished)
        return;
    ++m_ringGeneration;
    m_quiet = false;
    m_soundOver = false;
    redraw();
    detach(_ring(), "alarm ring");
}

// The alarm was ended outside this page. It is silenced in any case; whether the page also closes
// depends on what it is showing.
void AlarmRing::_ended()
{
    _halt();
    // A running action finishes the page itself, and an open brief stays until the user closes it.
    if (m_busy || m_brief)
        return;
    if (m_sending || m_reply) {
        // The reply to the note stays readable.
        m_finished = true;
        redraw();
        return;
    }
    // Turns the controls off while the page closes; showFailure turns them on again if closing
    // fails.
    m_busy = true;
    redraw();
    closeWindow();
}

// Handles the host's messages. "left" silences the alarm and closes the page only if it had
// already finished; "stopped" goes to _ended; "newIntent" brings an open page a new purpose. Other
// names are ignored.
void AlarmRing::_onHost(const QString& method, const QVariant& arguments)
{
    if (method == u"left") {
        _halt();
        if (m_finished && !m_busy) {
            m_busy = true;
            redraw();
            closeWindow();
        }
    } else if (method == u"stopped") {
        _ended();
    } else if (method == u"newIntent") {
        if (m_busy)
            return;
        const QString intent = arguments.toString();
        // On a finished page only a new ring counts. The old reply and brief are dropped, and
        // m_finished is cleared first, because _restart returns at once while it is set.
        if (m_finished) {
            if (intent != u"ring")
                return;
            m_finished = false;
            m_reply.reset();
            m_brief.reset();
            redraw();
            _restart();
            return;
        }
        if (intent == u"photo")
            detach(_photo(), "alarm photo");
        else if (intent == u"ring")
            _restart();
    }
}

void AlarmRing::closeWindow()
{
    QPointer<AlarmRing> self(this);
    QCoro::Task<void> close = AlarmCtl::close();
    detach(settle(self, std::move(close)), "alarm close");
}

// Waits for a last step such as closing or dismissing. On failure the page becomes usable again
// with a message; on success m_busy is left alone, so controls that were turned off stay off. The
// exception is stored first because co_await is not allowed inside a catch block.
QCoro::Task<void> AlarmRing::settle(QPointer<AlarmRing> self, QCoro::Task<void> action)
{
    std::exception_ptr failure;
    try {
        co_await std::move(action);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        co_await self->showFailure(errorText(failure));
}

// m_busy is cleared before the redraw, since the buttons take their enabled state there.
QCoro::Task<void> AlarmRing::showFailure(QString text)
{
    m_busy = false;
    redraw();
    toast(this, text);
    co_return;
}

// ---- Later and snooze ----------------------------------------------------------------------

QCoro::Task<void> AlarmRing::_later()
{
    return runLater();
}

// Moves the alarm to a later time. The sound stops as soon as the choice opens and does not come
// back if the user cancels. The controls go off only once a time is chosen.
QCoro::Task<void> AlarmRing::runLater()
{
    if (m_busy)
        co_return;
    QPointer<AlarmRing> self(this);
    _halt();
    const SheetBuilder builder = [](AppSheet* sheet) -> QWidget* {
        sheet->setObjectName(QStringLiteral("laterSheet"));
        const auto texts = t();
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(AppSpace::sheet);
        // The number is the answer of the row: minutes from now, or -1 for a time of the user's
        // own. It also forms the object name, for example "later30".
        const QList<std::pair<QString, int>> rows { { texts->alarmLaterIn(30), 30 }, { texts->alarmLaterIn(60), 60 },
            { texts->alarmLaterOwn(), -1 } };
        for (const auto& [title, value] : rows) {
            auto* row = new NavRow({ .label = title, .onTap = [sheet, value] { sheet->finish(value); } });
            row->setObjectName(QStringLiteral("later%1").arg(value));
            column->addWidget(row);
        }
        return content;
    };
    const QVariant answer = co_await showAppSheet(this, builder);
    // An invalid answer means that the sheet was closed without a choice, so the page stays as it
    // is.
    if (!self || !answer.isValid())
        co_return;
    const QDateTime now = m_clock->now();
    std::optional<int> minutes;
    std::optional<QTime> picked;
    if (answer.toInt() > 0) {
        minutes = answer.toInt();
    } else {
        // The picker opens half an hour ahead, without seconds: at 06:50:12 it shows 07:20.
        const QTime initial = now.addSecs(30 * 60).time();
        picked = co_await pickSettingTime(this, t()->alarmLaterOwn(), QTime(initial.hour(), initial.minute()));
        if (!self || !picked)
            co_return;
    }
    const QDateTime at = _laterTime(now, minutes, picked);
    m_busy = true;
    redraw();
    std::exception_ptr failure;
    // A flag, because the server request has to be awaited and that cannot be done inside the
    // catch block.
    bool viaServer = false;
    try {
        co_await AlarmCtl::postpone(at);
    } catch (const PlatformError& error) {
        // Only a host that does not know the call leads to the server. A real error of the host is
        // reported instead, so the alarm is not moved in a second way after a failure.
        if (HostChannel::isNotImplemented(error))
            viaServer = true;
        else
            failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (viaServer) {
        try {
            QJsonObject body;
            body.insert(QLatin1String("action"), QLatin1String("postpone"));
            // Only the time of day is sent, "07:40" for instance; the date worked out by
            // _laterTime goes to the host call alone.
            body.insert(QLatin1String("at"), at.toString(QStringLiteral("HH:mm")));
            const QString path = QStringLiteral("/api/alarm");
            const QJsonObject reply = co_await Api::instance().post(path, body);
            const QJsonValue alarms = reply.value(QLatin1String("alarms"));
            // The server's answer holds the changed list, which is saved through AlarmCtl. Without
            // an array the step is skipped, so the alarms are not replaced by an empty list.
            if (alarms.isArray()) {
                QList<AlarmItem> items;
                for (const QJsonObject& item : mapsOf(alarms))
                    items.append(AlarmItem::fromJson(item));
                co_await AlarmCtl::save(items);
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        // Instead of leaving every control off: the user can choose again.
        if (self)
            co_await self->showFailure(errorText(failure));
        co_return;
    }
    // The ringing alarm is dismissed last, after the later time has been set, so a failed
    // postponement does not lose the alarm.
    QCoro::Task<void> dismiss = AlarmCtl::dismiss();
    co_await settle(self, std::move(dismiss));
}

// Silence first, then controls off, then the host. If the host fails, settle gives the controls
// back, but the loop does not start again.
QCoro::Task<void> AlarmRing::_snooze()
{
    if (m_busy)
        co_return;
    QPointer<AlarmRing> self(this);
    _halt();
    m_busy = true;
    redraw();
    QCoro::Task<void> snooze = AlarmCtl::snooze();
    co_await settle(self, std::move(snooze));
}

// ---- Wake-up -------------------------------------------------------------------------------

QCoro::Task<void> AlarmRing::_up()
{
    return runUp();
}

// Confirms the wake-up, then shows the day's brief or closes the page. The report comes first and
// must succeed; a failing brief merely leads to a stored one or to none.
QCoro::Task<void> AlarmRing::runUp()
{
    if (m_busy)
        co_return;
    QPointer<AlarmRing> self(this);
    _halt();
    m_busy = true;
    redraw();
    std::exception_ptr failure;
    try {
        co_await AlarmCtl::reportUp();
    } catch (...) {
        failure = std::current_exception();
    }
    // The user can press again after this. Nothing has been dismissed yet.
    if (failure) {
        if (self)
            co_await self->showFailure(errorText(failure));
        co_return;
    }

    std::optional<QJsonObject> chosen;
    try {
        // Asks past the cache and for five seconds at most, so a slow network does not hold the
        // user on a page with its controls off.
        Api::GetOptions options;
        options.cached = false;
        options.timeout = kBriefTimeout;
        const QString path = QStringLiteral("/api/brief?calendar=1");
        const QJsonObject fresh = co_await Api::instance().get(path, std::move(options));
        // Taken over before the write, so a failing disk write does not lose the fresh brief.
        chosen = fresh;
        co_await DiskCache::write(QStringLiteral("/api/brief"), fresh);
    } catch (...) {
        qCDebug(lcRing) << "no fresh brief; looking at the stored ones";
    }
    const QDateTime now = CalendarClock::instance().now();
    // Stored briefs are considered only while a session token is present.
    if (!chosen && SovelSession::instance().token()) {
        // Both reads are started before either is awaited, so they can overlap.
        QCoro::Task<std::optional<CacheEntry>> briefRead = DiskCache::read(QStringLiteral("/api/brief"));
        QCoro::Task<std::optional<CacheEntry>> homeRead = DiskCache::read(QStringLiteral("/api/home?brief=1"));
        const std::optional<CacheEntry> stored = co_await std::move(briefRead);
        const std::optional<CacheEntry> home = co_await std::move(homeRead);
        QList<CacheEntry> candidates;
        if (stored)
            candidates.append(*stored);
        if (home) {
            const QJsonValue member = home->data.value(QLatin1String("brief"));
            if (member.isObject() && !member.toObject().isEmpty())
                candidates.append({ home->at, member.toObject() });
        }
        // Newest first. A brief stored at 06:00 and a home page stored at 06:30 are tried in the
        // order home, brief. The stable sort keeps the separate brief ahead when the times are
        // equal.
        std::stable_sort(
            candidates.begin(), candidates.end(), [](const CacheEntry& a, const CacheEntry& b) { return a.at > b.at; });
        for (const CacheEntry& candidate : std::as_const(candidates)) {
            // Age alone does not decide: each entry is projected to the present moment first, and
            // the newest one that still has content then is taken.
            if (DayBrief::hasContent(projectBrief(candidate.data, now))) {
                chosen = candidate.data;
                break;
            }
        }
    }
    if (!self)
        co_return;
    const QJsonObject brief = chosen ? projectBrief(*chosen, now) : QJsonObject();
    // A fresh brief was not tested for content above, so this test covers both sources. Without
    // sections there is nothing to read, and the alarm is dismissed at once.
    if (!mapsOf(brief.value(QLatin1String("sections"))).isEmpty()) {
        // m_busy is still set during this call, so a "stopped" from the host meanwhile does not
        // make _ended close the page before the brief appears. A failure does not keep the brief
        // back.
        try {
            co_await HostChannel::call(kChannel, QStringLiteral("wakeStop"));
        } catch (...) {
        }
        if (!self)
            co_return;
        m_brief = brief;
        m_finished = true;
        m_busy = false;
        redraw();
        co_return;
    }
    QCoro::Task<void> dismiss = AlarmCtl::dismiss();
    co_await settle(self, std::move(dismiss));
}

QCoro::Task<void> AlarmRing::_photo()
{
    return runPhoto();
}

// Takes the wake-up photo: silence, unlock, camera, check. It does not set m_busy; runCheck sets
// m_checking once there is a photo.
QCoro::Task<void> AlarmRing::runPhoto()
{
    if (m_busy || m_checking)
        co_return;
    QPointer<AlarmRing> self(this);
    _halt();

    // "unlock", at most a minute: no answer in time keeps the camera closed.
    auto answered = std::make_shared<OneShot>();
    // Three states: true, false, or nothing while no answer has come. Both objects are shared
    // because the question may outlive this coroutine when the time runs out.
    auto open = std::make_shared<std::optional<bool>>();
    const auto ask
        = [](std::shared_ptr<OneShot> done, std::shared_ptr<std::optional<bool>> result) -> QCoro::Task<void> {
        try {
            // Only an explicit false keeps the camera closed. Any other answer, and also a failed
            // call, lets it open.
            const QVariant answer = co_await HostChannel::call(kChannel, QStringLiteral("unlock"));
            *result = !(answer.typeId() == QMetaType::Bool && !answer.toBool());
        } catch (...) {
            *result = true;
        }
        done->fire();
    };
    detach(ask(answered, open), "alarm unlock");
    // Answer and timer fire the same object, and the first one ends the wait. No context is given,
    // so the wait also ends when the page is gone.
    m_clock->after(m_clock->unlock, nullptr, [answered] { answered->fire(); });
    const OneShot::Wait answeredCame = answered->wait();
    co_await answeredCame;
    if (!self || !open->value_or(false))
        co_return;

    const QString mark = _cameraMark();
    {
        // Only the existence of the file is ever tested, not its content. The block closes it
        // before the camera opens, so it is on disk if the app ends meanwhile. With an empty path
        // the open fails and there is no mark.
        QFile file(mark);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write("1");
    }
    std::optional<QString> photo;
    bool failed = false;
    try {
        photo = co_await m_camera->take(this);
    } catch (...) {
        failed = true;
    }
    // Removed whatever the camera gave, and before the page is tested, so the next start does not
    // look for a lost photo.
    QFile::remove(mark);
    if (!self)
        co_return;
    if (failed) {
        // No camera: the wake-up counts as confirmed.
        co_await _up();
        co_return;
    }
    // No photo and no error leaves the page as it was: silent, with the photo button still there.
    if (photo)
        co_await _check(*photo);
}

QCoro::Task<void> AlarmRing::_check(QString photo)
{
    return runCheck(std::move(photo));
}

// Sends the photo to be judged and acts on the verdict. Only a clear no asks for another photo; a
// timeout, a failed upload or an unreadable file counts as awake, so technical trouble cannot keep
// the user from ending the alarm.
QCoro::Task<void> AlarmRing::runCheck(QString photo)
{
    QPointer<AlarmRing> self(this);
    m_checking = true;
    // An old remark would be shown in place of the text that says the photo is being checked.
    m_photoRemark.reset();
    redraw();

    std::shared_ptr<Attachment> kept;
    try {
        if (std::optional<Attachment> attachment = co_await keepAttachment(photo, QStringLiteral("wake-photo.jpg")))
            kept = std::make_shared<Attachment>(*attachment);
    } catch (...) {
        qCDebug(lcRing) << "the photo was not kept";
    }
    auto verdict = std::make_shared<std::optional<QJsonObject>>();
    if (kept) {
        auto judged = std::make_shared<OneShot>();
        // The lambda captures nothing and gets its state as arguments: a coroutine's arguments are
        // kept in its frame, whereas captures would vanish with the lambda object.
        const auto judge = [](std::shared_ptr<Attachment> attachment, std::shared_ptr<std::optional<QJsonObject>> into,
                               std::shared_ptr<OneShot> done) -> QCoro::Task<void> {
            try {
                co_await Api::instance().upload(*attachment);
                QJsonObject body;
                // The id is read after the upload has ended, because the request refers to the
                // uploaded attachment.
                body.insert(QLatin1String("id"), attachment->id);
                const QString path = QStringLiteral("/api/alarm/photo");
                const QJsonObject reply = co_await Api::instance().post(path, body, kPhotoTimeout);
                // A reply after the time limit is dropped, since the waiting side may already be
                // acting on the missing verdict.
                if (!done->fired())
                    *into = reply;
            } catch (...) {
                qCDebug(lcRing) << "no verdict on the photo";
            }
            done->fire();
        };
        detach(judge(kept, verdict, judged), "wake photo check");
        // Limits upload and judgement together, while kPhotoTimeout covers the second request
        // only.
        m_clock->after(m_clock->check, nullptr, [judged] { judged->fire(); });
        const OneShot::Wait judgedCame = judged->wait();
        co_await judgedCame;
    }
    // Whatever the verdict, neither copy of the photo stays.
    QFile::remove(photo);
    if (kept) {
        if (const std::optional<QString> file = co_await kept->file())
            QFile::remove(*file);
    }
    if (!self)
        co_return;
    std::optional<QString> remark;
    if (*verdict) {
        const QJsonValue say = (*verdict)->value(QLatin1String("say"));
        // An empty remark counts as none, so no blank line is shown and no reading time is spent
        // on it.
        if (say.isString() && !say.toString().isEmpty())
            remark = say.toString();
    }
    m_checking = false;
    // The field must be present and false. After this the page waits for another photo; the second
    // refusal brings up the button to accept anyway.
    if (*verdict && (*verdict)->value(QLatin1String("ok")) == QJsonValue(false)) {
        ++m_photoTries;
        m_photoRemark = remark.value_or(t()->alarmPhotoRetry());
        redraw();
        co_return;
    }
    m_photoRemark = remark;
    redraw();
    // Leaves the remark on the page for a while, since the wake-up that follows can close it.
    // Without a remark there is nothing to wait for.
    if (remark) {
        auto read = std::make_shared<OneShot>();
        m_clock->after(m_clock->remark, nullptr, [read] { read->fire(); });
        const OneShot::Wait readCame = read->wait();
        co_await readCame;
        if (!self)
            co_return;
    }
    co_await _up();
}

QCoro::Task<void> AlarmRing::_write()
{
    return runWrite();
}

// Sends the note and shows the answer in the same panel. Blank text is ignored, and so is a second
// send while one is running.
QCoro::Task<void> AlarmRing::runWrite()
{
    const QString text = m_note->text().trimmed();
    if (text.isEmpty() || m_sending)
        co_return;
    QPointer<AlarmRing> self(this);
    _halt();
    m_note->clearFocus();
    // While this is set the panel shows a spinner. It also makes _ended keep the page open, so an
    // answer still on its way can be read.
    m_sending = true;
    m_reply.reset();
    redraw();
    std::optional<QString> reply;
    std::exception_ptr failure;
    try {
        reply = co_await Api::instance().chat(text);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // The field is emptied only after a success. On failure the error takes the place of the reply
    // and the typed text stays for another try.
    if (reply) {
        m_reply = *reply;
        m_note->clear();
    } else {
        m_reply = errorText(failure);
    }
    m_sending = false;
    redraw();
    // The note may have changed whether the wake-up counts as done, so the protocol is read anew,
    // past the cache. The reply is already on the page, and errors here are ignored.
    try {
        Api::GetOptions options;
        options.cached = false;
        const QString path = QStringLiteral("/api/protocol");
        const QJsonObject protocol = co_await Api::instance().get(path, std::move(options));
        co_await AlarmCtl::stopIfWakeDone(protocol);
    } catch (...) {
    }
}

// ---- The page ------------------------------------------------------------------------------

bool AlarmRing::eventFilter(QObject* watched, QEvent* event)
{
    // Typing a note silences the alarm: a click into the field, or the first key typed there.
    const bool typing = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress;
    // Once m_quiet is set, later keys no longer call the host. The event is passed on below, so
    // the first key still lands in the field.
    if (watched == m_note && typing && !m_quiet)
        _halt();
    return QWidget::eventFilter(watched, event);
}

void AlarmRing::keyPressEvent(QKeyEvent* event)
{
    // The page leaves only through the host.
    if (event->key() == Qt::Key_Back || event->key() == Qt::Key_Escape) {
        // Accepting the key keeps it from travelling on to a parent widget, which might close the
        // page.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Makes the page match the fields. The clock, the date and the note field are updated in place;
// the middle and the buttons are built anew and exchanged. The ticker calls it too, so it must not
// change any state itself.
void AlarmRing::redraw()
{
    const auto texts = t();
    const Persona& persona = Persona::instance();
    QPointer<AlarmRing> self(this);

    m_clockText->setText(m_shownTime.toString(QStringLiteral("HH:mm")));
    m_dateText->setText(cap(formatDate(m_shownTime.date(), QStringLiteral("EEEE, d MMMM"))));
    m_closeButton->setEnabled(!m_busy);

    // The middle.
    QList<QWidget*> parts;
    auto* phrase = label(m_phraseText, 22, QFont::Normal);
    phrase->setObjectName(QStringLiteral("phrase"));
    parts.append(phrase);
    if (m_soundOver) {
        auto* silenced = label(texts->alarmRingSilenced(), 15, QFont::Normal, &AppTokens::muted);
        silenced->setObjectName(QStringLiteral("silenced"));
        parts.append(silenced);
    }
    // A remark comes before the text about the running check, and both show only when a photo is
    // required.
    if (m_photoRequired && (m_photoRemark || m_checking)) {
        auto* remark = m_photoRemark ? label(*m_photoRemark, 15, QFont::Normal)
                                     : label(texts->alarmPhotoChecking(persona.nameIn(QStringLiteral("nom"))), 15,
                                         QFont::Normal, &AppTokens::muted);
        remark->setObjectName(QStringLiteral("photoRemark"));
        parts.append(remark);
    }
    // The spinner wins while a note is being sent. Otherwise m_reply is set, as the condition
    // around this guarantees, so it can be read.
    if (m_sending || m_reply) {
        QWidget* inside = m_sending ? static_cast<QWidget*>(new Spinner({ .size = 18 }))
                                    : static_cast<QWidget*>(label(*m_reply, 15, QFont::Normal));
        inside->setObjectName(QStringLiteral("reply"));
        auto* panel = new Panel({ .child = inside, .tint = &AppTokens::violet, .inset = QMargins(16, 12, 16, 12) });
        parts.append(panel);
    }
    // A finished page shows the brief if it has one; the plain line saying that the alarm has
    // ended is for a page without it.
    if (m_brief) {
        auto* brief = new DayBrief({ .brief = *m_brief, .compact = true });
        brief->setObjectName(QStringLiteral("brief"));
        parts.append(brief);
    } else if (m_finished) {
        auto* ended = label(texts->alarmEnded(), 15, QFont::Normal, &AppTokens::muted);
        ended->setObjectName(QStringLiteral("ended"));
        parts.append(ended);
    }
    auto* middle = new QWidget;
    auto* middleColumn = new QVBoxLayout(middle);
    middleColumn->setContentsMargins(0, 0, 0, 0);
    middleColumn->setSpacing(AppSpace::lg);
    middleColumn->addStretch(1);
    for (QWidget* part : std::as_const(parts))
        middleColumn->addWidget(part);
    middleColumn->addStretch(1);
    replaceIn(m_middleHolder, m_middle, centred(middle, kColumnWidth));

    // The bottom: its buttons are made afresh; the note field above them keeps what was typed.
    auto* bottom = new QWidget;
    auto* column = new QVBoxLayout(bottom);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::sm);
    const bool off = disabled();
    if (m_finished) {
        // Hidden and not deleted: a new ring on the same page shows the field again.
        m_note->hide();
        auto* close = new QPushButton(texts->alarmPhotoClose());
        close->setObjectName(QStringLiteral("closeWide"));
        setVariant(close, "filled");
        connect(close, &QPushButton::clicked, this, [self] {
            if (self)
                self->closeWindow();
        });
        column->addWidget(close);
    } else {
        m_note->setEnabled(!off);
        for (QAction* action : m_note->actions())
            action->setEnabled(!off);
        m_note->show();
        // Without a photo the button confirms getting up. With one it reads as wait during a
        // check, as take before the first refusal and as again after it.
        QString mainLabel = texts->alarmRingUp(persona.ug());
        if (m_photoRequired)
            mainLabel = m_checking  ? texts->alarmPhotoWait()
                : m_photoTries == 0 ? texts->alarmPhotoTake()
                                    : texts->alarmPhotoAgain();
        auto* main = new QPushButton(mainLabel);
        main->setObjectName(QStringLiteral("main"));
        setVariant(main, "filled");
        main->setEnabled(!off);
        // Copied when the button is made, so a click does what its label says. A change of the
        // requirement takes effect with the next redraw.
        const bool photo = m_photoRequired;
        connect(main, &QPushButton::clicked, this, [self, photo] {
            if (!self)
                return;
            if (photo)
                detach(self->_photo(), "alarm photo");
            else
                detach(self->_up(), "alarm up");
        });
        column->addWidget(main);
        // The way out after two refused photos: it confirms the wake-up without a further check.
        // It is left out while a photo is being checked.
        if (m_photoRequired && m_photoTries >= 2 && !m_checking) {
            auto* accept = new QPushButton(texts->alarmPhotoAcceptAnyway());
            accept->setObjectName(QStringLiteral("acceptAnyway"));
            setVariant(accept, "text");
            accept->setEnabled(!off);
            connect(accept, &QPushButton::clicked, this, [self] {
                if (self)
                    detach(self->_up(), "alarm up");
            });
            column->addWidget(accept);
        }
        auto* snooze = new QPushButton(texts->alarmRingSnooze(10));
        snooze->setObjectName(QStringLiteral("snooze"));
        setVariant(snooze, "outlined");
        snooze->setEnabled(!off);
        connect(snooze, &QPushButton::clicked, this, [self] {
            if (self)
                detach(self->_snooze(), "alarm snooze");
        });
        auto* later = new QPushButton(texts->alarmLater());
        later->setObjectName(QStringLiteral("later"));
        setVariant(later, "outlined");
        later->setEnabled(!off);
        connect(later, &QPushButton::clicked, this, [self] {
            if (self)
                detach(self->_later(), "alarm later");
        });
        auto* row = new QHBoxLayout;
        row->setSpacing(AppSpace::sm);
        row->addWidget(snooze, 1);
        row->addWidget(later, 1);
        column->addLayout(row);
    }
    // The old buttons are exchanged only after the new set is complete. Their handlers hold the
    // page by QPointer and none of the old widgets.
    replaceIn(m_bottomHolder, m_bottom, bottom);
    Q_EMIT changed();
}
