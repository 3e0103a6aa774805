// The task editor and its flows. The editor knows nothing of the server: each flow hands it a save
// action. Request ids are drawn once per editor, so a retry or the resend after the overlap review
// carries the same id and the server makes one item of it.
#include "features/tasks/list_task_edit.h"
#include "base/async.h"

#include "api.h"
#include "appearance.h"
#include "base/api_error.h"
#include "calendar.h"
#include "calendar_projection.h"
#include "features/journal/journal_time.h"
#include "format.h"
#include "l10n/l10n.h"
#include "ui/capped_field.h"
#include "ui/controls.h"
#include "ui/date_grid.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTimeEdit>
#include <QtWidgets/QToolButton>

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

namespace {

// Runs the modal dialogs that add or change a task, a plan row or a calendar event, as coroutines
// awaiting each dialog's outcome. A flow fills Args with start values and a save action, then
// awaits _TaskEditor::open. Save hands a TaskEditResult to that action: a normal return closes the
// editor with the same result, a throw keeps it open with a message. Plan and event saves go
// through _withCalendarReview, which repeats the request while the reply asks for confirmation.
// Widgets can vanish during a co_await, so they are held by QPointer and tested after it.
QLocale personaLocale()
{
    return QLocale(textLanguage());
}

// A wall-clock date and time in the persona's language by an ICU skeleton ("yMMMd", "MMMdHm").
QString skeletonText(const QDateTime& wall, const char16_t* skeleton)
{
    // ICU reports errors through status rather than by throwing, and calls made with a failed
    // status do nothing. Checking after each group is therefore enough, and any failure yields an
    // empty string.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(textLanguage().toLatin1().constData());
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status))
        return {};
    // The skeleton names fields, not their order: the generator picks order and separators for the
    // locale, so "yMMMd" reads "Mar 5, 2024" in American English and day first in French.
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status))
        return {};
    // getGMT() returns a shared constant that ICU owns, while adoptTimeZone() takes ownership of
    // what it gets; hence the clone.
    format.adoptTimeZone(icu::TimeZone::getGMT()->clone());
    // The wall-clock fields are relabelled as UTC and printed by a formatter set to GMT, so the
    // two cancel out: 10:00 stays 10:00 in whatever zone the device is. Using the local zone on
    // one side alone would shift the text.
    const QDateTime utc(wall.date(), wall.time(), Qt::UTC);
    icu::UnicodeString out;
    format.format(double(utc.toMSecsSinceEpoch()), out);
    // The ICU buffer need not end in a null, so the length is passed along. The cast works because
    // both libraries store UTF-16 in 16-bit units, and QString copies the data before out goes
    // away.
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

// Turns a failed save into the sentence under the fields. The exception is rethrown so that its
// type can be matched; the pointer must not be null, which _save ensures by asking for a text just
// when it holds a failure.
QString notSavedText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiError& error) {
        // These two codes say that the item or plan differs from what the editor was opened on, so
        // the user gets a text about the change instead of the general failure text.
        if (error.error == u"list item changed" || error.error == u"plan changed")
            return t()->listsChanged();
        return t()->notSavedError(error.message);
    } catch (...) {
    }
    return t()->notSavedError(failureText(failure));
}

