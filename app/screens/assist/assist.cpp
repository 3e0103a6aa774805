// The quick-assist panel. Every turn raises `m_generation`; each step that awaited something checks
// it (and that the panel is still there) before it touches state, so a new turn, a send, a close or
// a move to the background cancels whatever was started before.
#include "screens/assist/assist.h"

#include "appearance.h"
#include "base/async.h"
#include "base/lifecycle.h"
#include "chat_voice.h"
#include "features/chat/chat_state.h"
#include "features/chat/view/view_controls.h"
#include "l10n/l10n.h"
#include "outbox.h"
#include "persona.h"
#include "platform/host_channel.h"
#include "platform/platform_error.h"
#include "prefs.h"
#include "screens/assist/assist_speech.h"
#include "speech_failure.h"
#include "stt_session.h"
#include "theme.h"
#include "ui/layout.h"
#include "ui/markdown.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include <kit/method_channel.h>

#include <QtCore/QLoggingCategory>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextBlock>
#include <QtGui/QTextLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

// Runs a voice panel over a dimmed window: it takes one spoken request, lets the user check it,
// hands it to the host and shows or speaks the reply. Control follows `m_phase`, from listening
// through recognizing, review and thinking to done, and rebuild() redraws the view from the
// members after each change. Speech comes from an on-device session or from the system recogniser,
// and both end in _heard(), which either opens the editor or calls _send(). Replies come back
// through a channel handler that is held outside the panel and are matched to the turn by `m_cid`.
Q_LOGGING_CATEGORY(lcAssist, "dorvo.assist")

namespace {

const QString kChannel = QStringLiteral("brisko/assist");
constexpr std::chrono::milliseconds kDimFade { 220 };
constexpr qreal kDim = 0.45;
constexpr int kContentWidth = 720;

// The handler of the host's calls outlives any one panel, so a reply that comes after the panel
// ended is still handed back ("unclaimed") instead of being lost.
struct AssistLine {
    // Owns the channel together with its handler, which captures nothing and looks the panel up on
    // each call.
    std::unique_ptr<kit::MethodChannel> channel;
    // Turns null by itself when the panel is destroyed, which is how the handler knows that nobody
    // can take a reply.
    QPointer<AssistSheet> sheet;
};

// The one shared AssistLine, created on first use and kept until the program exits.
// installChannel() fills it, and a later panel takes the place of an earlier one.
AssistLine& line()
{
    static AssistLine held;
    return held;
}

void giveBack(const QString& cid)
{
    // The cid goes in as a parameter because a coroutine copies its parameters into its own frame.
    // A capture would live in the temporary lambda, which is gone by the time the host answers.
    detach(
        [](QString cid) -> QCoro::Task<void> {
            try {
                QCoro::Task<QVariant> calling = HostChannel::call(kChannel, QStringLiteral("unclaimed"), cid);
                co_await std::move(calling);
            } catch (...) {
            }
        }(cid),
        "assist unclaimed");
}

// A channel answer: the value when the host answered with a bool, else none; a failure is the caller's.
QCoro::Task<std::optional<bool>> askBool(QString method)
{
    QCoro::Task<QVariant> calling = HostChannel::call(kChannel, method);
    const QVariant answer = co_await std::move(calling);
    // The type is checked before toBool(), since QVariant would also convert numbers and strings:
    // a 1 from the host counts as no answer here, not as true.
    if (answer.typeId() == QMetaType::Bool)
        co_return answer.toBool();
    co_return std::nullopt;
}

// The same, with a failure read as no answer.
QCoro::Task<std::optional<bool>> askBoolQuietly(QString method)
{
    try {
        QCoro::Task<std::optional<bool>> asking = askBool(method);
        co_return co_await std::move(asking);
    } catch (...) {
        co_return std::nullopt;
    }
}

// Turns a caught failure into text for the user by rethrowing it and matching its type: a
// SpeechFailure brings its own text, a PlatformError its message or, when that is empty, its code,
// and everything else falls through to the chat's wording.
QString failureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SpeechFailure& f) {
        return f.text;
    } catch (const PlatformError& e) {
        return e.message().isEmpty() ? e.code() : e.message();
    } catch (...) {
    }
    return ChatScreenState::errorText(failure);
}

// Joins two pieces with one blank and leaves out an empty one, so "buy milk" and "" give "buy
// milk" with no trailing blank.
QString joined(const QString& a, const QString& b)
{
    QStringList parts;
    for (const QString& part : { a, b })
        if (!part.isEmpty())
            parts << part;
    return parts.join(QLatin1Char(' '));
}

// A panel in a one-widget box, so that a note can be replaced by a new one.
void putNote(QWidget* box, const std::optional<QString>& text)
{
    // The text now shown is kept as a dynamic property of the box. Setting an invalid QVariant
    // removes the property, so an invalid value means that no note is shown.
    const QVariant shown = box->property("noteText");
    // rebuild() calls this on every change, so an unchanged note returns early and its widget is
    // not made anew.
    if (text ? shown == QVariant(*text) : !shown.isValid())
        return;
    box->setProperty("noteText", text ? QVariant(*text) : QVariant());
    auto* layout = static_cast<QVBoxLayout*>(box->layout());
    // takeAt() hands the layout item to the caller but leaves the widget a child of the box, so
    // the two are deleted separately. The widget goes by deleteLater(), once control is back in
    // the event loop.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget())
            old->deleteLater();
        delete item;
    }
    if (text) {
        auto* note = new Note({ .text = *text }, box);
        note->setObjectName(QStringLiteral("assistNote"));
        layout->addWidget(note);
    }
    box->setVisible(bool(text));
}

// The box starts hidden and without the property, which is the "no note" state putNote() compares
// with. Its layout must be a QVBoxLayout, because putNote() casts to that type unchecked.
QWidget* noteBox(QWidget* parent, const char* name)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    box->hide();
    return box;
}

