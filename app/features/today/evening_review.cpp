/*
 * Closes a day in a bottom sheet: rows of a JSON view that are still open can each be given a
 * choice, a short moment can be typed or dictated, and one request sends it all. Choices are
 * staged in m_choices and reach the server only through _save; _edit instead hands a row to an
 * outside editor and then reloads the view with _refresh. Handlers change the state first and then
 * call render, which rebuilds the rows from m_view, m_choices and m_results. Network, dictation
 * and editor steps are coroutines, so they hold the sheet in a QPointer and test it after an await
 * before touching members. showEvening opens the sheet and reports whether it ended with a save.
 */
#include "features/today/evening_review.h"

#include "api.h"
#include "appearance.h"
#include "base/async.h"
#include "base/json.h"
#include "calendar.h"
#include "date_format.h"
#include "features/today/aligned_task_row.h"
#include "format.h"
#include "l10n/l10n.h"
#include "stt.h"
#include "stt_session.h"
#include "ui/capped_field.h"
#include "ui/controls.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {

// With kPad on both sides a full-width sheet leaves 444 - 2 * 20 = 404 pixels for its content.
// growNotice and panelRect repeat that subtraction, so the margins of the panel's layout must stay
// equal to kPad.
constexpr int kSheetWidth = 444;
constexpr int kPad = 20;
constexpr int kMomentMax = 200;
constexpr std::chrono::milliseconds kNoticeMotion(130);

// A recording of the on-device engine as the moment field drives it.
class OnDeviceMoment : public MomentDictation::Session {
public:
    explicit OnDeviceMoment(std::shared_ptr<DictationSession> session)
        : m_session(std::move(session))
    {
    }
    QCoro::Task<void> stop() override { return m_session->stop(); }
    QCoro::Task<void> cancel() override { return m_session->cancel(); }

private:
    // Shared ownership keeps the engine's session alive for as long as the sheet, or a stop or
    // cancel still running, holds this wrapper.
    std::shared_ptr<DictationSession> m_session;
};

// The moment is dictated with the on-device model of the persona's language, when it is there.
MomentDictation onDeviceDictation()
{
    // Both callbacks are set, which the sheet's constructor requires before it asks for readiness
    // and shows the microphone.
    return {
        .isReady = [] { return RodaDoz::instance().isReady(); },
        .start = [](std::function<void(QString)> onPhrase, std::chrono::milliseconds endAfter,
                     std::function<void()> onEnd) -> QCoro::Task<std::shared_ptr<MomentDictation::Session>> {
            QCoro::Task<std::shared_ptr<DictationSession>> starting
                = RodaDoz::instance().start(std::move(onPhrase), endAfter, std::move(onEnd));
            // A failed start leaves this coroutine as an exception; _mic catches it and shows it
            // as a notice.
            std::shared_ptr<DictationSession> session = co_await std::move(starting);
            co_return std::make_shared<OnDeviceMoment>(std::move(session));
        },
    };
}

MomentDictation& dictationSlot()
{
    // One slot serves all sheets. The constructor reads it to decide on the microphone button, and
    // _mic reads it again at each start, so a replacement also reaches a sheet that is already
    // open.
    static MomentDictation dictation = onDeviceDictation();
    return dictation;
}

EveningEditors& editorSlot()
{
    // Starts out with no editors set; _row tests the matching one and offers no edit action while
    // it is missing.
    static EveningEditors editors;
    return editors;
}

// Stretches or shortens only the time a notice stays: with 0.01 a notice of 4000 ms closes after
// 40 ms. The motion of the bar keeps its own duration.
qreal g_timeScale = 1;

// The review's "not saved" words are the progress screen's, the same in every language.
QString notSaved(const QString& reason)
{
    return t()->progressNotSaved(reason);
}

// What a notice says about a failure: the server's or the engine's own words when there are any.
QString errorText(const std::exception_ptr& failure)
{
    // The pointer must not be null, because rethrowing a null exception_ptr is undefined; _mic
    // calls this only after a catch has filled it. The more specific ApiError is tried before
    // std::exception, and whatever matches neither falls through to the general text below.
    try {
        std::rethrow_exception(failure);
    } catch (const ApiError& error) {
        return error.message;
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
    }
    return failureText(failure);
}

// These two words and "tomorrow", "week" and "later" are the values a staged choice can take here.
// "done" and "cancel" only select a list in _body, while the other three are sent as they stand.
const QString kDone = QStringLiteral("done");
const QString kCancel = QStringLiteral("cancel");

bool isTaskRow(const QJsonObject& row)
{
    // The presence of "ref" alone decides, even when the row also has an "id"; _rowId follows the
    // same precedence, so kind and identity always agree.
    return row.contains(u"ref");
}

QString titleOf(const QJsonObject& row)
{
    // A "title" wins over "text" as soon as the key exists, even if its value is empty.
    return row.contains(u"title") ? str(row.value(u"title")) : str(row.value(u"text"));
}

bool hasItemKey(const QJsonObject& row)
{
    // A missing, null or empty key counts as none, and the row then gets no cancel button and, for
    // a task, no edit action.
    return !str(row.value(u"item_key")).isEmpty();
}

// One JSON value as compact text.
QByteArray encode(const QJsonValue& value)
{
    // QJsonDocument takes only an array or an object at the top, so the value is wrapped in an
    // array and the two brackets are cut off again: ["a"] becomes "a" with its quotes and escapes
    // intact.
    const QByteArray list = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return list.mid(1, list.size() - 2);
}

// An object whose keys keep the order given (QJsonObject sorts them).
QByteArray orderedObject(const QList<std::pair<QString, QByteArray>>& fields)
{
    // The values must already be encoded JSON, since only the keys are escaped here. Two fields
    // day and done give {"day":...,"done":...} in exactly that order.
    QByteArray out("{");
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i)
            out += ',';
        out += encode(fields[i].first) + ':' + fields[i].second;
    }
    return out + '}';
}

QByteArray orderedArray(const QList<QByteArray>& items)
{
    // An empty list gives [], so the lists in the request are present even when nothing was chosen
    // for them.
    return '[' + items.join(',') + ']';
}

// A row as the save request names it: a task by its ref and text, a plan entry by its id and title,
// each with its version key when it has one.
QList<std::pair<QString, QByteArray>> reference(const QJsonObject& row, const QString& id)
{
    // Returned as a field list instead of finished bytes so that _body can still append "to" for a
    // moved task. The original JSON value is encoded when the row has the field, and titleOf fills
    // in only when it is absent.
    QList<std::pair<QString, QByteArray>> fields;
    if (isTaskRow(row)) {
        fields << std::pair { QStringLiteral("ref"), encode(id) };
        fields << std::pair { QStringLiteral("text"),
            encode(row.contains(u"text") ? row.value(u"text") : QJsonValue(titleOf(row))) };
    } else {
        fields << std::pair { QStringLiteral("id"), encode(id) };
        fields << std::pair { QStringLiteral("title"),
            encode(row.contains(u"title") ? row.value(u"title") : QJsonValue(titleOf(row))) };
    }
    // A null key is left out rather than sent as null.
    if (row.contains(u"item_key") && !row.value(u"item_key").isNull())
        fields << std::pair { QStringLiteral("item_key"), encode(row.value(u"item_key")) };
    return fields;
}