QPushButton* textButton(const QString& label, QWidget* parent)
{
    auto* button = new QPushButton(label, parent);
    button->setProperty("variant", QStringLiteral("text"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A glyph as a button icon in the muted colour of the context's theme.
QIcon glyphIcon(KevaGlyph glyph, const QWidget* context)
{
    // 36 pixels at a ratio of 2 make 18 logical units, which is why the glyph is painted into an
    // 18 by 18 rectangle. The ratio has to be set before the painter starts. The colour is baked
    // in: a later theme change does not recolour an icon already made.
    QPixmap pixmap(36, 36);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintGlyph(painter, glyph, QRectF(0, 0, 18, 18), tokens(context).muted);
    return QIcon(pixmap);
}

QToolButton* glyphButton(KevaGlyph glyph, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(48, 48);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(tip);
    // The button has no text, so a screen reader needs the name set by hand. planEditButton
    // replaces it with one that also holds the item's title.
    button->setAccessibleName(tip);
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(
        new KevaIcon({ .glyph = glyph, .color = &AppTokens::muted, .size = 19 }, button), 0, Qt::AlignCenter);
    return button;
}

StyledText* heading(const QString& text, QWidget* parent)
{
    auto* title = new StyledText(text, textStyle(20, QFont::DemiBold, 26), parent);
    title->setHeading(true);
    title->setWrap(true);
    return title;
}

// Places a panel in the middle of the window. With limits 380 and 420, a window 1000 wide gives
// 920, clamped to 420; one 400 wide gives 320, raised to 380. The outer minimum then wins over
// minWidth, so a margin stays free on both sides even in a very narrow window.
QRect centred(const QWidget* panel, const QSize& window, int minWidth, int maxWidth)
{
    const int w = std::min(window.width() - 2 * AppSpace::lg, std::clamp(window.width() - 80, minWidth, maxWidth));
    // Wrapped text grows taller as the panel narrows, so the height is asked for the width just
    // found; the plain size hint serves where the layout has no such dependency.
    const int wanted = panel->hasHeightForWidth() ? panel->heightForWidth(w) : panel->sizeHint().height();
    const int h = std::min(wanted, window.height() - 2 * AppSpace::lg);
    return QRect((window.width() - w) / 2, (window.height() - h) / 2, w, h);
}

// A small dialog of one control with OK and Cancel, for the date and time pickers.
class PickerDialog : public ModalOverlay {
public:
    PickerDialog(QWidget* window, const QString& name)
        : ModalOverlay(window, AppRadii::sheet, AppRadii::sheet)
    {
        setObjectName(name);
        m_column = new QVBoxLayout(panel());
        m_column->setContentsMargins(AppSpace::xl, AppSpace::xl, AppSpace::xl, AppSpace::xl);
        m_column->setSpacing(AppSpace::md);
    }
    QVBoxLayout* column() const { return m_column; }
    // Cancel and OK at the end, as every dialog of the app has them; OK in the toolkit's own word, and
    // it finishes with `value`.
    void addButtons(std::function<QVariant()> value)
    {
        // Kept as a member for keyPressEvent; the OK handler holds a copy of its own. Call this
        // after the fields are in the column, since the button row is appended at the end.
        m_value = value;
        auto* row = new QHBoxLayout;
        row->setSpacing(AppSpace::sm);
        row->addStretch(1);
        auto* cancel = textButton(t()->actionCancel(), panel());
        cancel->setObjectName(QStringLiteral("cancel"));
        auto* ok = new QPushButton(QCoreApplication::translate("QPlatformTheme", "OK"), panel());
        ok->setObjectName(QStringLiteral("ok"));
        ok->setCursor(Qt::PointingHandCursor);
        row->addWidget(cancel);
        row->addWidget(ok);
        connect(ok, &QPushButton::clicked, this, [this, value] { finish(value()); });
        // Finishing without a value leaves the outcome an invalid QVariant, which the pickers
        // below turn into nullopt.
        connect(cancel, &QPushButton::clicked, this, [this] { finish(); });
        m_column->addLayout(row);
    }

protected:
    QRect panelRect(const QSize& window) const override { return centred(panel(), window, 380, 420); }

    // Return in the field takes its value, as OK does; on a focused button it stays that button's.
    void keyPressEvent(QKeyEvent* e) override
    {
        // Qt reports the main key as Key_Return and the keypad's as Key_Enter. Before addButtons
        // has run m_value is empty, and the key goes on to the base class.
        const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        if (enter && m_value && !qobject_cast<QAbstractButton*>(QApplication::focusWidget())) {
            finish(m_value());
            return;
        }
        ModalOverlay::keyPressEvent(e);
    }

private:
    QVBoxLayout* m_column;
    std::function<QVariant()> m_value;
};

// Opens the lists as a sheet of the app's own over the editor, instead of the toolkit's popup list
// over the dialog's buttons; a pick is the combo box's as a click in its list would be.
QCoro::Task<void> chooseInSheet(QPointer<QComboBox> box)
{
    if (!box)
        co_return;
    // The index and titles are copied out first, so the sheet's builder works on its own data and
    // does not reach back into the combo box.
    const int current = box->currentIndex();
    QStringList titles;
    for (int i = 0; i < box->count(); ++i)
        titles << box->itemText(i);
    const SheetBuilder builder = [titles, current](AppSheet* sheet) {
        sheet->setObjectName(QStringLiteral("listChoice"));
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(AppSpace::gutter, 0, AppSpace::gutter, AppSpace::xl);
        column->setSpacing(AppSpace::xs);
        column->addWidget(new SheetHeader({ .title = t()->listsTitle() }));
        for (int i = 0; i < titles.size(); ++i) {
            auto* row = new RadioRow(
                { .title = titles[i], .selected = i == current, .onTap = [sheet, i] { sheet->finish(i); } });
            row->setObjectName(QStringLiteral("list-%1").arg(i));
            column->addWidget(row);
        }
        return content;
    };
    const QVariant answer = co_await showAppSheet(box, builder);
    // The type is tested because row 0 is a valid pick: a sheet dismissed without an answer would
    // also convert to 0 and silently select the first list. The box may be gone as well, if the
    // editor closed under the sheet.
    if (!box || answer.metaType() != QMetaType::fromType<int>())
        co_return;
    const int picked = answer.toInt();
    box->setCurrentIndex(picked);
    // setCurrentIndex does not emit activated, and that is the signal the editor listens to.
    // Without this line the box would show the new list while m_listChoice kept the old one.
    Q_EMIT box->activated(picked);
}

class ListChoiceBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    // The base method is not called, so the native popup stays shut. The call returns at once and
    // the sheet runs on as a detached coroutine.
    void showPopup() override { detach(chooseInSheet(this), "list choice"); }
};

const QString kChanged = QStringLiteral("list item changed");

} // namespace

// ---- Helpers ------------------------------------------------------------------------------------------

std::optional<QTime> _timeOfDay(const QJsonValue& clock)
{
    // The clock comes as minutes since midnight: 570 gives 570 / 60 = 9 and 570 % 60 = 30, so
    // 09:30.
    const std::optional<int> minutes = clockMinutes(clock);
    if (!minutes)
        return std::nullopt;
    return QTime(*minutes / 60, *minutes % 60);
}

// The form handed to the save actions: 24-hour with leading zeros, such as "09:05", whatever the
// language. Text for the user comes from _TaskEditor::clock instead.
std::optional<QString> _timeValue(const std::optional<QTime>& time)
{
    if (!time)
        return std::nullopt;
    return time->toString(QStringLiteral("HH:mm"));
}

QString _withZone(const QString& text, const std::optional<QString>& zone)
{
    if (!zone)
        return text;
    return text + QStringLiteral(" · ") + calendarZoneLabel(*zone);
}

// Each byte becomes two hex digits, so requestId(16) is 32 characters long and requestId(12) is
// 24. The bytes come from the system's generator; the array can start uninitialized because the
// loop overwrites every one, with bounded(256) giving 0 to 255.
QString requestId(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char& byte : raw)
        byte = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

// Resolves to the chosen day, or to nullopt when the context is null or the dialog ends without a
// value. The caller's own widgets may be gone by then, so it must check them before use.
QCoro::Task<std::optional<QDate>> pickDateDialog(QWidget* context, QDate initial, QDate first, QDate last)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        co_return std::nullopt;
    auto* dialog = new PickerDialog(window, QStringLiteral("datePicker"));
    auto* calendar = new DateGrid({ .selected = initial,
                                      .first = first,
                                      .last = last,
                                      .locale = personaLocale(),
                                      .today = CalendarClock::instance().now().date() },
        dialog->panel());
    calendar->setObjectName(QStringLiteral("calendar"));
    dialog->column()->addWidget(calendar);
    dialog->addButtons([calendar] { return QVariant(calendar->selectedDate()); });
    // Activating a day in the grid finishes the dialog directly, with no need for OK. OK takes
    // whatever day is selected at that moment.
    QObject::connect(calendar, &DateGrid::activated, dialog, [dialog](QDate date) { dialog->finish(date); });
    dialog->open();
    calendar->setFocus();
    const QVariant answer = co_await dialog->outcome();
    if (!answer.isValid())
        co_return std::nullopt;
    co_return answer.toDate();
}