// The review editor: borderless, 19 semibold, 1 to 8 lines high, growing with its text.
class ReviewEditor : public QPlainTextEdit {
public:
    static constexpr int kMaxLines = 8;

    explicit ReviewEditor(QWidget* parent)
        : QPlainTextEdit(parent)
    {
        setObjectName(QStringLiteral("assistEditor"));
        setFrameShape(QFrame::NoFrame);
        // Tab moves on to the next control instead of typing a tab into the message.
        setTabChangesFocus(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        viewport()->setAutoFillBackground(false);
        // The theme outlines text fields and sets their size; this one is the body's text itself.
        setStyleSheet(QStringLiteral("QPlainTextEdit, QPlainTextEdit:focus { background: transparent; border: none; "
                                     "padding: 0px; margin: 0px; font-size: 19px; font-weight: 600; }"));
        setFont(appFont(19, QFont::DemiBold));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Typing changes the number of lines through this signal; a change of width, which wraps
        // the text anew, comes through resizeEvent().
        connect(document(), &QTextDocument::contentsChanged, this, &ReviewEditor::fitHeight);
        fitHeight();
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QPlainTextEdit::resizeEvent(e);
        fitHeight();
    }

private:
    // Adds up the wrapped lines of all blocks and fixes the height to match. A block that has no
    // layout yet, or reports no lines, counts as one. Blocks of 1, 4 and 6 lines make 11, which is
    // cut to 8, and the rest scrolls inside the editor.
    void fitHeight()
    {
        int lines = 0;
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
            lines += qMax(1, b.layout() ? b.layout()->lineCount() : 1);
        lines = qBound(1, lines, kMaxLines);
        const int h = lines * fontMetrics().lineSpacing() + 2 * int(document()->documentMargin()) + 2;
        // Setting the height causes another resizeEvent(), which comes back here; the check ends
        // that loop once the height is right. The minimum is compared too, because a height that
        // matches by chance is not yet fixed.
        if (h != height() || minimumHeight() != h)
            setFixedHeight(h);
    }
};

// The panel's surface: rounded top corners, the surface colour.
class PanelSurface : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppTokens& set = tokens(this);
        const qreal r = AppRadii::sheet;
        QPainterPath path;
        const QRectF box = rect();
        // The outline runs one pixel past the bottom edge, so only the top corners are rounded and
        // no smoothed edge shows along the bottom.
        path.moveTo(box.left(), box.bottom() + 1);
        path.lineTo(box.left(), box.top() + r);
        path.quadTo(box.topLeft(), QPointF(box.left() + r, box.top()));
        path.lineTo(box.right() - r, box.top());
        path.quadTo(box.topRight(), QPointF(box.right(), box.top() + r));
        path.lineTo(box.right(), box.bottom() + 1);
        path.closeSubpath();
        p.fillPath(path, set.background);
        p.setPen(QPen(set.line, 1));
        // Half a pixel down puts the one-pixel pen on the centre of the top pixel row, so it stays
        // sharp under antialiasing. The line spans only the straight part between the two corners.
        p.drawLine(QPointF(box.left() + r, box.top() + 0.5), QPointF(box.right() - r, box.top() + 0.5));
    }
    // Clicks inside the panel never reach the backdrop.
    void mousePressEvent(QMouseEvent*) override { }
};

} // namespace

// ---- Start ----------------------------------------------------------------------------------

QCoro::Task<void> runAssist(QPointer<kit::Engine> engine)
{
    // QCoro tasks start running when they are created, so these two loads run side by side and the
    // waits below only collect them. The appearance load starts after both have finished.
    QCoro::Task<void> persona = Persona::instance().load();
    QCoro::Task<void> prefs = AppPrefs::instance().load();
    co_await std::move(persona);
    co_await std::move(prefs);
    QCoro::Task<void> appearance = AppAppearance::instance().load();
    co_await std::move(appearance);
    // The engine can go away during the loads; the QPointer is then null and no panel is built.
    if (!engine)
        co_return;
    auto* sheet = new AssistSheet;
    sheet->setObjectName(QStringLiteral("assistPanel"));
    followAppearance(sheet);
    engine->viewController()->setRootView(sheet);
}

AssistSheet::AssistSheet(QWidget* parent)
    : QWidget(parent)
    , m_closeTimer(new QTimer(this))
{
    // Lets what lies behind the window show through the partly transparent black that paintEvent()
    // draws.
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    m_closeTimer->setSingleShot(true);
    m_closeTimer->setInterval(kCloseDelay);
    // The phase is checked again when the timer fires, so a panel that has left the done phase in
    // the meantime stays open.
    connect(m_closeTimer, &QTimer::timeout, this, [this] {
        if (m_phase == _Phase::done)
            _close();
    });
    // The order matters: rebuild() writes to the widgets that buildView() creates, and the channel
    // handler is installed before _start() begins the first turn.
    buildView();
    connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this,
        [this](AppLifecycle::State state) { onLifecycle(int(state)); });
    connect(&ChatVoice::instance(), &ChatVoice::enabledChanged, this, &AssistSheet::rebuild);
    connect(&ChatVoice::instance(), &ChatVoice::speakingChanged, this, &AssistSheet::rebuild);
    installChannel();
    rebuild();
    detach(_start(), "assist start");
}

AssistSheet::~AssistSheet()
{
    // _stopMic() cancels a running recording or recogniser, so the microphone does not stay open
    // after the panel is gone.
    m_closeTimer->stop();
    _stopMic();
}