QString plainLabel(QDialogButtonBox::StandardButton which)
{
    // A throwaway button box supplies Qt's own translated wording for the button. The ampersand
    // marking the shortcut is removed, so "&Close" becomes "Close" and can serve as a tooltip or
    // accessible name.
    QDialogButtonBox box(which);
    QString text = box.button(which) ? box.button(which)->text() : QString();
    return text.remove(QLatin1Char('&'));
}

QPushButton* textButton(const QString& label, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(label, parent);
    button->setObjectName(name);
    button->setProperty("variant", QStringLiteral("text"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QToolButton* glyphButton(KevaGlyph glyph, const QString& tip, ColorRef color, int size, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(40, 40);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(tip);
    // The button carries no text, so the tip doubles as the name a screen reader speaks.
    button->setAccessibleName(tip);
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new KevaIcon({ .glyph = glyph, .color = color, .size = size }, button);
    // render looks the icon up by this name to switch the microphone between its idle and
    // recording looks.
    icon->setObjectName(QStringLiteral("glyph"));
    layout->addWidget(icon, 0, Qt::AlignCenter);
    return button;
}

// The view moved in by `left`, under the row's text rather than its mark.
QWidget* indented(QWidget* view, int left, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(left, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(view, 1);
    return box;
}

// The notice box: the inverse colour with rounded corners.
class NoticeBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The colour is read at each paint, so a repaint after a theme change picks up the new
        // one.
        p.setBrush(tokens(this).inverse);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

} // namespace

void _EveningSheet::setDictation(MomentDictation dictation)
{
    // The given dictation is taken if at least one callback is set; passing an empty one restores
    // the on-device engine. The constructor still wants both callbacks before it shows the
    // microphone.
    dictationSlot() = dictation.isReady || dictation.start ? std::move(dictation) : onDeviceDictation();
}

void _EveningSheet::setEditors(EveningEditors editors)
{
    editorSlot() = std::move(editors);
}

void _EveningSheet::setTimeScale(qreal scale)
{
    // Takes effect the next time a notice is scheduled; a timer already running keeps its length.
    g_timeScale = scale;
}

_EveningSheet::_EveningSheet(QWidget* window, QJsonObject evening)
    : ModalOverlay(window, AppRadii::sheet, 0)
    , m_view(std::move(evening))
    , m_noticeTimer(new QTimer(this))
    , m_noticeGrow(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("eveningSheet"));
    // The state is set before any widget exists because the field below is filled from it. A day
    // that already has a moment opens with the field showing, otherwise only the toggle button
    // appears.
    m_moment = originalMoment();
    m_momentShown = !m_moment.isEmpty();
    m_noticeTimer->setSingleShot(true);
    connect(m_noticeTimer, &QTimer::timeout, this, [this] { _clearNotice(); });

    auto* column = new QVBoxLayout(panel());
    column->setContentsMargins(kPad, kPad, kPad, kPad);
    column->setSpacing(AppSpace::md);

    auto* header = new QHBoxLayout;
    header->setSpacing(AppSpace::sm);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(AppSpace::xxs);
    m_title = new StyledText(QString(), textStyle(20, QFont::DemiBold, 26), panel());
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setHeading(true);
    m_title->setWrap(true);
    titles->addWidget(m_title);
    m_dayText = new StyledText(QString(), textStyle(13, QFont::Normal, 18), panel());
    m_dayText->setObjectName(QStringLiteral("day"));
    m_dayText->setColor(&AppTokens::muted);
    const QDate day = QDate::fromString(str(m_view.value(u"day")), Qt::ISODate);
    // A missing or unreadable day leaves nothing worth showing, so the line is hidden just below
    // in that case.
    m_dayText->setText(formatDate(day, QStringLiteral("EEEE, d MMMM")));
    m_dayText->setVisible(day.isValid());
    titles->addWidget(m_dayText);
    header->addLayout(titles, 1);
    m_closeButton = glyphButton(KevaGlyph::close, plainLabel(QDialogButtonBox::Close), &AppTokens::muted, 20, panel());
    m_closeButton->setObjectName(QStringLiteral("close"));
    connect(m_closeButton, &QToolButton::clicked, this, [this] { detach(_close(), "evening close"); });
    header->addWidget(m_closeButton, 0, Qt::AlignTop);
    column->addLayout(header);

    m_scroll = new QScrollArea(panel());
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent on purpose: setWidget further down hands it to the scroll area,
    // which then owns it.
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("eveningBody"));
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(AppSpace::md);

    // The moment field lives for the whole sheet: rebuilding the rows never takes the typed text or focus.
    m_momentBox = new QWidget(m_body);
    m_momentBox->setObjectName(QStringLiteral("momentBox"));
    auto* momentColumn = new QVBoxLayout(m_momentBox);
    momentColumn->setContentsMargins(0, 0, 0, 0);
    momentColumn->setSpacing(AppSpace::sm);
    m_momentLabel = new StyledText(t()->eveningOptionalMoment(), tokens(this).styles().section(), m_momentBox);
    momentColumn->addWidget(m_momentLabel);
    auto* fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(AppSpace::xs);
    m_momentField = new CappedTextEdit(kMomentMax, m_momentBox);
    m_momentField->setObjectName(QStringLiteral("moment"));
    m_momentField->setPlaceholderText(t()->eveningMomentHint());
    m_momentField->setPlainText(m_moment);
    connect(m_momentField, &QPlainTextEdit::textChanged, this, [this] { momentEdited(); });
    // The text was set before the signal was connected, so this call gives the field its first
    // height and brings m_moment in step with what the field really holds.
    momentEdited();
    fieldRow->addWidget(m_momentField, 1);
    m_micButton = glyphButton(KevaGlyph::mic, t()->webDictate(), &AppTokens::muted, 20, m_momentBox);
    m_micButton->setObjectName(QStringLiteral("mic"));
    connect(m_micButton, &QToolButton::clicked, this, [this] { detach(_mic(), "evening mic"); });
    fieldRow->addWidget(m_micButton, 0, Qt::AlignBottom);
    momentColumn->addLayout(fieldRow);
    m_momentToggle = textButton(t()->eveningOptionalMoment(), QStringLiteral("momentToggle"), m_body);
    connect(m_momentToggle, &QPushButton::clicked, this, [this] {
        // The field has to be made visible by render before it is given the focus.
        m_momentShown = true;
        render();
        m_momentField->setFocus(Qt::OtherFocusReason);
    });
    auto* rowsHost = new QWidget(m_body);
    m_rowsHost = new QVBoxLayout(rowsHost);
    m_rowsHost->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->addWidget(rowsHost);
    m_bodyLayout->addWidget(m_momentBox);
    m_bodyLayout->addWidget(m_momentToggle, 0, Qt::AlignLeft);
    m_bodyLayout->addStretch(1);
    m_scroll->setWidget(m_body);
    // The body's size requests do not pass through the scroll area to the panel, so eventFilter
    // listens for them and places the sheet again.
    m_body->installEventFilter(this);
    column->addWidget(m_scroll, 1);

    // The bar grows into its slot and shrinks out of it; the slot clips it meanwhile.
    m_noticeSlot = new QWidget(panel());
    m_noticeSlot->setObjectName(QStringLiteral("noticeSlot"));
    auto* slotColumn = new QVBoxLayout(m_noticeSlot);
    slotColumn->setContentsMargins(0, 0, 0, 0);
    m_noticeSlot->hide();
    m_noticeGrow->setEasingCurve(QEasingCurve::InOutCubic);
    // Each animation step changes the clip height and then places the panel again, because the
    // slot's height is part of the height panelRect works out.
    connect(m_noticeGrow, &QVariantAnimation::valueChanged, this, [this](const QVariant& height) {
        m_noticeSlot->setMaximumHeight(height.toInt());
        place();
    });
    connect(m_noticeGrow, &QVariantAnimation::finished, this, [this] { settleNotice(); });
    m_noticeBar = new NoticeBox(m_noticeSlot);
    m_noticeBar->setObjectName(QStringLiteral("noticeBar"));
    slotColumn->addWidget(m_noticeBar);
    auto* noticeRow = new QHBoxLayout(m_noticeBar);
    noticeRow->setContentsMargins(AppSpace::md, AppSpace::xs, AppSpace::xs, AppSpace::xs);
    noticeRow->setSpacing(AppSpace::xs);
    m_noticeText = new StyledText(QString(), textStyle(14, QFont::Normal, 20), m_noticeBar);
    m_noticeText->setObjectName(QStringLiteral("noticeText"));
    m_noticeText->setColor(&AppTokens::onInverse);
    m_noticeText->setWrap(true);
    noticeRow->addWidget(m_noticeText, 1, Qt::AlignVCenter);
    m_noticeUndo = textButton(t()->taskUndo(), QStringLiteral("noticeUndo"), m_noticeBar);
    m_noticeUndo->setStyleSheet(QStringLiteral("color: %1;").arg(tokens(this).inverseAccent.name(QColor::HexArgb)));
    connect(m_noticeUndo, &QPushButton::clicked, this, [this] {
        if (!m_notice || !m_notice->undo)
            return;
        // The callback is copied out first, since _clearNotice destroys the notice that holds it.
        // Clearing before the call also means that a notice raised by the undo itself would not be
        // wiped away.
        std::function<void()> undo = m_notice->undo;
        _clearNotice();
        undo();
    });
    noticeRow->addWidget(m_noticeUndo, 0, Qt::AlignVCenter);
    m_noticeClose
        = glyphButton(KevaGlyph::close, plainLabel(QDialogButtonBox::Close), &AppTokens::onInverse, 16, m_noticeBar);
    m_noticeClose->setObjectName(QStringLiteral("noticeClose"));
    connect(m_noticeClose, &QToolButton::clicked, this, [this] { _clearNotice(); });
    noticeRow->addWidget(m_noticeClose, 0, Qt::AlignVCenter);
    // Both controls are watched so that eventFilter can hold the notice open while one of them has
    // the keyboard focus.
    for (QWidget* part : { static_cast<QWidget*>(m_noticeUndo), static_cast<QWidget*>(m_noticeClose) })
        part->installEventFilter(this);
    column->addWidget(m_noticeSlot);

    m_mainButton = new QPushButton(panel());
    m_mainButton->setObjectName(QStringLiteral("save"));
    m_mainButton->setMinimumHeight(48);
    m_mainButton->setCursor(Qt::PointingHandCursor);
    // The button draws its own text in the centre; this layout only pins the spinner to the right
    // edge over it.
    auto* mainRow = new QHBoxLayout(m_mainButton);
    mainRow->setContentsMargins(AppSpace::md, 0, AppSpace::md, 0);
    mainRow->addStretch(1);
    m_mainSpinner = new Spinner({ .size = 16, .color = &AppTokens::onAccent }, m_mainButton);
    mainRow->addWidget(m_mainSpinner, 0, Qt::AlignVCenter);
    // The one button has two jobs: it saves while choices are being made and closes the sheet once
    // m_results holds the report.
    connect(m_mainButton, &QPushButton::clicked, this, [this] {
        if (m_results)
            detach(_close(), "evening close");
        else
            detach(_save(), "evening save");
    });
    column->addWidget(m_mainButton);

    render();

    const MomentDictation dictation = dictationSlot();
    if (dictation.isReady && dictation.start) {
        QPointer<_EveningSheet> self(this);
        // The coroutine takes its values as parameters, not captures. Parameters are copied into
        // the coroutine frame, while the lambda object is a temporary that is gone at the end of
        // this statement, long before a suspended check resumes.
        detach(
            [](QPointer<_EveningSheet> self, std::function<QCoro::Task<bool>()> isReady) -> QCoro::Task<void> {
                bool ready = false;
                // A readiness check that throws counts as not ready: the microphone stays hidden
                // and the rest of the sheet works as usual.
                try {
                    ready = co_await isReady();
                } catch (...) {
                }
                if (self && ready) {
                    self->m_micReady = true;
                    self->render();
                }
            }(self, dictation.isReady),
            "evening mic ready");
    }
}

_EveningSheet::~_EveningSheet()
{
    // A recording still running is cancelled, not stopped, when the sheet goes. The detached
    // coroutine owns the session through its parameter, so the session outlives the sheet until
    // the cancel has finished, and errors are dropped because no sheet is left to show them.
    if (std::shared_ptr<MomentDictation::Session> session = std::move(m_session))
        detach(
            [](std::shared_ptr<MomentDictation::Session> session) -> QCoro::Task<void> {
                try {
                    co_await session->cancel();
                } catch (...) {
                }
            }(session),
            "evening dictation cancel");
}

// ---- Pure parts

QString _EveningSheet::_rowId(const QJsonObject& row)
{
    // A task's ref is preferred to an id. The result is the key for choices, for the rows of a
    // request and for the "rowId" property on the controls.
    return str(row.contains(u"ref") ? row.value(u"ref") : row.value(u"id"));
}

QDate _EveningSheet::_moveDate(const QJsonObject& view, const QString& choice, const QDateTime& now)
{
    // Counts from the day being closed, not from the clock, so a review done after midnight still
    // moves tasks relative to its own day. The clock fills in only when that day cannot be read.
    QDate base = QDate::fromString(str(view.value(u"day")), Qt::ISODate);
    if (!base.isValid())
        base = now.date();
    const QDate tomorrow = base.addDays(1);
    if (choice == u"tomorrow")
        return tomorrow;
    // The first Sunday after tomorrow.
    const int weekday = tomorrow.dayOfWeek();
    // Qt counts Monday as 1 and Sunday as 7. Closing a Wednesday makes tomorrow a Thursday (4), so
    // 3 days are added and the result is that week's Sunday. Closing a Saturday makes tomorrow a
    // Sunday (7), where 0 + 7 gives the Sunday after it, so the answer never equals "tomorrow".
    return tomorrow.addDays(7 - weekday + (weekday == 7 ? 7 : 0));
}

QByteArray _EveningSheet::_body(const QJsonObject& view, const Choices& choices, const QString& moment)
{
    // Tasks are entered before plan entries and the first row with an id wins, so a repeated id
    // refers to the task. _save resolves titles by the same rule.
    QHash<QString, QJsonObject> rows;
    for (const QString key : { QStringLiteral("tasks"), QStringLiteral("plan") })
        for (const QJsonObject& row : mapsOf(view.value(key)))
            if (!rows.contains(_rowId(row)))
                rows.insert(_rowId(row), row);
    QList<QByteArray> done, tasksDone, move, cancelTasks, cancelPlans;
    for (const auto& [id, choice] : choices) {
        // A choice whose row is no longer in the view, or whose id is empty, is left out of the
        // request without a message.
        const auto found = rows.constFind(id);
        if (found == rows.constEnd() || id.isEmpty())
            continue;
        const QJsonObject& row = *found;
        // A task row may carry an "id" too: it still goes only under the task lists.
        const bool task = isTaskRow(row);
        QList<std::pair<QString, QByteArray>> ref = reference(row, id);
        // The two ends split by kind into four lists. For a task "week" yields an entry with ref,
        // text, perhaps item_key, and "to":"week", the word itself and not the date shown to the
        // user. A plan entry has no move list, so another choice on it adds nothing.
        if (choice == kDone) {
            (task ? tasksDone : done) << orderedObject(ref);
        } else if (choice == kCancel) {
            (task ? cancelTasks : cancelPlans) << orderedObject(ref);
        } else if (task) {
            ref << std::pair { QStringLiteral("to"), encode(choice) };
            move << orderedObject(ref);
        }
    }
    // A view without a day sends an explicit null, so the key is always in the request.
    const QJsonValue day = view.contains(u"day") ? view.value(u"day") : QJsonValue();
    return orderedObject({
        { QStringLiteral("day"), encode(day) },
        { QStringLiteral("done"), orderedArray(done) },
        { QStringLiteral("tasks_done"), orderedArray(tasksDone) },
        { QStringLiteral("move"), orderedArray(move) },
        { QStringLiteral("cancel_tasks"), orderedArray(cancelTasks) },
        { QStringLiteral("cancel_plans"), orderedArray(cancelPlans) },
        { QStringLiteral("moment"), encode(moment.trimmed()) },
    });
}

QString _EveningSheet::_stateLabel(const QString& choice) const
{
    if (choice == kDone)
        return t()->taskCompleted();
    if (choice == kCancel)
        return t()->taskNoLongerNeeded();
    if (choice == u"later")
        return t()->eveningLater();
    // "tomorrow" and "week" are shown as the date they lead to. "later" has to be handled above,
    // because _moveDate treats whatever is not "tomorrow" as the Sunday case.
    const QDate date = _moveDate(m_view, choice, CalendarClock::instance().now());
    return t()->eveningDateSelected(formatDate(date, QStringLiteral("EEE, d MMM")));
}

bool _EveningSheet::_finished(const QJsonObject& row) const
{
    // True for a row the server has closed and for one merely staged as done. _row tells them
    // apart, since only the staged one can be taken back.
    return row.value(u"done").toBool() || choiceOf(_rowId(row)) == kDone;
}

bool _EveningSheet::_folded(const QJsonObject& row)
{
    // Overdue tasks and plan entries without a start time wait behind the "more" button.
    // renderRows still shows a folded row once it is finished or has a choice.
    return isTaskRow(row) ? row.value(u"overdue").toBool() : !row.contains(u"start");
}

QList<QJsonObject> _EveningSheet::_rows() const
{
    return mapsOf(m_view.value(u"tasks")) + mapsOf(m_view.value(u"plan"));
}

std::optional<QString> _EveningSheet::choiceOf(const QString& id) const
{
    // A linear search over a list, not a hash, because the order in which choices were made is
    // kept for the request and for the report.
    for (const auto& [key, choice] : m_choices)
        if (key == id)
            return choice;
    return std::nullopt;
}

void _EveningSheet::setChoice(const QString& id, const std::optional<QString>& choice)
{
    for (qsizetype i = 0; i < m_choices.size(); ++i) {
        if (m_choices[i].first != id)
            continue;
        if (choice)
            m_choices[i].second = *choice;
        else
            m_choices.removeAt(i);
        return;
    }
    if (choice)
        m_choices.append({ id, *choice });
}

QString _EveningSheet::originalMoment() const
{
    // Only a day that was closed before has an object here; otherwise the empty string stands for
    // no moment, and a field left empty does not count as a change.
    const QJsonValue closed = m_view.value(u"closed");
    return closed.isObject() ? str(closed.toObject().value(u"moment")) : QString();
}

bool _EveningSheet::_dirty() const
{
    // Once the report is showing the request has already been answered, so leaving needs no
    // question even though m_choices is still filled.
    if (m_results)
        return false;
    if (!m_choices.isEmpty())
        return true;
    return m_moment.trimmed() != originalMoment();
}

// ---- Staging and notices

void _EveningSheet::_stage(const QString& id, const std::optional<QString>& choice)
{
    // The earlier choice is remembered for the undo. If "tomorrow" is replaced by "week", undo
    // goes back to "tomorrow" and not to no choice at all.
    const std::optional<QString> previous = choiceOf(id);
    if (previous == choice || blocked())
        return;
    setChoice(id, choice);
    // A choice closes the row's move options, as they have served their purpose.
    if (m_expandedId == id)
        m_expandedId.reset();
    // Taking a choice back shows no notice of its own, so there is no undo of an undo.
    if (!choice) {
        render();
        return;
    }
    const QString staged = *choice;
    QPointer<_EveningSheet> self(this);
    _snack(staged == kCancel ? t()->eveningTaskRemoved() : _stateLabel(staged), [self, id, previous, staged] {
        // Only the very choice this notice told of is undone, and only while the sheet can take it.
        if (!self || self->blocked() || self->m_results || self->choiceOf(id) != staged)
            return;
        // Goes through setChoice and not _stage, which would raise another notice with another
        // undo.
        self->setChoice(id, previous);
        self->render();
    });
    render();
}

void _EveningSheet::_snack(const QString& text, std::function<void()> undo)
{
    // A new notice replaces the current one together with its undo, so only the latest staging can
    // be taken back from the bar; earlier ones keep the undo button in their row.
    m_notice = Notice { text, std::move(undo) };
    renderNotice();
    _scheduleNotice();
}

void _EveningSheet::_scheduleNotice()
{
    // The old countdown is dropped before the checks, so a notice that must stay open cannot be
    // closed by a timer started for the one before it.
    m_noticeTimer->stop();
    m_noticeDuration.reset();
    // With a screen reader the notice stays until it is closed: it may not have been read out yet.
    if (!m_notice || m_noticeFocused || QAccessible::isActive())
        return;
    // A notice with an undo stays as long as the user's setting says, a plain message for four
    // seconds.
    const std::chrono::milliseconds duration = m_notice->undo ? AppAppearance::instance().undoDuration() : 4000ms;
    m_noticeDuration = duration;
    m_noticeTimer->start(int(std::lround(double(duration.count()) * g_timeScale)));
}

void _EveningSheet::_clearNotice()
{
    m_noticeTimer->stop();
    m_noticeDuration.reset();
    m_notice.reset();
    // Reset by hand because the bar may go away while one of its buttons still has the focus, and
    // the next notice would then never start its countdown.
    m_noticeFocused = false;
    renderNotice();
}

void _EveningSheet::growNotice(bool open)
{
    // render calls this on each pass through renderNotice; returning when nothing changes keeps a
    // redraw from restarting the motion.
    if (open == m_noticeOpen)
        return;
    m_noticeOpen = open;
    m_noticeGrow->stop();
    const auto d = AppMotion::forChange(this, kNoticeMotion);
    // With no motion wanted, the end state is set at once and the animation's finished signal is
    // not needed.
    if (d.count() <= 0) {
        settleNotice();
        place();
        return;
    }
    const int inner = panel()->width() - 2 * kPad;
    const int full
        = m_noticeSlot->hasHeightForWidth() ? m_noticeSlot->heightForWidth(inner) : m_noticeSlot->sizeHint().height();
    // From where a reversed change left it.
    const int from = m_noticeSlot->isVisible() ? qMin(m_noticeSlot->height(), full) : 0;
    m_noticeSlot->setMaximumHeight(from);
    m_noticeSlot->show();
    m_noticeGrow->setStartValue(from);
    m_noticeGrow->setEndValue(open ? full : 0);
    m_noticeGrow->setDuration(int(d.count()));
    m_noticeGrow->start();
}

void _EveningSheet::settleNotice()
{
    // Unclipped once open, so a longer text that wraps onto more lines still shows whole.
    m_noticeSlot->setMaximumHeight(QWIDGETSIZE_MAX);
    // Hides the slot only after the shrinking, so the bar remains visible while it closes.
    m_noticeSlot->setVisible(m_noticeOpen);
    place();
}

QString _EveningSheet::noticeText() const
{
    return m_notice ? m_notice->text : QString();
}

// ---- Drawing

void _EveningSheet::render()
{
    // Can be called at any time and in any state, as it derives each visible part from members.
    // Callers change the members first.
    m_title->setText(m_results ? t()->statusClosed() : t()->eveningEntry());
    m_closeButton->setEnabled(!blocked());
    renderRows();
    // Field and toggle exclude each other, and both give way to the report.
    m_momentBox->setVisible(!m_results && m_momentShown);
    m_momentToggle->setVisible(!m_results && !m_momentShown);
    // The text is locked while saving so that the user cannot type something the request would
    // miss. A last dictated phrase still gets in, because appendPhrase sets the text from code.
    m_momentField->setReadOnly(m_saving);
    m_momentField->setEnabled(!m_saving);
    // Stays hidden until the readiness check started in the constructor has answered yes.
    m_micButton->setVisible(m_micReady);
    m_micButton->setEnabled(!m_saving);
    if (auto* glyph = m_micButton->findChild<KevaIcon*>(QStringLiteral("glyph"))) {
        glyph->setGlyph(m_recording ? KevaGlyph::stop : KevaGlyph::mic);
        glyph->setColor(m_recording ? ColorRef(&AppTokens::rose) : ColorRef(&AppTokens::muted));
    }
    m_micButton->setToolTip(m_recording ? t()->dictationStop() : t()->webDictate());
    m_micButton->setAccessibleName(m_micButton->toolTip());
    m_mainButton->setText(m_results ? plainLabel(QDialogButtonBox::Ok) : t()->eveningSave());
    m_mainButton->setEnabled(!blocked());
    m_mainSpinner->setVisible(m_saving);
    renderNotice();
}

void _EveningSheet::renderNotice()
{
    growNotice(bool(m_notice));
    // A notice going away keeps its text while the bar shrinks.
    if (!m_notice)
        return;
    m_noticeText->setText(m_notice->text);
    m_noticeUndo->setVisible(bool(m_notice->undo));
    // render refreshes this together with the rows, so the undo is greyed out while the sheet
    // cannot take changes.
    m_noticeUndo->setEnabled(!blocked());
    if (QAccessible::isActive()) {
        // Tells a screen reader that the text changed; the label is not focused, so the new words
        // would otherwise go unannounced.
        QAccessibleEvent event(m_noticeText, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void _EveningSheet::renderRows()
{
    // Keyboard focus on a control of the rows moves to the same control of the rebuilt row.
    QString focusName;
    QString focusRow;
    if (QWidget* focused = QApplication::focusWidget(); focused && m_rowsBox && m_rowsBox->isAncestorOf(focused)) {
        focusName = focused->objectName();
        focusRow = focused->property("rowId").toString();
    }
    if (m_rowsBox) {
        // This often runs inside a click of a button in the old box, so the box must not be
        // deleted at once: the button is still emitting its signal. Hiding it first keeps the old
        // and new rows from showing together until the event loop removes it.
        m_rowsBox->hide();
        m_rowsBox->deleteLater();
    }
    m_rowsBox = new QWidget;
    m_rowsBox->setObjectName(QStringLiteral("rows"));
    auto* column = new QVBoxLayout(m_rowsBox);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::xs);

    if (m_results) {
        // The report lists the choices in the order they were made. An accepted one repeats its
        // label, a refused one says that the lists have changed.
        for (const Result& result : *m_results) {
            auto* title = new StyledText(result.title, textStyle(16, QFont::Medium, 22), m_rowsBox);
            title->setWrap(true);
            column->addWidget(title);
            auto* label = new StyledText(
                result.accepted ? result.label : t()->listsChanged(), textStyle(13, QFont::Normal, 18), m_rowsBox);
            label->setObjectName(result.accepted ? QStringLiteral("accepted") : QStringLiteral("rejected"));
            label->setColor(&AppTokens::muted);
            label->setWrap(true);
            column->addWidget(label);
            column->addSpacing(AppSpace::sm);
        }
    } else {
        const QList<QJsonObject> rows = _rows();
        if (rows.isEmpty()) {
            auto* empty = new StyledText(t()->eveningEmpty(), textStyle(15, QFont::Normal, 21), m_rowsBox);
            empty->setObjectName(QStringLiteral("empty"));
            empty->setColor(&AppTokens::muted);
            empty->setWrap(true);
            column->addWidget(empty);
        }
        QList<QJsonObject> visible;
        for (const QJsonObject& row : rows)
            if (m_showAll || _finished(row) || choiceOf(_rowId(row)) || !_folded(row))
                visible << row;
        // Two passes over the same list put the open rows first and the finished ones under their
        // own heading, each group in the order of the view.
        for (const QJsonObject& row : visible)
            if (!_finished(row))
                column->addWidget(_row(row));
        if (visible.size() < rows.size()) {
            auto* more = textButton(t()->eveningMore(rows.size() - visible.size()), QStringLiteral("more"), m_rowsBox);
            connect(more, &QPushButton::clicked, this, [this] {
                m_showAll = true;
                render();
            });
            column->addWidget(more, 0, Qt::AlignLeft);
        }
        bool anyFinished = false;
        for (const QJsonObject& row : visible)
            anyFinished = anyFinished || _finished(row);
        if (anyFinished) {
            auto* worked = new StyledText(t()->eveningWorked(), tokens(this).styles().section(), m_rowsBox);
            worked->setObjectName(QStringLiteral("worked"));
            column->addSpacing(AppSpace::sm);
            column->addWidget(worked);
            for (const QJsonObject& row : visible)
                if (_finished(row))
                    column->addWidget(_row(row));
        }
    }
    m_rowsHost->addWidget(m_rowsBox);
    m_rowsBox->show();
    if (!focusName.isEmpty()) {
        // Object name and row id together identify a control, as the same names repeat in each
        // row. If the control has gone, for example the move options after a choice, or is
        // disabled, the focus is not restored.
        for (QWidget* control : m_rowsBox->findChildren<QWidget*>(focusName))
            if (control->property("rowId").toString() == focusRow && control->isEnabled()) {
                control->setFocus(Qt::OtherFocusReason);
                break;
            }
    }
    place();
}

QWidget* _EveningSheet::control(const QString& rowId, const QString& name) const
{
    if (!m_rowsBox)
        return nullptr;
    for (QWidget* control : m_rowsBox->findChildren<QWidget*>(name))
        if (control->property("rowId").toString() == rowId)
            return control;
    return nullptr;
}

QWidget* _EveningSheet::_row(const QJsonObject& row)
{
    const QString id = _rowId(row);
    const std::optional<QString> choice = choiceOf(id);
    const bool serverDone = row.value(u"done").toBool();
    const bool finished = _finished(row);
    const bool task = isTaskRow(row);
    const EveningEditors& editors = editorSlot();
    // A row closed by the server cannot be edited. A task needs a version key, by which _edit
    // finds it again, and a plan entry needs its non-empty "plan_edit" data; both need their
    // editor to be installed.
    const bool editable = !serverDone
        && (task ? hasItemKey(row) && bool(editors.listTask)
                 : !asMap(row.value(u"plan_edit")).isEmpty() && bool(editors.planTask));
    // A row with a staged choice has to be undone before it can be edited.
    const bool editOffered = editable && !choice;
    // The version key is required here too, and a plan entry qualifies only when its kind is
    // "plan".
    const bool cancellable = !serverDone && hasItemKey(row) && (task || str(row.value(u"kind")) == u"plan");
    const bool stagedCancel = choice == kCancel;
    QPointer<_EveningSheet> self(this);

    auto* box = new QWidget(m_rowsBox);
    box->setObjectName(QStringLiteral("row"));
    box->setProperty("rowId", id);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const bool quiet = finished || stagedCancel;
    _AlignedTaskRow::Args line {
        .text = titleOf(row),
        .style = quiet ? textStyle(13, QFont::Normal, 18) : textStyle(16, QFont::Medium, 22),
        .color = quiet ? ColorRef(&AppTokens::muted) : ColorRef(),
        .completion = {
            .checked = finished,
            .locked = serverDone,
            .busy = false,
            .label = !finished ? t()->taskMarkComplete() : serverDone ? t()->taskCompleted() : t()->taskUndo(),
            .onTap = serverDone || blocked() ? std::function<void()>()
                                             : std::function<void()>([self, id, finished] {
                                                   if (self)
                                                       self->_stage(id, finished ? std::nullopt : std::optional(kDone));
                                               }),
        },
        .minHeight = 52,
    };
    if (editOffered) {
        line.actionLabel = t()->taskEdit();
        line.glyph = KevaGlyph::edit;
        if (!blocked())
            line.onTap = [self, row] {
                if (self)
                    detach(self->_edit(row), "evening edit");
            };
    }
    auto* aligned = new _AlignedTaskRow(line, box);
    aligned->completion()->setProperty("rowId", id);
    if (aligned->action())
        aligned->action()->setProperty("rowId", id);
    column->addWidget(aligned);

    QString timeLine;
    // A move or a removal takes the place of the times, because the new state matters more than
    // the old slot. A row staged as done keeps its times, such as 09:00–10:00; with only a start
    // there is no dash.
    if (choice && *choice != kDone) {
        timeLine = _stateLabel(*choice);
    } else {
        QStringList times;
        for (const char16_t* key : { u"start", u"end" })
            if (row.value(QStringView(key)).isString())
                times << row.value(QStringView(key)).toString();
        timeLine = times.join(QStringLiteral("–"));
    }
    if (!timeLine.isEmpty()) {
        auto* time = new StyledText(timeLine, textStyle(13, QFont::Normal, 18), box);
        time->setObjectName(QStringLiteral("timeLine"));
        time->setColor(&AppTokens::muted);
        column->addWidget(indented(time, 48, box));
    }

    // Finished rows have no buttons, as the check mark already takes "done" back. A row staged for
    // removal is left with "undo" alone, since the move and cancel buttons both test stagedCancel.
    if (!serverDone && !finished) {
        auto* buttons = new QWidget(box);
        auto* flow = new FlowLayout(buttons, AppSpace::xs, Qt::AlignLeft);
        auto add = [&](const QString& label, const QString& name, std::function<void()> onClick) {
            QPushButton* button = textButton(label, name, buttons);
            button->setProperty("rowId", id);
            button->setEnabled(!blocked());
            connect(button, &QPushButton::clicked, this, std::move(onClick));
            flow->addWidget(button);
            return button;
        };
        if (task && !stagedCancel) {
            QPushButton* move = add(t()->eveningMoveShort(), QStringLiteral("move"), [self, id] {
                if (!self || self->blocked())
                    return;
                // Only one row can be open at a time: m_expandedId holds a single id, so opening
                // another row closes this one, and a second click closes it again.
                if (self->m_expandedId == id)
                    self->m_expandedId.reset();
                else
                    self->m_expandedId = id;
                self->render();
            });
            move->setCheckable(true);
            move->setChecked(m_expandedId == id);
        }
        if (choice)
            add(t()->taskUndo(), QStringLiteral("undo"), [self, id] {
                if (self)
                    self->_stage(id, std::nullopt);
            });
        if (cancellable && !stagedCancel) {
            QPushButton* cancel = add(t()->taskNoLongerNeeded(), QStringLiteral("cancel"), [self, id] {
                if (self)
                    self->_stage(id, kCancel);
            });
            cancel->setStyleSheet(QStringLiteral("color: %1;").arg(tokens(this).muted.name(QColor::HexArgb)));
        }
        column->addWidget(indented(buttons, 40, box));

        if (task && !stagedCancel && m_expandedId == id) {
            auto* moves = new QWidget(box);
            auto* moveFlow = new FlowLayout(moves, AppSpace::xs, Qt::AlignLeft);
            const std::pair<QString, QString> options[] = {
                { QStringLiteral("tomorrow"), t()->eveningTomorrow() },
                { QStringLiteral("week"), t()->eveningWeek() },
                { QStringLiteral("later"), t()->eveningLater() },
            };
            for (const auto& option_ : options) {
                const QString value = option_.first;
                QPushButton* option = textButton(option_.second, value, moves);
                option->setProperty("rowId", id);
                option->setEnabled(!blocked());
                // The option already staged is underlined. Clicking it again does nothing, because
                // _stage returns when the choice is unchanged.
                if (choice == value) {
                    QFont font = option->font();
                    font.setUnderline(true);
                    option->setFont(font);
                }
                connect(option, &QPushButton::clicked, this, [self, id, value] {
                    if (self)
                        self->_stage(id, value);
                });
                moveFlow->addWidget(option);
            }
            column->addWidget(indented(moves, 40, box));
        }
    }
    return box;
}

// ---- Moment

void _EveningSheet::momentEdited()
{
    m_moment = m_momentField->toPlainText();
    // One to three lines.
    const int lines = std::clamp(int(m_momentField->document()->size().height()), 1, 3);
    const int lineHeight = m_momentField->fontMetrics().lineSpacing();
    m_momentField->setFixedHeight(lines * lineHeight + 2 * int(m_momentField->document()->documentMargin()) + 8);
}

void _EveningSheet::appendPhrase(const QString& phrase)
{
    QStringList parts;
    // Empty parts are skipped, so the first phrase gets no leading space and an empty phrase adds
    // nothing.
    for (const QString& part : { m_moment.trimmed(), phrase.trimmed() })
        if (!part.isEmpty())
            parts << part;
    // Setting the text fires textChanged, and momentEdited then updates m_moment and the height.
    // It also puts the cursor at the start, hence the move to the end.
    m_momentField->setPlainText(parts.join(QLatin1Char(' ')));
    m_momentField->moveCursor(QTextCursor::End);
}

// ---- Closing, saving, editing

QCoro::Task<void> _EveningSheet::_close()
{
    // m_asking keeps a second Escape or a tap beside the sheet from opening another question on
    // top of the first.
    if (blocked() || m_asking)
        co_return;
    QPointer<_EveningSheet> self(this);
    if (_dirty()) {
        m_asking = true;
        auto* dialog = new ConfirmDialog(parentWidget(), t()->eveningDiscard(), QString(),
            { .cancel = t()->eveningKeepEditing(), .destructive = false, .title = t()->eveningDiscardTitle() });
        dialog->setObjectName(QStringLiteral("eveningDiscard"));
        dialog->messageText()->hide();
        dialog->open();
        const QVariant answer = co_await dialog->outcome();
        if (!self)
            co_return;
        m_asking = false;
        // Only an explicit true discards the changes. A question dismissed in another way returns
        // no bool and leaves the sheet open.
        if (!(answer.metaType() == QMetaType::fromType<bool>() && answer.toBool()))
            co_return;
    }
    // Closing the report counts as a save, since the server has already answered the request;
    // closing without one yields an empty outcome, which showEvening turns into false.
    finish(m_results ? QVariant(true) : QVariant());
}

QCoro::Task<void> _EveningSheet::_save()
{
    if (blocked())
        co_return;
    QPointer<_EveningSheet> self(this);
    // Set before the first await so that the controls are already locked while the recording stops
    // and the request runs.
    m_saving = true;
    render();
    if (m_session) {
        // The phrase still being recognised belongs in the moment that goes out.
        co_await _mic();
        if (!self)
            co_return;
    }
    // Built only after the dictation has stopped, because a phrase arriving during the stop still
    // changes m_moment.
    const QByteArray body = _body(m_view, m_choices, m_moment);
    const QString path = QStringLiteral("/api/evening");
    std::exception_ptr failure;
    QJsonObject reply;
    try {
        reply = co_await Api::instance().postJson(path, body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // Choices and moment are left as they were, so the user can simply save again.
        m_saving = false;
        _snack(notSaved(failureText(failure)));
        render();
        co_return;
    }
    const QJsonValue acceptedValue = reply.value(u"accepted");
    QSet<QString> accepted;
    // A reply without this array leaves the set empty, and each choice is then reported as not
    // accepted.
    if (acceptedValue.isArray())
        for (const QJsonValue& id : acceptedValue.toArray())
            accepted.insert(str(id));
    QHash<QString, QJsonObject> rows;
    for (const QJsonObject& row : _rows())
        if (!rows.contains(_rowId(row)))
            rows.insert(_rowId(row), row);
    QList<Result> results;
    // Starts as true, so a save that carries only a moment and no choices closes the sheet
    // directly. With choices on a and b and only a accepted, it turns false and the sheet stays
    // open with one accepted and one refused line.
    bool allAccepted = true;
    for (const auto& [id, choice] : m_choices) {
        const bool taken = accepted.contains(id);
        allAccepted = allAccepted && taken;
        results << Result { titleOf(rows.value(id)), _stateLabel(choice), taken };
    }
    if (allAccepted) {
        finish(true);
        co_return;
    }
    m_saving = false;
    m_results = std::move(results);
    // The report has no rows to expand, and an undo left in the bar would refer to a choice that
    // has already been sent.
    m_expandedId.reset();
    _clearNotice();
    render();
}

QCoro::Task<void> _EveningSheet::_edit(QJsonObject row)
{
    if (blocked())
        co_return;
    QPointer<_EveningSheet> self(this);
    m_editing = true;
    render();
    // A copy in the coroutine frame, so the editor being awaited stays alive even if setEditors
    // replaces the slot meanwhile.
    const EveningEditors editors = editorSlot();
    std::exception_ptr failure;
    bool saved = false;
    bool changed = false;
    try {
        if (!row.value(u"ref").isString()) {
            if (editors.planTask)
                saved = co_await editors.planTask(this, row);
        } else {
            const QString ref = row.value(u"ref").toString();
            // A ref is a list id, a slash and a position. The last slash is the divider, so
            // "home/shop/4" gives list "home/shop" and position 4. An empty list id is refused by
            // slash > 0.
            const qsizetype slash = ref.lastIndexOf(QLatin1Char('/'));
            if (slash > 0 && editors.listTask) {
                const QString listId = ref.left(slash);
                bool ok = false;
                qint64 index = ref.mid(slash + 1).toLongLong(&ok);
                // -1 can match no position, so an unreadable one leaves only the search by key.
                if (!ok)
                    index = -1;
                const QString path = QStringLiteral("/api/lists");
                const ApiGetOptions options { .cached = false };
                // Fetched past the cache, as the editor writes to a position that must fit the
                // list as it is now.
                const QJsonObject lists = co_await Api::instance().get(path, options);
                if (!self)
                    co_return;
                const QString itemKey = str(row.value(u"item_key"));
                std::optional<std::pair<qint64, QJsonObject>> item;
                for (const QJsonObject& list : mapsOf(lists.value(u"lists"))) {
                    if (str(list.value(u"id")) != listId)
                        continue;
                    const QList<QJsonObject> items = mapsOf(list.value(u"items"));
                    QList<qint64> matching;
                    for (qint64 i = 0; i < items.size(); ++i)
                        if (str(items[i].value(u"item_key")) == itemKey)
                            matching << i;
                    // The old position counts only if the item there still has the same key. If
                    // the item has moved from 4 to 3, its single match at 3 is used. With no
                    // match, or with several and none at the old place, the item cannot be told
                    // for certain and nothing is edited.
                    if (matching.contains(index))
                        item = std::pair { index, items[index] };
                    else if (matching.size() == 1)
                        item = std::pair { matching.first(), items[matching.first()] };
                    break;
                }
                // An item that was finished elsewhere is treated like one that is gone: the user
                // is told that the lists changed and the view is reloaded.
                if (item && !item->second.value(u"done").toBool()) {
                    const QJsonValue due = item->second.value(u"due");
                    const std::optional<QString> dueDay = due.isString() ? std::optional(due.toString()) : std::nullopt;
                    const QString text = str(item->second.value(u"text"));
                    const qint64 at = item->first;
                    saved = co_await editors.listTask(this, dueDay, at, itemKey, listId, text);
                } else {
                    changed = true;
                }
            }
        }
        if (self && changed) {
            _snack(t()->listsChanged());
            co_await _refresh();
        } else if (self && saved) {
            co_await _refresh();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        _snack(notSaved(failureText(failure)));
    // Cleared for success, failure and a cancelled editor alike, and before the render, which then
    // enables the controls again.
    m_editing = false;
    render();
}

QCoro::Task<void> _EveningSheet::_refresh()
{
    QPointer<_EveningSheet> self(this);
    const QString path = QStringLiteral("/api/evening");
    const ApiGetOptions options { .cached = false };
    const QJsonObject fresh = co_await Api::instance().get(path, options);
    if (!self)
        co_return;
    // A reply for another day would put the staged choices onto the wrong rows, so the old view
    // and its choices are kept and only a notice is shown.
    if (str(fresh.value(u"day")) != str(m_view.value(u"day"))) {
        _snack(t()->calendarDataUnavailable());
        co_return;
    }
    const QList<QJsonObject> freshRows = mapsOf(fresh.value(u"tasks")) + mapsOf(fresh.value(u"plan"));
    // Taken from the old view, so it has to be built before m_view is replaced: it says which item
    // each choice was made for.
    QHash<QString, QJsonObject> current;
    for (const QJsonObject& row : _rows())
        if (!current.contains(_rowId(row)))
            current.insert(_rowId(row), row);
    bool dropped = false;
    // A copy is walked because setChoice removes entries from m_choices inside the loop.
    const Choices staged = m_choices;
    for (const auto& entry : staged) {
        const QString id = entry.first;
        const QString itemKey = str(current.value(id).value(u"item_key"));
        const bool kept = std::any_of(freshRows.begin(), freshRows.end(), [&id, &itemKey](const QJsonObject& row) {
            // The ref alone is not enough, since it is a position. If an item is deleted, "home/2"
            // may now be the item with key b where the choice was made for key a, and that choice
            // has to go. Rows without a key on both sides are matched by id alone.
            return _rowId(row) == id && str(row.value(u"item_key")) == itemKey && !row.value(u"done").toBool();
        });
        if (!kept) {
            setChoice(id, std::nullopt);
            dropped = true;
        }
    }
    m_view = fresh;
    if (dropped)
        _snack(t()->listsChanged());
    render();
}

QCoro::Task<void> _EveningSheet::_mic()
{
    QPointer<_EveningSheet> self(this);
    if (m_session) {
        // The session leaves the member before the await. An end callback fired by stop() then
        // finds no session and does nothing; otherwise it would come back here and begin a new
        // recording.
        std::shared_ptr<MomentDictation::Session> session = std::move(m_session);
        m_session.reset();
        m_recording = false;
        render();
        try {
            co_await session->stop();
        } catch (...) {
        }
        co_return;
    }
    // The copy keeps the callback object alive in the coroutine frame while its start is awaited,
    // whatever happens to the slot.
    const MomentDictation dictation = dictationSlot();
    if (m_starting || !dictation.start)
        co_return;
    // Covers the gap in which a recording is being started but m_session is still empty, so a
    // second press does not start another.
    m_starting = true;
    render();
    // The end callback must know which recording it belongs to; the recording is known only once started.
    auto mine = std::make_shared<std::weak_ptr<MomentDictation::Session>>();
    std::function<void(QString)> onPhrase = [self](QString phrase) {
        if (self)
            self->appendPhrase(phrase);
    };
    std::function<void()> onEnd = [self, mine] {
        // An end reported late by an earlier recording does not match m_session and is ignored, so
        // it cannot stop the one that followed.
        if (self && self->m_session && self->m_session == mine->lock())
            detach(self->_mic(), "evening mic end");
    };
    std::exception_ptr failure;
    std::shared_ptr<MomentDictation::Session> started;
    try {
        const std::chrono::milliseconds endAfter = 3000ms;
        started = co_await dictation.start(onPhrase, endAfter, onEnd);
    } catch (...) {
        failure = std::current_exception();
    }
    // The sheet was closed during the start, so its destructor found no session to cancel. The
    // recording is ended here or the microphone would stay on.
    if (!self) {
        if (started) {
            try {
                co_await started->cancel();
            } catch (...) {
            }
        }
        co_return;
    }
    if (started) {
        *mine = started;
        m_session = started;
        m_recording = true;
    } else if (failure) {
        _snack(errorText(failure));
    }
    // Reset on success and failure alike, so that the button can be used again.
    m_starting = false;
    render();
}

// ---- Sheet geometry and input

QRect _EveningSheet::panelRect(const QSize& window) const
{
    const int w = qMin(window.width(), kSheetWidth);
    auto* layout = panel()->layout();
    const int inner = w - 2 * kPad;
    const int bodyHeight = m_body->hasHeightForWidth() ? m_body->heightForWidth(inner) : m_body->sizeHint().height();
    // Everything but the rows: header, notice slot, save button, spacing and margins. The scroll
    // area's own size hint is taken out and replaced by the true height of its content.
    const int fixed = layout->sizeHint().height() - m_scroll->sizeHint().height();
    const int wanted = fixed + bodyHeight + 2;
    // A window 800 high allows floor(680 + 48) = 728. Below 320 the formula exceeds the window,
    // for 300 it gives 303, and the window's own height is the limit. Content beyond it scrolls.
    const int limit = qMin(window.height(), int(std::floor(window.height() * 0.85 + 48)));
    const int h = qMin(wanted, limit);
    return QRect((window.width() - w) / 2, window.height() - h, w, h);
}

QRect _EveningSheet::panelRectAt(const QSize& window, qreal progress) const
{
    QRect r = panelRect(window);
    // At progress 0 the panel lies one full height below its place, just out of the window; a
    // panel 600 high is 300 too low at 0.5 and in place at 1.
    r.translate(0, int(std::lround((1 - progress) * r.height())));
    return r;
}

void _EveningSheet::mousePressEvent(QMouseEvent* e)
{
    if (!panel()->geometry().contains(e->position().toPoint())) {
        // A tap beside the sheet leaves at once only when nothing would be lost.
        if (!_dirty() && !blocked() && !m_results)
            finish();
        else
            detach(_close(), "evening close");
    }
    // Accepted wherever it lands, so that the press does not travel on to what lies behind the
    // sheet.
    e->accept();
}

void _EveningSheet::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        detach(_close(), "evening close");
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

bool _EveningSheet::eventFilter(QObject* watched, QEvent* event)
{
    // Rows, the field and the toggle change the body's height, and the panel follows here. A
    // finished sheet is left alone so as not to disturb its way out.
    if (watched == m_body && event->type() == QEvent::LayoutRequest && !isFinished())
        place();
    if ((event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) && watched != m_body) {
        // A notice the user is working with stays until they leave it.
        QWidget* focused = QApplication::focusWidget();
        // When the focus moves from undo to the close button, Qt has already set the new focus
        // widget as the old one gets FocusOut, so this stays true and the countdown does not start
        // in between.
        const bool inside = event->type() == QEvent::FocusIn || (focused && m_noticeBar->isAncestorOf(focused));
        if (inside != m_noticeFocused) {
            m_noticeFocused = inside;
            // On entering this stops the countdown; on leaving it begins again at full length, not
            // with the time that was left.
            _scheduleNotice();
        }
    }
    return ModalOverlay::eventFilter(watched, event);
}

QCoro::Task<bool> showEvening(QWidget* context, std::optional<QJsonObject> evening)
{
    // The calling widget may be destroyed while the view loads or the sheet is open, so it is
    // tested again before use.
    QPointer<QWidget> from(context);
    QJsonObject view;
    // A view handed over by the caller is used as it is and saves the request.
    if (evening) {
        view = std::move(*evening);
    } else {
        std::exception_ptr failure;
        try {
            const QString path = QStringLiteral("/api/evening");
            const ApiGetOptions options { .cached = false };
            view = co_await Api::instance().get(path, options);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (from)
                toast(from, notSaved(failureText(failure)));
            co_return false;
        }
    }
    if (!from || !from->window())
        co_return false;
    auto* sheet = new _EveningSheet(from->window(), std::move(view));
    sheet->open();
    const QVariant outcome = co_await sheet->outcome();
    // True after a fully accepted save or after closing the report; an abandoned sheet has an
    // outcome that is no bool and gives false, so the caller can reload on true alone.
    co_return outcome.metaType() == QMetaType::fromType<bool>() && outcome.toBool();
}