// Works like pickDateDialog, with a time field in place of the grid. The help text tells which
// time is being picked and in which zone it counts.
QCoro::Task<std::optional<QTime>> pickTimeDialog(QWidget* context, QTime initial, QString help)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        co_return std::nullopt;
    auto* dialog = new PickerDialog(window, QStringLiteral("timePicker"));
    auto* label = new StyledText(help, textStyle(13, QFont::Normal, 18), dialog->panel());
    label->setObjectName(QStringLiteral("help"));
    label->setColor(&AppTokens::muted);
    label->setWrap(true);
    dialog->column()->addWidget(label);
    auto* edit = new QTimeEdit(initial, dialog->panel());
    edit->setObjectName(QStringLiteral("time"));
    edit->setLocale(personaLocale());
    // The short format of the persona's language decides between a 12-hour and a 24-hour field and
    // leaves out seconds. _pickTime drops the seconds of its start value to match.
    edit->setDisplayFormat(personaLocale().timeFormat(QLocale::ShortFormat));
    // A field of the app's own: large digits, the arrow keys and the wheel step, no stock arrows.
    edit->setButtonSymbols(QAbstractSpinBox::NoButtons);
    edit->setAlignment(Qt::AlignCenter);
    edit->setStyleSheet(QStringLiteral("font-size: 28px; font-weight: 500;"));
    dialog->column()->addWidget(edit);
    dialog->addButtons([edit] { return QVariant(edit->time()); });
    dialog->open();
    edit->setFocus();
    const QVariant answer = co_await dialog->outcome();
    if (!answer.isValid())
        co_return std::nullopt;
    co_return answer.toTime();
}

// ---- The editor ---------------------------------------------------------------------------------------

_TaskEditor::_TaskEditor(QWidget* window, Args args)
    : ModalOverlay(window, AppRadii::sheet, AppRadii::sheet)
    , m_args(std::move(args))
    , m_due(m_args.date)
{
    setObjectName(QStringLiteral("taskEditor"));
    const auto texts = t();
    if (m_args.planEdit) {
        // An end is read just when there is a start. The rest of the class relies on this rule, no
        // end without a start: clearing the time resets both, and the end button is built only
        // while a start is set.
        m_start = _timeOfDay(m_args.planEdit->value(u"start"));
        if (m_start)
            m_end = _timeOfDay(m_args.planEdit->value(u"end"));
    }

    auto* outer = new QVBoxLayout(panel());
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(panel());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    m_body = body;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(AppSpace::xl, AppSpace::xl, AppSpace::xl, AppSpace::lg);
    column->setSpacing(AppSpace::md);
    column->addWidget(heading(m_args.title, body));

    if (planMode()) {
        auto* label = new StyledText(texts->taskName(), textStyle(13, QFont::Normal, 18), body);
        label->setColor(&AppTokens::muted);
        column->addWidget(label);
    }
    m_text = new CappedTextEdit(kMaxText, body);
    m_text->setObjectName(QStringLiteral("text"));
    m_text->setPlainText(m_args.text);
    m_text->setAccessibleName(texts->taskName());
    const int line = m_text->fontMetrics().lineSpacing();
    // The field grows from one line to three, plus 16 for its frame and padding: with a line
    // spacing of 20 that is 36 to 76. Longer text scrolls inside it.
    m_text->setMinimumHeight(line + 16);
    m_text->setMaximumHeight(3 * line + 16);
    column->addWidget(m_text);
    // Connected after setPlainText on purpose: refresh() uses m_save, m_spinner and m_cancel
    // without a null check, and they are created further down.
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] { refresh(); });

    if (!m_args.lists.isEmpty()) {
        m_list = new ListChoiceBox(body);
        m_list->setObjectName(QStringLiteral("list"));
        // "important" goes first whatever its place in the input, under the title the caller gave
        // it or else the stock one. From Home, important (Soon), Work the box shows Soon, Home,
        // Work.
        QString important = texts->listsUpcoming();
        for (const auto& [id, title] : m_args.lists)
            if (id == u"important")
                important = title;
        m_list->addItem(important, QStringLiteral("important"));
        for (const auto& [id, title] : m_args.lists)
            if (id != u"important")
                m_list->addItem(title, id);
        // activated reports a pick by the user, not the selection the box starts with. Until
        // someone picks, m_listChoice stays as it was and the first row is merely shown.
        connect(m_list, &QComboBox::activated, this,
            [this](int index) { m_listChoice = m_list->itemData(index).toString(); });
        column->addWidget(m_list);
    }

    // A plan row whose day may not change gets no date row at all, so m_date stays null and
    // refresh() has to test it.
    if (!planMode() || m_args.canChangeDate) {
        auto* row = new QHBoxLayout;
        row->setSpacing(AppSpace::xs);
        m_date = new QPushButton(body);
        m_date->setObjectName(QStringLiteral("date"));
        m_date->setProperty("variant", QStringLiteral("text"));
        m_date->setIcon(glyphIcon(KevaGlyph::calendar, body));
        connect(m_date, &QPushButton::clicked, this, [this] { detach(pickDate(), "task date pick"); });
        row->addWidget(m_date);
        row->addStretch(1);
        // Outside plan mode the date can be taken away, and the result then has no due. In plan
        // mode the day can be replaced but not cleared, so the button is left out.
        if (!planMode()) {
            m_clearDate = glyphButton(KevaGlyph::close, texts->taskClearDate(), body);
            m_clearDate->setObjectName(QStringLiteral("clearDate"));
            connect(m_clearDate, &QToolButton::clicked, this, [this] {
                m_due.reset();
                refresh();
            });
            row->addWidget(m_clearDate);
        }
        column->addLayout(row);
    }

    // The panel stays empty here; _planTime fills it at the end of the constructor and refills it
    // after each change. Outside plan mode m_time is null and _planTime does nothing.
    if (planMode()) {
        m_time = new QWidget(body);
        m_time->setObjectName(QStringLiteral("timePanel"));
        m_timeLayout = new QVBoxLayout(m_time);
        m_timeLayout->setContentsMargins(0, 0, 0, 0);
        m_timeLayout->setSpacing(AppSpace::xs);
        column->addWidget(m_time);
    }

    m_error = new StyledText(QString(), textStyle(13, QFont::Normal, 18), body);
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setColor(&AppTokens::danger);
    m_error->setWrap(true);
    m_error->hide();
    column->addWidget(m_error);

    if (m_args.options) {
        // The factory may return null. Otherwise the column's layout makes the widget a child of
        // the body, so it is destroyed with the editor.
        m_options = m_args.options();
        if (m_options)
            column->addWidget(m_options);
    }
    column->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    // The buttons sit outside the scroll area, so they stay in reach when the fields are taller
    // than the window.
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(AppSpace::xl, 0, AppSpace::xl, AppSpace::xl);
    buttons->setSpacing(AppSpace::sm);
    buttons->addStretch(1);
    m_cancel = textButton(texts->actionCancel(), panel());
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_save = new QPushButton(texts->actionSave(), panel());
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setCursor(Qt::PointingHandCursor);
    // The spinner lies inside the button, centred. While it turns, refresh() empties the button's
    // text so that the two do not overlap.
    auto* saveLayout = new QHBoxLayout(m_save);
    saveLayout->setContentsMargins(0, 0, 0, 0);
    m_spinner = new Spinner({ .size = 18, .color = &AppTokens::onAccent }, m_save);
    saveLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_spinner->hide();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    outer->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, [this] { finish(); });
    connect(m_save, &QPushButton::clicked, this, [this] { detach(_save(), "task save"); });

    // Both calls come last because they touch widgets from all over the constructor. From here on,
    // _planTime redraws the time panel and refresh() the state of everything else.
    _planTime();
    refresh();
}