void AssistSheet::installChannel()
{
    kit::BinaryMessenger* messenger = HostChannel::messenger();
    // Without a messenger the panel still works, but no handler is installed and no reply can
    // reach it.
    if (!messenger)
        return;
    AssistLine& held = line();
    held.sheet = this;
    held.channel = std::make_unique<kit::MethodChannel>(kChannel, messenger);
    // The handler finds the panel through line() at the moment of each call, so it stays valid
    // when that panel is destroyed or replaced.
    held.channel->setMethodCallHandler([](const kit::MethodCall& call, kit::MethodResultPtr result) {
        // The host gets its acknowledgement first, for each method and whatever the panel then
        // does with the call.
        result->success();
        const QPointer<AssistSheet> sheet = line().sheet;
        if (call.method == u"reply") {
            const QVariantMap reply = call.arguments.toMap();
            if (sheet)
                sheet->_onReply(reply);
            else
                giveBack(reply.value(QStringLiteral("cid")).toString());
        } else if (call.method == u"again" && sheet) {
            // "again" starts a new turn in the panel that is already there. Hands-free is asked
            // anew, because the answer from _start() may no longer hold, and no answer means off.
            detach(
                [](QPointer<AssistSheet> sheet) -> QCoro::Task<void> {
                    QCoro::Task<std::optional<bool>> asking = askBoolQuietly(QStringLiteral("handsFree"));
                    const std::optional<bool> handsFree = co_await std::move(asking);
                    if (!sheet)
                        co_return;
                    sheet->m_handsFree = handsFree.value_or(false);
                    QCoro::Task<void> listening = sheet->_listen();
                    co_await std::move(listening);
                }(sheet),
                "assist again");
        }
    });
}

// Calls the host without waiting for it. The answer is dropped and a failure is swallowed, so this
// suits only notices whose outcome changes nothing in the panel.
void AssistSheet::callHost(const QString& method, const QVariant& arguments)
{
    detach(
        [](QString method, QVariant arguments) -> QCoro::Task<void> {
            try {
                QCoro::Task<QVariant> calling = HostChannel::call(kChannel, method, arguments);
                co_await std::move(calling);
            } catch (...) {
            }
        }(method, arguments),
        "assist host call");
}

QCoro::Task<void> AssistSheet::_start()
{
    QPointer<AssistSheet> self(this);
    // Both questions are already under way before the first wait. Each has its own try block, so a
    // failure of the first still lets the second be collected.
    QCoro::Task<std::optional<bool>> askingLocked = askBool(QStringLiteral("locked"));
    QCoro::Task<std::optional<bool>> askingHandsFree = askBool(QStringLiteral("handsFree"));
    // A failure of either keeps both defaults.
    bool failed = false;
    std::optional<bool> locked;
    std::optional<bool> handsFree;
    try {
        locked = co_await std::move(askingLocked);
    } catch (...) {
        failed = true;
    }
    try {
        handsFree = co_await std::move(askingHandsFree);
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    // If "locked" answers false but "handsFree" throws, the panel still counts as locked and not
    // hands-free. Locked is the default because it keeps the reply's text off the screen.
    m_locked = failed ? true : locked.value_or(true);
    m_handsFree = failed ? false : handsFree.value_or(false);
    rebuild();
    QCoro::Task<void> listening = _listen();
    co_await std::move(listening);
}

// ---- Listening --------------------------------------------------------------------------------

QString AssistSheet::_text() const
{
    // `m_heard` holds what is settled, including text kept from the editor, and `m_partial` the
    // recogniser's current guess. "buy milk" and "and bread" read as "buy milk and bread".
    return joined(m_heard, m_partial);
}

void AssistSheet::setLevel(double level)
{
    // An unchanged level emits nothing, so the repeated setLevel(0) from _stopMic() does not
    // restart the wave's animation.
    if (m_level == level)
        return;
    m_level = level;
    Q_EMIT levelChanged(level);
}

// True picks the on-device session, false the system recogniser. The "google" preference decides
// at once; otherwise the device is asked whether it is ready, and a failure to answer counts as
// not ready.
QCoro::Task<bool> AssistSheet::_useGiga()
{
    if (AppPrefs::instance().dictation() == QStringLiteral("google"))
        co_return false;
    try {
        QCoro::Task<bool> asking = AssistSpeech::current()->onDeviceReady();
        co_return co_await std::move(asking);
    } catch (...) {
        co_return false;
    }
}

// Starts a turn: it cancels what ran before, resets the turn's state, then opens one of the two
// speech sources. With `more`, the editor's text stays as the beginning: "call Anna" in the editor
// and a spoken "tomorrow" give "call Anna tomorrow".
QCoro::Task<void> AssistSheet::_listen(bool more)
{
    QPointer<AssistSheet> self(this);
    // The copy `gen` marks this turn. Callbacks and code after a wait compare it with the member,
    // which has moved on if anything else has started or ended since.
    const int gen = ++m_generation;
    _stopMic();
    ChatVoice::instance().stop();
    m_closeTimer->stop();
    m_sendWhenHeard = false;
    const QString kept = more ? m_editor->toPlainText().trimmed() : QString();
    m_phase = _Phase::listening;
    m_heard = kept;
    m_partial.clear();
    m_notice.reset();
    m_reply.reset();
    // With no cid set, a late reply to the previous message no longer matches and goes back to the
    // host as unclaimed.
    m_cid.reset();
    // While this is set, _sendNow() does nothing, since there is no open session yet that it could
    // finish.
    m_starting = true;
    rebuild();

    std::exception_ptr failure;
    try {
        QCoro::Task<bool> choosing = _useGiga();
        const bool giga = co_await std::move(choosing);
        if (self && giga && self->m_generation == gen) {
            // The device's session delivers finished phrases, so each one is appended to
            // `m_heard`. The system recogniser instead replaces `m_partial` with each result.
            auto onPhrase = [self, gen](QString phrase) {
                if (!self || self->m_generation != gen)
                    return;
                self->m_heard = joined(self->m_heard, phrase);
                self->rebuild();
            };
            // The end point fires while the session handles a chunk of its microphone: stopping
            // it there would release the microphone under its own signal, so the stop is queued.
            auto onEnd = [self, gen] {
                if (!self)
                    return;
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, gen] {
                        if (self && self->m_generation == gen && self->m_micSession)
                            detach(self->_finishGiga(self->m_micSession, gen), "assist recording end");
                    },
                    Qt::QueuedConnection);
            };
            QCoro::Task<std::shared_ptr<DictationSession>> starting
                = AssistSpeech::current()->startOnDevice(onPhrase, onEnd);
            std::shared_ptr<DictationSession> session = co_await std::move(starting);
            // The session may open only after the turn has been cancelled. It is not yet in
            // `m_micSession`, where _stopMic() would find it, so it has to be cancelled here or it
            // would keep recording.
            if (!self || self->m_generation != gen) {
                detach(session->cancel(), "assist recording cancel");
            } else {
                self->m_micSession = session;
                // The link is stored so that _finishGiga() and _stopMic() can cut it before they
                // set the level to 0. The raw pointer is valid in the lambda because the panel is
                // also the connection's context, and Qt drops the connection when the panel dies.
                self->m_levelLink = connect(session.get(), &DictationSession::levelChanged, self.data(),
                    [self = self.data()](double level) { self->setLevel(level); });
            }
        } else if (self && !giga) {
            QCoro::Task<void> listening = self->_listenGoogle(gen);
            co_await std::move(listening);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure && m_generation == gen)
        _end(failureText(failure));
    // _end() leaves `m_generation` as it is, so this also runs after a failure and clears
    // `m_starting`. If a newer turn has begun, the flag belongs to that turn and is left alone.
    if (m_generation == gen) {
        m_starting = false;
        rebuild();
    }
}

// Listens through the system recogniser, which is created and initialised on first need and then
// reused. If it was not ready, the flag stays false and the next turn tries again.
QCoro::Task<void> AssistSheet::_listenGoogle(int gen)
{
    QPointer<AssistSheet> self(this);
    if (!m_recogniserReady) {
        if (!m_system)
            m_system = AssistSpeech::current()->systemRecognizer();
        QCoro::Task<bool> preparing = m_system->initialize(
            [self](QString error) {
                if (self)
                    self->onSystemError(error);
            },
            [self](QString status) {
                if (self)
                    self->onSystemStatus(status);
            });
        const bool ready = co_await std::move(preparing);
        if (!self)
            co_return;
        m_recogniserReady = ready;
    }
    if (m_generation != gen)
        co_return;
    if (!m_recogniserReady) {
        _end(t()->chatSpeechUnavailable());
        co_return;
    }
    // The error and status callbacks were given once, at initialisation, and carry no turn of
    // their own. This records which turn the recogniser now works for, so that reports for an
    // older one can be dropped.
    m_systemGeneration = gen;
    SystemListenOptions options;
    options.localeId = SystemListenOptions::localeFor(Persona::instance().lang());
    QCoro::Task<void> listening = m_system->listen(
        options,
        [self, gen](QString words) {
            if (!self || self->m_generation != gen)
                return;
            // An empty result is skipped, so it cannot wipe out words that are already on the
            // screen.
            words = words.trimmed();
            if (!words.isEmpty()) {
                self->m_partial = words;
                self->rebuild();
            }
        },
        [self, gen](double value) {
            // Maps the recogniser's level from -2..10 to 0..1 and clamps the rest: -2 gives 0, 4
            // gives 0.5, 10 and above give 1.
            if (self && self->m_generation == gen)
                self->setLevel(std::clamp((value + 2) / 12, 0.0, 1.0));
        });
    co_await std::move(listening);
}

void AssistSheet::onSystemError(const QString& error)
{
    // Drops reports from a turn that has been replaced, and those that come after the phase has
    // already moved on.
    if (m_systemGeneration != m_generation || m_phase != _Phase::listening)
        return;
    // Silence is no fault, and words already heard are worth more than an error: in both cases the
    // turn ends as if speech had finished. With "call Anna" on the screen, a network error leads
    // on to _heard() with that text.
    if (error == u"error_no_match" || error == u"error_speech_timeout" || !_text().isEmpty()) {
        _heard(m_generation);
        return;
    }
    _stopMic();
    _end(t()->chatSpeechUnavailable() + QStringLiteral(" (") + error + QLatin1Char(')'));
}

void AssistSheet::onSystemStatus(const QString& status)
{
    // An error and "done" may both arrive for one turn. The first to reach _heard() moves the
    // phase away from listening, so the second is ignored.
    if (status == u"done" && m_systemGeneration == m_generation && m_phase == _Phase::listening)
        _heard(m_generation);
}

// Ends an on-device recording and passes on what was heard; `send` skips the review. The session
// is a parameter by value, so it stays alive through the wait although the member is cleared.
QCoro::Task<void> AssistSheet::_finishGiga(std::shared_ptr<DictationSession> session, int gen, bool send)
{
    // The end point and a tap on the send button can both ask for the end. The first clears
    // `m_micSession`, so the second finds no match and returns.
    if (!session || session != m_micSession)
        co_return;
    QPointer<AssistSheet> self(this);
    // Cleared before stop(), so that a _stopMic() in the meantime does not cancel a session that
    // is already finishing.
    m_micSession.reset();
    disconnect(m_levelLink);
    setLevel(0);
    m_phase = _Phase::recognizing;
    rebuild();
    std::exception_ptr failure;
    try {
        // `m_generation` is unchanged during this wait, so phrases that the session still delivers
        // while it stops are added to `m_heard`.
        QCoro::Task<void> stopping = session->stop();
        co_await std::move(stopping);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_generation != gen)
        co_return;
    if (failure) {
        _end(t()->chatRecognitionError(failureText(failure)));
        co_return;
    }
    _heard(gen, send);
}