// Resolves to the saved values, or to nullopt when there is no window or the user dismissed the
// editor. A result therefore means that the save action has already completed, and the flows need
// not save anything themselves.
QCoro::Task<std::optional<TaskEditResult>> _TaskEditor::open(QWidget* context, Args args)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        co_return std::nullopt;
    auto* editor = new _TaskEditor(window, std::move(args));
    // The static open of this class hides the inherited one, so the base has to be named.
    editor->ModalOverlay::open();
    editor->m_text->setFocus();
    editor->m_text->moveCursor(QTextCursor::End);
    const QVariant answer = co_await editor->outcome();
    if (!answer.isValid())
        co_return std::nullopt;
    co_return answer.value<TaskEditResult>();
}

QString _TaskEditor::errorText() const
{
    // isHidden() reflects the explicit hide() and show() of the label itself. isVisible() would
    // also be false whenever a parent is not on screen, and the text would be lost.
    return m_error->isHidden() ? QString() : m_error->text();
}

std::optional<QString> _TaskEditor::startZone() const
{
    if (!m_args.planEdit)
        return std::nullopt;
    const QJsonValue zone = m_args.planEdit->value(u"timezone");
    return zone.isString() ? std::optional<QString>(zone.toString()) : std::nullopt;
}

std::optional<QString> _TaskEditor::endZone() const
{
    // The end has a zone of its own only if the flow passed one; otherwise both ends share the
    // start's, and timeText prints a single label.
    return m_args.endZone ? m_args.endZone : startZone();
}

// Collects the fields in the form the save actions take: the day as "2024-03-05", times as
// "09:05", the text without outer blanks. A missing date or time stays nullopt rather than an
// empty string.
TaskEditResult _TaskEditor::result() const
{
    return {
        .due = m_due ? std::optional<QString>(m_due->toString(QStringLiteral("yyyy-MM-dd"))) : std::nullopt,
        .end = _timeValue(m_end),
        .list = m_listChoice,
        .start = _timeValue(m_start),
        .text = m_text->toPlainText().trimmed(),
    };
}

QString _TaskEditor::clock(const QTime& time) const
{
    return personaLocale().toString(time, QLocale::ShortFormat);
}

QString _TaskEditor::timeText() const
{
    if (!m_start)
        return {};
    if (!m_end)
        return _withZone(clock(*m_start), startZone());
    // With equal zones the label is written once, after both times: "09:00–10:30 · A". Otherwise
    // each time carries its own: "09:00 · A – 12:30 · B". Two missing zones count as equal, and no
    // label is added.
    if (startZone() == endZone())
        return _withZone(clock(*m_start) + QStringLiteral("–") + clock(*m_end), startZone());
    return _withZone(clock(*m_start), startZone()) + QStringLiteral(" – ") + _withZone(clock(*m_end), endZone());
}

QString _TaskEditor::pickHelp(bool end) const
{
    const auto texts = t();
    if (end)
        return _withZone(texts->taskEnd(), endZone());
    return _withZone(m_start ? texts->taskStart() : texts->taskAddTime(), startZone());
}