// The common end of listening for both speech sources. It sends the text, opens it for review, or
// ends a hands-free turn in which nothing was said.
void AssistSheet::_heard(int gen, bool send)
{
    // Only the listening and recognizing phases get through, so a second end report for the same
    // turn can neither send twice nor overwrite text being edited.
    if (gen != m_generation || m_phase == _Phase::review || m_phase == _Phase::thinking || m_phase == _Phase::done)
        return;
    _stopMic();
    // Three things skip the review: the caller's `send`, a tap on send while the recogniser was
    // still running, and hands-free mode. An empty text is never sent; without hands-free it opens
    // the empty editor with a hint.
    const bool now = send || m_sendWhenHeard || m_handsFree;
    m_sendWhenHeard = false;
    const QString text = _text().trimmed();
    // Hands-free has nobody at the editor, so silence ends the turn with a notice instead of
    // opening the review.
    if (text.isEmpty() && m_handsFree) {
        _end(t()->assistNotHeard(Persona::instance().g()));
        return;
    }
    if (!text.isEmpty() && now) {
        detach(_send(text), "assist send");
        return;
    }
    // While the flag is set, the textChanged handler ignores the change, so filling the editor
    // from code is not taken for the user's typing.
    m_settingEditor = true;
    m_editor->setPlainText(text);
    m_editor->moveCursor(QTextCursor::End);
    m_settingEditor = false;
    m_phase = _Phase::review;
    // The whole text is settled now, so it moves into `m_heard` and the partial is emptied;
    // otherwise _text() would show the last words twice.
    m_heard = text;
    m_partial.clear();
    m_notice = text.isEmpty() ? std::optional<QString>(t()->assistNotHeard(Persona::instance().g())) : std::nullopt;
    rebuild();
    m_editor->setFocus(Qt::OtherFocusReason);
}

// The send button during listening. An on-device session is finished and sent directly; the system
// recogniser is told to stop, and its "done" report then leads to _heard().
QCoro::Task<void> AssistSheet::_sendNow()
{
    if (m_starting)
        co_return;
    if (m_micSession) {
        QCoro::Task<void> finishing = _finishGiga(m_micSession, m_generation, true);
        co_await std::move(finishing);
        co_return;
    }
    QPointer<AssistSheet> self(this);
    // Set before stop(), because the "done" report may arrive during the wait and _heard() reads
    // the flag then.
    m_sendWhenHeard = true;
    if (m_system && m_system->isListening()) {
        QCoro::Task<void> stopping = m_system->stop();
        co_await std::move(stopping);
        if (!self)
            co_return;
    }
    // Covers a recogniser that has stopped without a report having moved the phase on. If it is
    // still listening, its later report ends the turn instead.
    if (m_phase == _Phase::listening && !(m_system && m_system->isListening()))
        _heard(m_generation);
}

void AssistSheet::_stopMic()
{
    // Moving the pointer out empties the member before cancel() runs. Both sources are cancelled
    // rather than stopped, as their remaining result is not wanted, and the calls are detached so
    // that this also works from the destructor.
    if (std::shared_ptr<DictationSession> session = std::move(m_micSession)) {
        m_micSession.reset();
        disconnect(m_levelLink);
        detach(session->cancel(), "assist recording cancel");
    }
    if (m_system && m_system->isListening())
        detach(m_system->cancel(), "assist recogniser cancel");
    setLevel(0);
}

// ---- Sending and the reply --------------------------------------------------------------------

QCoro::Task<void> AssistSheet::_send(QString text)
{
    text = text.trimmed();
    // The phase turns to thinking below before the first wait, so a second tap ends here and the
    // message goes out once.
    if (text.isEmpty() || m_phase == _Phase::thinking || m_phase == _Phase::done)
        co_return;
    QPointer<AssistSheet> self(this);
    ++m_generation;
    _stopMic();
    const Queued entry(text);
    m_phase = _Phase::thinking;
    m_heard = text;
    m_partial.clear();
    m_notice.reset();
    // Set before the host hears of the message, so that even a very quick reply finds its cid in
    // place.
    m_cid = entry.cid;
    rebuild();

    bool kept = false;
    std::exception_ptr failure;
    try {
        // The outbox comes first: if the host call then fails, the message is already kept. `kept`
        // tells the two failures apart for the text shown below.
        QCoro::Task<void> adding = Outbox::add(entry);
        co_await std::move(adding);
        kept = true;
        QCoro::Task<QVariant> sending = HostChannel::call(kChannel, QStringLiteral("send"),
            QVariantMap { { QStringLiteral("text"), text }, { QStringLiteral("cid"), entry.cid } });
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Once the outbox holds the message, the chat delivers it under the same cid: a failure
        // text would invite the user to send it a second time.
        if (self)
            _end(kept ? t()->assistQueued() : failureText(failure));
        co_return;
    }

    QCoro::Task<std::optional<bool>> askingLocked = askBoolQuietly(QStringLiteral("locked"));
    // No answer counts as locked here and, further down, as offline, so the panel promises no more
    // than the host has confirmed.
    const bool locked = (co_await std::move(askingLocked)).value_or(true);
    if (!self)
        co_return;
    m_locked = locked;
    rebuild();
    QCoro::Task<std::optional<bool>> askingOnline = askBoolQuietly(QStringLiteral("online"));
    const bool online = (co_await std::move(askingOnline)).value_or(false);
    // The reply may have come during the waits and set the phase to done, or a new turn may have
    // cleared the cid. In either case the notices below would overwrite something newer.
    if (!self || m_cid != entry.cid || m_phase == _Phase::done)
        co_return;
    // Offline, the message waits in the queue and the panel closes after a delay. Online and
    // unlocked, nothing happens here: the panel stays in the thinking phase until _onReply().
    if (!online) {
        _end(t()->assistQueued());
        _closeSoon();
    } else if (locked) {
        _end(t()->assistSentLocked());
        if (ChatVoice::instance().enabled()) {
            m_phase = _Phase::thinking; // the notice stays while the reply is awaited to be spoken
            rebuild();
        } else {
            _closeSoon();
        }
    }
}

void AssistSheet::_onReply(const QVariantMap& reply)
{
    const QString cid = reply.value(QStringLiteral("cid")).toString();
    // A reply to another message, or one that comes when no message is pending, goes back to the
    // host so that it is not lost.
    if (!m_cid || cid != *m_cid) {
        giveBack(cid);
        return;
    }
    const QVariant value = reply.value(QStringLiteral("text"));
    const QString text = value.isNull() ? QString() : value.toString();
    const QVariant locked = reply.value(QStringLiteral("locked"));
    m_locked = locked.typeId() == QMetaType::Bool && locked.toBool();
    // A close may already be counting down after a "queued" or "sent" notice; without this stop
    // the panel could vanish just as the reply appears.
    m_closeTimer->stop();
    m_phase = _Phase::done;
    // On a locked device the screen says only that a reply has come; its text is not stored in
    // `m_reply`, so rebuild() has nothing to show.
    if (m_locked) {
        m_notice = t()->assistRepliedLocked(Persona::instance().g());
        m_reply.reset();
    } else {
        m_reply = text;
        m_notice.reset();
    }
    rebuild();
    // ChatVoice gets the text in both cases: locking hides the reply on the screen, not from the
    // voice.
    detach(ChatVoice::instance().speak(text), "assist reply aloud");
}

// ---- Ending -----------------------------------------------------------------------------------

void AssistSheet::_end(const QString& text)
{
    // Ends the turn with a notice but leaves `m_cid` and `m_generation` alone, so a reply to the
    // same message can still arrive and replace the notice.
    m_phase = _Phase::done;
    m_notice = text;
    rebuild();
}

void AssistSheet::_closeSoon()
{
    // Starting a running timer begins the delay again, so repeated calls push the close back and
    // do not add up.
    m_closeTimer->start(kCloseDelay);
}

void AssistSheet::_close()
{
    // Raised first, so that steps still waiting give up. The panel does not delete itself here: it
    // only asks the host to close it.
    ++m_generation;
    _stopMic();
    ChatVoice::instance().stop();
    callHost(QStringLiteral("close"));
}

void AssistSheet::_openChat()
{
    ++m_generation;
    _stopMic();
    ChatVoice::instance().stop();
    callHost(QStringLiteral("openChat"));
}

void AssistSheet::onLifecycle(int state)
{
    const auto now = AppLifecycle::State(state);
    // Only paused and hidden end the current work, so the microphone and the voice stop when the
    // app is out of sight; the other states are ignored.
    if (now != AppLifecycle::State::paused && now != AppLifecycle::State::hidden)
        return;
    ++m_generation;
    _stopMic();
    ChatVoice::instance().stop();
}

void AssistSheet::_primary()
{
    // One button serves all phases: it sends while listening or in review and starts a new turn
    // when done. rebuild() disables it in the two busy phases, and the empty cases keep to the
    // same rule.
    switch (m_phase) {
    case _Phase::listening:
        detach(_sendNow(), "assist send now");
        break;
    case _Phase::review:
        detach(_send(m_editor->toPlainText()), "assist send");
        break;
    case _Phase::done:
        detach(_listen(), "assist listen");
        break;
    case _Phase::recognizing:
    case _Phase::thinking:
        break;
    }
}

void AssistSheet::_back()
{
    _close();
}

void AssistSheet::_backdrop()
{
    // A stray tap beside the panel must not throw away text that is being edited. In review only
    // cancel, the close button and the back or Esc key close it.
    if (m_phase != _Phase::review)
        _close();
}

// ---- The view ---------------------------------------------------------------------------------