// Rebuilds the time panel from m_start, m_end and m_expanded. The handlers change those fields and
// call this again instead of adjusting single controls, so the panel cannot drift from the values.
void _TaskEditor::_planTime()
{
    if (!m_time)
        return;
    // A button may be rebuilding the panel from its own click: its deletion waits for the loop.
    for (QWidget* w : m_time->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // The old controls live on until the event loop deletes them. Hidden and without a name,
        // they neither show beside the new ones nor turn up in a search by object name.
        w->hide();
        w->setObjectName(QString());
        w->deleteLater();
    }
    // Taking an item out of a layout and deleting it does not delete its widget; those are covered
    // by deleteLater above.
    while (QLayoutItem* item = m_timeLayout->takeAt(0)) {
        if (QLayout* row = item->layout())
            delete row;
        else
            delete item;
    }
    const auto texts = t();
    // Without a start the panel is a single button. The end is not offered, which keeps an end
    // from existing alone.
    if (!m_start) {
        auto* add = textButton(texts->taskAddTime(), m_time);
        add->setObjectName(QStringLiteral("addTime"));
        add->setIcon(glyphIcon(KevaGlyph::time, m_time));
        connect(add, &QPushButton::clicked, this, [this] { detach(_pickTime(false), "task time pick"); });
        m_timeLayout->addWidget(add, 0, Qt::AlignLeft);
        regrow();
        return;
    }
    auto* summary = textButton(texts->timeTitle() + QStringLiteral(" · ") + timeText(), m_time);
    summary->setObjectName(QStringLiteral("timeSummary"));
    summary->setIcon(glyphIcon(m_expanded ? KevaGlyph::down : KevaGlyph::right, m_time));
    summary->setCheckable(true);
    summary->setChecked(m_expanded);
    summary->setAccessibleDescription(m_expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed"));
    connect(summary, &QPushButton::clicked, this, [this] {
        m_expanded = !m_expanded;
        _planTime();
    });
    m_timeLayout->addWidget(summary, 0, Qt::AlignLeft);
    if (!m_expanded) {
        regrow();
        return;
    }
    auto* rowBox = new QWidget(m_time);
    rowBox->setObjectName(QStringLiteral("timeRow"));
    auto* row = new FlowLayout(rowBox, AppSpace::xs, Qt::AlignLeft);
    auto* start = textButton(texts->taskStart() + QStringLiteral(" · ") + clock(*m_start), rowBox);
    start->setObjectName(QStringLiteral("pickStart"));
    connect(start, &QPushButton::clicked, this, [this] { detach(_pickTime(false), "task time pick"); });
    row->addWidget(start);
    auto* end
        = textButton(m_end ? texts->taskEnd() + QStringLiteral(" · ") + clock(*m_end) : texts->taskAddEnd(), rowBox);
    end->setObjectName(QStringLiteral("pickEnd"));
    connect(end, &QPushButton::clicked, this, [this] { detach(_pickTime(true), "task time pick"); });
    row->addWidget(end);
    if (m_end) {
        auto* clearEnd = glyphButton(KevaGlyph::close, texts->taskClearEnd(), rowBox);
        clearEnd->setObjectName(QStringLiteral("clearEnd"));
        // Clearing the end leaves the start, so the entry becomes a single point in time and the
        // button reads as adding an end again.
        connect(clearEnd, &QToolButton::clicked, this, [this] {
            m_end.reset();
            _planTime();
        });
        row->addWidget(clearEnd);
    }
    auto* clear = textButton(texts->taskClearTime(), rowBox);
    clear->setObjectName(QStringLiteral("clearTime"));
    connect(clear, &QPushButton::clicked, this, [this] {
        m_start.reset();
        m_end.reset();
        m_expanded = false;
        _planTime();
    });
    row->addWidget(clear);
    m_timeLayout->addWidget(rowBox);
    regrow();
}

void _TaskEditor::regrow()
{
    // The constructor's call of _planTime ends here: the editor is not on screen yet, so there is
    // nothing to move.
    if (!isVisible())
        return;
    // Controls just added to a shown dialog show from the event loop, and only then take room:
    // measure after them.
    QPointer<_TaskEditor> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            // By the time the queued call runs, the editor may be deleted, or finished but not yet
            // deleted. Neither should be placed again.
            if (!self || self->isFinished())
                return;
            // The layout is brought up to date first because panelRect takes the wanted height
            // from the body's size hints.
            self->m_body->layout()->activate();
            self->place();
        },
        Qt::QueuedConnection);
}

// The one place that derives the state of the fixed controls from m_due, m_saving and the text.
// Change those fields first, then call this; it is cheap enough to run on each keystroke.
void _TaskEditor::refresh()
{
    if (m_date) {
        // The time is not printed. Noon is used because midnight can be missing on a day when the
        // clocks change, and Qt would then have to move the value.
        m_date->setText(m_due ? skeletonText(QDateTime(*m_due, QTime(12, 0)), u"yMMMd") : t()->taskPickDate());
        m_date->setEnabled(!m_saving);
    }
    if (m_clearDate)
        m_clearDate->setVisible(m_due.has_value());
    if (m_clearDate)
        m_clearDate->setEnabled(!m_saving);
    m_text->setReadOnly(m_saving);
    if (m_list)
        m_list->setEnabled(!m_saving);
    if (m_time)
        m_time->setEnabled(!m_saving);
    if (m_options)
        m_options->setVisible(!m_saving);
    // Text of blanks alone cannot be saved. _save makes the same test again on its own.
    m_save->setEnabled(!m_saving && !m_text->toPlainText().trimmed().isEmpty());
    m_save->setText(m_saving ? QString() : t()->actionSave());
    m_spinner->setVisible(m_saving);
    // Cancel works during a save too. It closes the editor but does not stop the request, and
    // _save notices that through isFinished().
    m_cancel->setEnabled(true);
}

void _TaskEditor::setSaving(bool saving)
{
    m_saving = saving;
    refresh();
}