void AssistSheet::buildView()
{
    m_fade = new QVariantAnimation(this);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(kDim);
    m_fade->setDuration(int(AppMotion::duration(this, kDimFade).count()));
    // The animation only moves `m_dim` from 0 to kDim; paintEvent() turns it into the backdrop's
    // opacity.
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_dim = value.toDouble();
        update();
    });
    m_fade->start();

    m_panel = new PanelSurface(this);
    m_panel->setObjectName(QStringLiteral("assistSurface"));
    auto* outer = new QHBoxLayout(m_panel);
    outer->setContentsMargins(AppSpace::gutter, AppSpace::lg, AppSpace::gutter, AppSpace::lg);
    auto* content = new QWidget(m_panel);
    // In a wider window the column stays at this width, and the layout centres it within the
    // panel.
    content->setMaximumWidth(kContentWidth);
    outer->addWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::md);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(AppSpace::md);
    header->addWidget(new BrandAvatar({ .size = 34 }, content));
    m_name = new StyledText(QString(), textStyle(16, QFont::DemiBold, 22), content);
    m_name->setObjectName(QStringLiteral("assistName"));
    m_name->setMaxLines(1);
    m_name->setWrap(false);
    header->addWidget(m_name, 1);
    m_voice = new RoundButton({ .icon = KevaGlyph::sound,
                                  .onTap =
                                      [] {
                                          ChatVoice& voice = ChatVoice::instance();
                                          // While a reply is being read, a tap only silences it
                                          // and leaves the setting alone; the next tap switches
                                          // reading aloud on or off.
                                          if (voice.speaking())
                                              voice.stop();
                                          else
                                              detach(voice.setEnabled(!voice.enabled()), "assist read aloud switch");
                                      } },
        content);
    m_voice->setObjectName(QStringLiteral("assistReadAloud"));
    header->addWidget(m_voice);
    auto* close = new RoundButton({ .icon = KevaGlyph::close, .onTap = [this] { _close(); } }, content);
    close->setObjectName(QStringLiteral("assistClose"));
    header->addWidget(close);
    column->addLayout(header);

    m_reviewNote = noteBox(content, "assistReviewNote");
    column->addWidget(m_reviewNote);

    // Body.
    m_scroll = new QScrollArea(content);
    m_scroll->setObjectName(QStringLiteral("assistBody"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(AppSpace::md);
    m_said = new StyledText(QString(), textStyle(21, QFont::DemiBold, 28), body);
    m_said->setObjectName(QStringLiteral("assistSaid"));
    bodyColumn->addWidget(m_said);
    m_replyView = new ChatMarkdown({ .text = QString() }, body);
    m_replyView->setObjectName(QStringLiteral("assistReply"));
    bodyColumn->addWidget(m_replyView);
    m_noticeBox = noteBox(body, "assistNotice");
    bodyColumn->addWidget(m_noticeBox);
    bodyColumn->addStretch(1);
    m_scroll->setWidget(body);
    // The reply's blocks appear a moment after its text is set; the panel grows when they do.
    body->installEventFilter(this);
    // While listening, the body scrolls to its end whenever it grows, so the newest words stay in
    // view. In other phases the user's own position is kept.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (m_phase == _Phase::listening)
            m_scroll->verticalScrollBar()->setValue(max);
    });
    column->addWidget(m_scroll, 1);

    m_editor = new ReviewEditor(content);
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (m_settingEditor)
            return;
        // The first words typed over an empty turn take the hint away.
        if (m_phase == _Phase::review && m_notice && !m_editor->toPlainText().trimmed().isEmpty()) {
            m_notice.reset();
            rebuild();
        }
    });
    column->addWidget(m_editor);

    // Footer.
    auto* footer = new QHBoxLayout;
    footer->setSpacing(AppSpace::md);
    m_wave = new _Wave(content);
    m_wave->setObjectName(QStringLiteral("assistWave"));
    connect(this, &AssistSheet::levelChanged, m_wave, &_Wave::setLevel);
    footer->addWidget(m_wave);
    m_spinner = new Spinner({ .size = 18, .color = &AppTokens::muted }, content);
    footer->addWidget(m_spinner);
    m_status = new StyledText(QString(), textStyle(14, QFont::Normal, 20), content);
    m_status->setObjectName(QStringLiteral("assistStatus"));
    m_status->setColor(&AppTokens::muted);
    m_status->setMaxLines(2);
    footer->addWidget(m_status, 1, Qt::AlignVCenter);
    footer->addStretch(1);
    m_cancel = new TextLink({ .label = QString(), .onTap = [this] { _close(); }, .color = &AppTokens::muted }, content);
    m_cancel->setObjectName(QStringLiteral("assistCancel"));
    footer->addWidget(m_cancel);
    m_more = new RoundButton(
        { .icon = KevaGlyph::mic, .onTap = [this] { detach(_listen(true), "assist keep talking"); }, .size = 48 },
        content);
    m_more->setObjectName(QStringLiteral("assistMore"));
    footer->addWidget(m_more);
    m_toChat
        = new TextLink({ .label = QString(), .onTap = [this] { _openChat(); }, .color = &AppTokens::muted }, content);
    m_toChat->setObjectName(QStringLiteral("assistToChat"));
    footer->addWidget(m_toChat);
    m_primary = new RoundButton(
        { .icon = KevaGlyph::send, .onTap = [this] { _primary(); }, .filled = true, .size = 48, .iconSize = 22 },
        content);
    m_primary->setObjectName(QStringLiteral("assistPrimary"));
    footer->addWidget(m_primary);
    column->addLayout(footer);
}

// Writes the whole state into the widgets and can be called at any time and any number of times.
// Code that changes a member shown here calls it afterwards; it decides nothing about the turn
// itself.
void AssistSheet::rebuild()
{
    const bool awake = m_phase != _Phase::done;
    // The host is told only when the value changes, not on each redraw. The screen is kept on in
    // every phase but done.
    if (m_keepScreenOnSent != awake) {
        m_keepScreenOnSent = awake;
        callHost(QStringLiteral("keepScreenOn"), awake);
    }
    const auto texts = t();
    const bool listening = m_phase == _Phase::listening;
    const bool review = m_phase == _Phase::review;
    const bool busy = m_phase == _Phase::recognizing || m_phase == _Phase::thinking;

    m_name->setText(Persona::instance().nameIn(QStringLiteral("nom")));
    ChatVoice& voice = ChatVoice::instance();
    // A locked panel hides the switch, so reading aloud cannot be changed from there.
    m_voice->setVisible(!m_locked);
    m_voice->setIcon(voice.speaking() ? KevaGlyph::stop
            : voice.enabled()         ? KevaGlyph::sound
                                      : KevaGlyph::mute,
        voice.enabled() ? ColorRef(&AppTokens::ink) : ColorRef(&AppTokens::muted));
    const QString tip = voice.enabled() ? texts->chatVoiceOff() : texts->chatVoiceOn();
    m_voice->setToolTip(tip);
    m_voice->setAccessibleName(tip);

    // The body is hidden in review, so the notice then shows above the editor, and in the body
    // otherwise. One of the two boxes always gets none, so the notice never shows twice.
    putNote(m_reviewNote, review ? m_notice : std::nullopt);

    m_scroll->setVisible(!review);
    const QString said = _text();
    m_said->setText(listening && said.isEmpty() ? texts->assistSpeak() : said);
    // The user's words are in full colour while they are the main thing on the panel; once a reply
    // stands below them they fade, as the hint to speak does.
    m_said->setColor(!said.isEmpty() && !m_reply ? ColorRef(&AppTokens::ink) : ColorRef(&AppTokens::muted));
    m_replyView->setVisible(bool(m_reply));
    // Setting the text makes the Markdown view build its blocks again, so an unchanged reply is
    // left as it is.
    if (m_reply && m_replyView->text() != *m_reply)
        m_replyView->setText(*m_reply);
    putNote(m_noticeBox, review ? std::nullopt : m_notice);
    m_editor->setVisible(review);
    m_editor->setPlaceholderText(texts->assistEditHint());

    m_wave->setVisible(listening);
    m_spinner->setVisible(busy);
    QString status;
    if (listening)
        status = texts->assistListening();
    else if (m_phase == _Phase::recognizing)
        status = texts->chatRecognizing();
    else if (m_phase == _Phase::thinking)
        status = m_notice ? QString() : texts->assistThinking();
    m_status->setText(status);
    m_status->setVisible(!status.isEmpty());
    m_cancel->labelText()->setText(texts->assistCancel());
    m_cancel->setVisible(review);
    m_more->setVisible(review);
    m_more->setToolTip(texts->assistMore());
    m_more->setAccessibleName(texts->assistMore());
    m_toChat->labelText()->setText(texts->assistToChat());
    m_toChat->setVisible(!review);
    m_primary->setIcon(listening || review ? KevaGlyph::send : KevaGlyph::mic, {});
    m_primary->setEnabled(!busy);
    m_primary->setAccessibleName(listening || review ? texts->chatSend() : texts->assistMore());
    m_primary->setToolTip(m_primary->accessibleName());
    // Comes last, because the panel's height depends on which widgets were shown or hidden above.
    placePanel();
    Q_EMIT changed();
}