QCoro::Task<void> _TaskEditor::pickDate()
{
    QPointer<_TaskEditor> self(this);
    const QDate initial = m_due.value_or(CalendarClock::instance().now().date());
    auto picking = pickDateDialog(this, initial);
    const std::optional<QDate> picked = co_await std::move(picking);
    // self is tested first, since isFinished() would otherwise run on a deleted editor. A
    // cancelled picker leaves m_due as it was.
    if (!self || isFinished() || !picked)
        co_return;
    m_due = picked;
    refresh();
}

QCoro::Task<void> _TaskEditor::_pickTime(bool end)
{
    QPointer<_TaskEditor> self(this);
    // An end not yet set starts from the start time: with a start of 09:00 the end picker opens at
    // 09:00. Where neither is known, the current time is offered.
    std::optional<QTime> from = end ? (m_end ? m_end : m_start) : m_start;
    const QTime initial = from.value_or(CalendarClock::instance().now().time());
    auto picking = pickTimeDialog(this, QTime(initial.hour(), initial.minute()), pickHelp(end));
    const std::optional<QTime> picked = co_await std::move(picking);
    if (!self || isFinished() || !picked)
        co_return;
    if (end) {
        m_end = picked;
    } else {
        // Setting the first time opens the panel, so the button for the end is visible at once.
        // Later changes leave the panel as the user had it.
        if (!m_start)
            m_expanded = true;
        m_start = picked;
    }
    _planTime();
}

QCoro::Task<void> _TaskEditor::_save()
{
    const QString text = m_text->toPlainText().trimmed();
    // Guards against a second call while a save is under way and against one after the dialog has
    // finished; either could send the request again.
    if (text.isEmpty() || m_saving || isFinished())
        co_return;
    // Taken once, before the wait. The same value is sent and later returned from open(), so the
    // flow learns exactly what was saved.
    const TaskEditResult value = result();
    QPointer<_TaskEditor> self(this);
    m_error->hide();
    setSaving(true);
    std::exception_ptr failure;
    bool declined = false;
    // The outcome is merely noted inside the handlers. Widgets are touched further down, after the
    // check that the editor still exists.
    try {
        auto saving = m_args.save(value);
        co_await std::move(saving);
    } catch (const _CalendarReviewCancelled&) {
        // The user declined in the overlap review, which is no error: the editor becomes usable
        // again with its fields intact and shows no message.
        declined = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // Dismissed meanwhile: the request has done its work, nothing is shown.
    if (!self || isFinished())
        co_return;
    if (!declined && !failure) {
        finish(QVariant::fromValue(value));
        co_return;
    }
    // After a failure the fields are unlocked with the input untouched, so Save can be pressed
    // again. The message may take new lines, hence regrow().
    setSaving(false);
    if (failure) {
        m_error->setText(notSavedText(failure));
        m_error->show();
        regrow();
    }
}

QRect _TaskEditor::panelRect(const QSize& window) const
{
    // As tall as the fields and the actions want, up to the window; the fields scroll beyond that.
    const QRect box = centred(panel(), window, 280, planMode() ? 420 : 480);
    // The body is measured directly. A scroll area limits its own size hint, so the height in box
    // could be too small for the fields; just the x and the width of box are kept.
    const int fields = m_body->hasHeightForWidth() ? m_body->heightForWidth(box.width()) : m_body->sizeHint().height();
    // Adds the button row to the fields: the button's height, the row's bottom margin and a little
    // space between.
    const int wanted = fields + m_save->sizeHint().height() + AppSpace::xl + AppSpace::sm;
    const int h = std::min(wanted, window.height() - 2 * AppSpace::lg);
    return QRect(box.x(), (window.height() - h) / 2, box.width(), h);
}

// ---- The overlap review -------------------------------------------------------------------------------

CalendarReviewDialog::CalendarReviewDialog(QWidget* window, const QJsonObject& reply)
    : ModalOverlay(window, AppRadii::sheet, AppRadii::sheet)
{
    setObjectName(QStringLiteral("calendarReview"));
    const auto texts = t();
    auto* outer = new QVBoxLayout(panel());
    outer->setContentsMargins(AppSpace::xl, AppSpace::xl, AppSpace::xl, AppSpace::xl);
    outer->setSpacing(AppSpace::md);
    outer->addWidget(heading(texts->planCalendarOverlaps(), panel()));
    auto* scroll = new QScrollArea(panel());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("overlaps"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Matches a zone at the end of the text: "10:00Z", "10:00+02:00" and "10:00+0200" pass, a bare
    // "2024-03-05T10:00" does not. Without a zone the text names no definite instant, so the
    // overlap is listed by title alone.
    static const QRegularExpression zoned(QStringLiteral("(?:Z|[+-]\\d{2}:?\\d{2})$"));
    for (const QJsonObject& overlap : mapsOf(reply.value(u"overlaps"))) {
        auto* title = new StyledText(str(overlap.value(u"title")), textStyle(15, QFont::Medium, 20), body);
        title->setObjectName(QStringLiteral("overlapTitle"));
        title->setWrap(true);
        column->addWidget(title);
        const QJsonValue startAt = overlap.value(u"start_at");
        if (startAt.isString() && zoned.match(startAt.toString()).hasMatch()) {
            if (const std::optional<QDateTime> instant = calendarInstant(startAt)) {
                // The instant is moved to the zone the calendar displays before its date and time
                // are printed, since skeletonText prints wall-clock fields as they stand.
                const QDateTime shown = CalendarClock::instance().display(*instant);
                auto* when
                    = new StyledText(skeletonText(shown, u"MMMd") + QLatin1Char(' ') + skeletonText(shown, u"Hm"),
                        textStyle(13, QFont::Normal, 18), body);
                when->setObjectName(QStringLiteral("overlapTime"));
                when->setColor(&AppTokens::muted);
                column->addWidget(when);
            }
        }
        column->addSpacing(AppSpace::sm);
    }
    column->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(AppSpace::sm);
    buttons->addStretch(1);
    // The toolkit's own Cancel label, without its mnemonic.
    QDialogButtonBox standard(QDialogButtonBox::Cancel);
    m_no = textButton(standard.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')), panel());
    m_no->setObjectName(QStringLiteral("cancel"));
    m_yes = new QPushButton(texts->planCalendarSaveAnyway(), panel());
    m_yes->setObjectName(QStringLiteral("saveAnyway"));
    buttons->addWidget(m_no);
    buttons->addWidget(m_yes);
    outer->addLayout(buttons);
    // Just the other button finishes with true. Cancel leaves an invalid outcome, whose toBool()
    // is false, so any ending without a value counts as a refusal.
    connect(m_no, &QPushButton::clicked, this, [this] { finish(); });
    connect(m_yes, &QPushButton::clicked, this, [this] { finish(true); });
}

QRect CalendarReviewDialog::panelRect(const QSize& window) const
{
    return centred(panel(), window, 280, 440);
}

// ---- The flows ----------------------------------------------------------------------------------------

QCoro::Task<QJsonObject> _withCalendarReview(
    QWidget* context, std::function<QCoro::Task<QJsonObject>(std::optional<QString>)> send)
{
    QPointer<QWidget> caller(context);
    // Empty in the first round, so the first request goes out unconfirmed. Later rounds carry the
    // string from the latest reply.
    std::optional<QString> confirmation;
    for (;;) {
        auto sending = send(confirmation);
        QJsonObject reply = co_await std::move(sending);
        const QJsonValue asked = reply.value(u"confirmation");
        // A reply without a confirmation string ends the loop, but that does not make it a
        // success: the caller has to judge the content, as saveEvent does with "ok".
        if (!asked.isString())
            co_return reply;
        // With no window left nobody can be asked, and that is treated like a refusal rather than
        // as consent.
        if (!caller || !caller->window())
            throw _CalendarReviewCancelled {};
        auto* dialog = new CalendarReviewDialog(caller->window(), reply);
        dialog->open();
        dialog->saveAnywayButton()->setFocus();
        const QVariant answer = co_await dialog->outcome();
        if (!answer.toBool() || !caller)
            throw _CalendarReviewCancelled {};
        // The loop goes on instead of sending just once more, because the next reply may again ask
        // for confirmation. The user then sees a new dialog built from that reply.
        confirmation = asked.toString();
    }
}

namespace {

QString planTitleOf(const QJsonObject& item)
{
    // The first key that is present and not null wins, even if its text is empty. With a null
    // "edit_title" and a "title" of "Call", the result is "Call" and "text" is not looked at.
    for (const char16_t* key : { u"edit_title", u"title", u"text" }) {
        const QJsonValue value = item.value(QStringView(key));
        if (!value.isUndefined() && !value.isNull())
            return str(value);
    }
    return {};
}

QCoro::Task<void> undoMove(QPointer<QWidget> caller, QJsonObject planEdit)
{
    std::exception_ptr failure;
    try {
        auto undoing = Api::instance().undoCalendarEdit(planEdit);
        co_await std::move(undoing);
    } catch (...) {
        failure = std::current_exception();
    }
    // The undo has already been carried out or has failed by now. If the window is gone, the toast
    // alone is dropped.
    if (!caller)
        co_return;
    toast(caller, failure ? t()->workspaceUndoFailed() : t()->workspaceMoveUndone());
}

// Every awaited task below is made in a statement of its own: GCC 12 can destroy a temporary of a
// co_await expression twice. The save actions are plain coroutines with their values as parameters: the editor that
// holds the action may go away while a save is under way.
QCoro::Task<void> savePlan(QPointer<QWidget> caller, QJsonObject planEdit, bool canChangeDate,
    std::shared_ptr<QJsonObject> last, TaskEditResult result)
{
    // The reply goes into the shared object last, because the editor passes back just the
    // TaskEditResult and editPlanTask needs the reply's "after" to offer the undo. The send
    // function may run several times, so it holds copies of its values.
    auto sending = _withCalendarReview(caller, [planEdit, canChangeDate, result](std::optional<QString> c) {
        // The day and the request for a conflict review are tied to canChangeDate; without it the
        // edit covers the text and times and carries no target day.
        return Api::instance().editPlan(planEdit, result.text, result.start, result.end,
            { .toDay = canChangeDate ? result.due : std::nullopt,
                .reviewConflicts = canChangeDate,
                .confirmation = c });
    });
    *last = co_await std::move(sending);
}

QCoro::Task<void> saveEvent(QPointer<QWidget> caller, QString id, std::optional<QString> section, TaskEditResult result)
{
    const CalendarClock& clock = CalendarClock::instance();
    // The times in the result are bare wall-clock texts, so a zone has to go with them: the one
    // chosen for display, or else the device's.
    const std::optional<QString> zone = clock.displayZone() ? clock.displayZone() : clock.deviceZone();
    auto sending = _withCalendarReview(caller, [id, result, zone, section](std::optional<QString> c) {
        return Api::instance().createCalendarEvent(
            id, result.due.value_or(QString()), result.text, result.start, result.end, zone, section, c);
    });
    const QJsonObject reply = co_await std::move(sending);
    // A 200 that does not say the event was made has made nothing: the editor stays with the failure.
    // The server's code is no sentence: the user reads one of ours.
    if (reply.value(u"ok") != QJsonValue(true))
        throw ApiError(t()->serverNotConfirmed(), 200, str(reply.value(u"error")));
}

QCoro::Task<void> saveListTask(QString listId, qint64 index, QString itemKey,
    std::function<void(const QJsonObject&)> onSaved, TaskEditResult result)
{
    auto saving = Api::instance().editListItem(listId, index, itemKey, result.text, result.due);
    const QJsonObject reply = co_await std::move(saving);
    // Runs inside the save, before the editor closes. An exception thrown by the callback would
    // therefore appear in the editor as a failed save.
    if (onSaved)
        onSaved(reply);
}

} // namespace

// Returns null for an item without "plan_edit", so the caller must test the result. The button is
// created without a parent; the caller owns it until it is put into a widget or layout.
QWidget* planEditButton(QWidget* context, const QJsonObject& item, bool canChangeDate)
{
    Q_UNUSED(context)
    if (asMap(item.value(u"plan_edit")).isEmpty())
        return nullptr;
    auto* button = glyphButton(KevaGlyph::edit, t()->taskEdit(), nullptr);
    button->setObjectName(QStringLiteral("planEdit"));
    // The title is added so that a screen reader can tell the edit buttons of several rows apart.
    button->setAccessibleName(t()->taskEdit() + QStringLiteral(". ") + planTitleOf(item));
    // The flow belongs to the window, not to the row: the page rebuilds its rows every minute and on
    // every reload, and the overlap review, the failures and the undo must still reach the user.
    QObject::connect(button, &QToolButton::clicked, button, [button, item, canChangeDate] {
        detach(editPlanTask(button->window(), item, canChangeDate), "plan task edit");
    });
    return button;
}

QCoro::Task<bool> editPlanTask(QWidget* context, QJsonObject item, bool canChangeDate)
{
    const QJsonObject planEdit = asMap(item.value(u"plan_edit"));
    // Nothing to edit: no dialog is opened, and the answer is the same false as for a cancelled
    // editor.
    if (planEdit.isEmpty())
        co_return false;
    QPointer<QWidget> caller(context);
    auto last = std::make_shared<QJsonObject>();
    _TaskEditor::Args args;
    args.title = t()->taskEdit();
    args.text = planTitleOf(item);
    if (canChangeDate) {
        // A missing or malformed day leaves args.date empty. The editor then shows its text for
        // picking a date, and the picker opens on today.
        const QDate day = QDate::fromString(str(planEdit.value(u"day")), QStringLiteral("yyyy-MM-dd"));
        if (day.isValid())
            args.date = day;
    }
    args.planEdit = planEdit;
    args.canChangeDate = canChangeDate;
    const QJsonValue endZone = item.value(u"source_end_zone");
    if (endZone.isString() && !endZone.toString().isEmpty())
        args.endZone = endZone.toString();
    // The action owns copies of all it needs. The QPointer lets the overlap review find out
    // whether the window is still there.
    args.save = [caller, planEdit, canChangeDate, last](TaskEditResult result) {
        return savePlan(caller, planEdit, canChangeDate, last, std::move(result));
    };
    auto editing = _TaskEditor::open(context, std::move(args));
    const std::optional<TaskEditResult> done = co_await std::move(editing);
    if (done && canChangeDate && caller) {
        const QJsonObject moved = asMap(asMap(last->value(u"after")).value(u"plan_edit"));
        // A different item_key in the reply is taken as the sign of a move. An edit that keeps the
        // key closes without a toast, and so does a reply without "after".
        if (!moved.isEmpty() && moved.value(u"item_key") != planEdit.value(u"item_key")) {
            // A toast already on screen is dismissed first, so the one with the undo action does
            // not have to share the place or wait.
            if (Toast* shown = currentToast(caller->window()))
                shown->dismiss();
            QPointer<QWidget> host(caller);
            toast(caller, t()->planCalendarSaved(),
                { .action = ToastAction { t()->taskUndo(),
                      [host, moved] { detach(undoMove(host, moved), "task move undo"); } },
                    .duration = AppAppearance::instance().undoDuration() });
        }
    }
    co_return done.has_value();
}

QCoro::Task<void> addCalendarEvent(QWidget* context, QDate day, std::optional<QString> section)
{
    // Drawn here, outside the save action, which can run several times for one editor.
    const QString id = requestId(16);
    QPointer<QWidget> caller(context);
    _TaskEditor::Args args;
    args.title = t()->planCalendarAdd();
    args.date = day;
    // Present but empty: the editor finds no start, end or zone in it and starts without a time.
    args.planEdit = QJsonObject();
    args.canChangeDate = true;
    args.save
        = [caller, id, section](TaskEditResult result) { return saveEvent(caller, id, section, std::move(result)); };
    auto editing = _TaskEditor::open(context, std::move(args));
    co_await std::move(editing);
}

QCoro::Task<bool> editListTask(QWidget* context, std::optional<QString> due, qint64 index, QString itemKey,
    QString listId, QString text, std::function<void(const QJsonObject&)> onSaved, std::function<QWidget*()> options)
{
    _TaskEditor::Args args;
    args.title = t()->taskEdit();
    args.text = text;
    if (due) {
        // A due text that is no date in this form is treated as no due date, and saving then sends
        // none unless the user picks one.
        const QDate date = QDate::fromString(*due, QStringLiteral("yyyy-MM-dd"));
        if (date.isValid())
            args.date = date;
    }
    args.options = std::move(options);
    args.save = [listId, index, itemKey, onSaved](
                    TaskEditResult result) { return saveListTask(listId, index, itemKey, onSaved, std::move(result)); };
    auto editing = _TaskEditor::open(context, std::move(args));
    const std::optional<TaskEditResult> done = co_await std::move(editing);
    // True means saved. False covers both a dismissed editor and a context without a window.
    co_return done.has_value();
}

QCoro::Task<void> addListTask(QWidget* context, QList<std::pair<QString, QString>> lists, std::optional<QString> listId)
{
    const QString id = requestId(12);
    _TaskEditor::Args args;
    args.title = t()->taskAdd();
    // New tasks start with today as their date; the user can change it or clear it before saving.
    args.date = CalendarClock::instance().now().date();
    // The chooser appears just when the caller has not fixed a list. An empty selection of lists
    // leaves it out as well.
    if (!listId)
        args.lists = std::move(lists);
    args.save = [id, listId](TaskEditResult result) {
        // A list fixed by the caller takes precedence over a pick. With neither, the request goes
        // out without a list.
        return Api::instance().addListItem(id, result.text, result.due, listId ? listId : result.list);
    };
    auto editing = _TaskEditor::open(context, std::move(args));
    co_await std::move(editing);
}