// Sizes the panel to its content, anchors it at the bottom edge and limits it to three quarters of
// the window. In a window 800 high the limit is 600: with 180 for header and footer and a body of
// 100 the panel is 280 high and starts at 520.
void AssistSheet::placePanel()
{
    // A resize can arrive before buildView() has made the panel.
    if (!m_panel)
        return;
    const int maxHeight = height() * 3 / 4;
    // The body is as tall as what it shows, as far as three quarters of the window allow; past that
    // it scrolls.
    int bodyHeight = 0;
    // Asks whether the body would be visible within this widget; isVisible() would be false for as
    // long as the window itself is not shown.
    if (m_scroll->isVisibleTo(this)) {
        const int contentWidth = std::min(kContentWidth, width() - 2 * AppSpace::gutter);
        QLayout* body = m_scroll->widget()->layout();
        bodyHeight
            = body->hasHeightForWidth() ? body->totalHeightForWidth(contentWidth) : body->totalSizeHint().height();
    }
    // With the body at height zero, the column's size hint measures everything else. The layouts
    // cache their hints, so both are invalidated before they are asked.
    m_scroll->setFixedHeight(0);
    QLayout* outer = m_panel->layout();
    QLayout* column = m_scroll->parentWidget()->layout();
    column->invalidate();
    outer->invalidate();
    const QMargins margins = outer->contentsMargins();
    const int others = column->totalSizeHint().height() + margins.top() + margins.bottom();
    // The body gets what it needs or what is left, but never less than zero: a body of 500 beside
    // 180 of other content under a limit of 600 is cut to 420 and scrolls.
    m_scroll->setFixedHeight(std::max(0, std::min(bodyHeight, maxHeight - others)));
    const int wanted = std::min(maxHeight, others + m_scroll->height());
    m_panel->setGeometry(0, height() - wanted, width(), wanted);
}

bool AssistSheet::eventFilter(QObject* watched, QEvent* e)
{
    // The filter runs before the body has handled the request itself, so measuring is put off to
    // the event loop. The flag folds a burst of requests into one placement.
    if (e->type() == QEvent::LayoutRequest && watched == m_scroll->widget() && !m_placeQueued) {
        m_placeQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_placeQueued = false;
                placePanel();
            },
            Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, e);
}

void AssistSheet::resizeEvent(QResizeEvent*)
{
    placePanel();
}

void AssistSheet::showEvent(QShowEvent*)
{
    // Esc reaches the panel before the user has touched anything.
    if (!window()->focusWidget())
        setFocus(Qt::OtherFocusReason);
}

void AssistSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // At the end of the fade the alpha is int(255 * 0.45) = 114, so what lies behind still shows.
    p.fillRect(rect(), QColor(0, 0, 0, int(255 * m_dim)));
}

void AssistSheet::mousePressEvent(QMouseEvent*)
{
    _backdrop();
}

void AssistSheet::keyPressEvent(QKeyEvent* e)
{
    // Both keys are used up here, so they do not travel on to a parent; other keys take the usual
    // path.
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Back) {
        _back();
        return;
    }
    QWidget::keyPressEvent(e);
}

// ---- Wave -------------------------------------------------------------------------------------

_Wave::_Wave(QWidget* parent)
    : QWidget(parent)
    , m_anim(new QVariantAnimation(this))
{
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    m_anim->setDuration(int(kEase.count()));
    // Each step moves the bars from where they stood when the level last changed towards the
    // heights for `m_level`. The bars count from 0 here and from 1 in barHeight().
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        for (int i = 0; i < 5; ++i)
            m_shown[i] = m_from[i] + (barHeight(m_level, i + 1) - m_from[i]) * t;
        update();
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

qreal _Wave::barHeight(double level, int i)
{
    // The sine gives each bar its own share, between half and all of the 20 pixels, on top of a
    // base of 6. At level 0 all bars are 6 high; at level 1 the first is about 25.6 and the fifth
    // about 18.2, so none passes 26 of the 28 available.
    return level * 20 * (std::abs(std::sin(1.3 * i)) * 0.5 + 0.5) + 6;
}

QSize _Wave::sizeHint() const
{
    return { 5 * 7, 28 };
}

void _Wave::setLevel(double level)
{
    if (level == m_level)
        return;
    m_level = level;
    // The new movement starts from the heights on the screen, not from the old target, so a level
    // that changes halfway through does not make the bars jump.
    for (int i = 0; i < 5; ++i)
        m_from[i] = m_shown[i];
    m_anim->stop();
    m_anim->start();
}

void _Wave::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tokens(this).ink);
    for (int i = 0; i < 5; ++i) {
        const qreal h = m_shown[i];
        // Each bar is 4 wide in a slot of 7, with 1.5 free on either side: the first covers 1.5 to
        // 5.5, the fifth 29.5 to 33.5 of 35. It grows from the middle, so a bar of 6 in a height
        // of 28 starts at 11.
        const QRectF bar(1.5 + i * 7, (height() - h) / 2, 4, h);
        p.drawRoundedRect(bar, 2, 2);
    }
}
