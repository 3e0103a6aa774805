/*
 * Lists the entries read from /api/helped and lets each be reworded or deleted through a modal
 * dialog. load() hands the read to readForPage(), and render() rebuilds the column from m_entries
 * and m_error. A tap on a row runs act(), which awaits the dialog, asks once more before a delete
 * and gives the request body to send(); the reply to that carries the new list. The screen can be
 * destroyed during these waits, so act() and send() hold a QPointer and test it before touching
 * the screen again.
 */
#include "features/progress/helped.h"

#include "api.h"
#include "base/async.h"
#include "base/json.h"
#include "date_format.h"
#include "l10n/l10n.h"
#include "ui/capped_field.h"
#include "ui/controls.h"
#include "ui/page_read.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include <algorithm>

namespace {

// The label is a pointer to a translation method, not a string, so the text is looked up at each
// call in the language active then.
struct Situation {
    QStringView key;
    QString (AppLocalizations::*label)() const;
};

const Situation kSituations[] = {
    { u"anxiety", &AppLocalizations::storySituationAnxiety },
    { u"plan_broke", &AppLocalizations::storySituationPlan },
    { u"tired", &AppLocalizations::storySituationTired },
    { u"conflict", &AppLocalizations::storySituationConflict },
    { u"low", &AppLocalizations::storySituationLow },
};

// Gives the calendar day as it is written, with no conversion to local time: a stamp of 23:30 UTC
// on the 5th stays the 5th everywhere. Text that parses neither as a date nor as a date-time gives
// an invalid QDate, which callers must test.
QDate dayOf(const QJsonValue& value)
{
    const QString text = str(value).trimmed();
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (date.isValid())
        return date;
    const QDateTime at = QDateTime::fromString(text, Qt::ISODate);
    return at.isValid() ? QDate::fromString(text.left(10), Qt::ISODate) : QDate();
}

StyledText* styled(const QString& text, const TextStyle& style, ColorRef color = {})
{
    auto* label = new StyledText(text, style);
    if (color.isSet())
        label->setColor(color);
    return label;
}

QPushButton* button(const QString& label, const char* name, const char* variant, QWidget* parent)
{
    auto* b = new QPushButton(label, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setProperty("variant", QString::fromLatin1(variant));
    return b;
}

} // namespace

HelpedEditDialog::HelpedEditDialog(QWidget* window, const QString& text)
    : ModalOverlay(window, AppRadii::sheet, AppRadii::sheet)
{
    setObjectName(QStringLiteral("helpedEdit"));
    auto* column = new QVBoxLayout(panel());
    column->setContentsMargins(AppSpace::xl, AppSpace::xl, AppSpace::xl, AppSpace::xl);
    column->setSpacing(AppSpace::md);
    auto* title = styled(t()->storyHelpedEdit(), textStyle(20, QFont::DemiBold, 26));
    title->setHeading(true);
    column->addWidget(title);
    auto* field = new CappedTextEdit(kMaxLength, panel());
    m_field = field;
    m_field->setObjectName(QStringLiteral("helpedField"));
    m_field->setPlainText(text);
    const int line = m_field->fontMetrics().lineSpacing();
    // The height the widget needs around its text: border and document margin on both sides, plus
    // 4 pixels. With a line of 20, a border of 1 and a margin of 4 this is 2 * 5 + 4 = 14, so the
    // field may be 34 to 94 pixels high, which is one to four lines.
    const int frame = 2 * (m_field->frameWidth() + int(m_field->document()->documentMargin())) + 4;
    m_field->setMinimumHeight(line + frame);
    m_field->setMaximumHeight(4 * line + frame);
    column->addWidget(m_field);
    m_counter = lengthCounter(field, panel());
    m_counter->setObjectName(QStringLiteral("helpedCounter"));
    column->addWidget(m_counter);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(AppSpace::sm);
    m_delete = button(t()->storyHelpedDelete(), "delete", "danger", panel());
    m_cancel = button(t()->actionCancel(), "cancel", "text", panel());
    m_save = button(t()->storySave(), "save", "filled", panel());
    buttons->addWidget(m_delete);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);
    // Deleting is an answer of its own: no typed text can be mistaken for it.
    connect(m_delete, &QPushButton::clicked, this, [this] { finish(true); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { finish(); });
    // The answer's type carries the choice: Delete finishes with a bool, Save with a string and
    // Cancel with no argument. ask() tells them apart by that type, so the two sides must change
    // together.
    connect(m_save, &QPushButton::clicked, this, [this] { finish(m_field->toPlainText().trimmed()); });
}

QRect HelpedEditDialog::panelRect(const QSize& window) const
{
    // The panel is 80 pixels narrower than the window, held between 280 and 480, and then cut to
    // the window itself. Windows of 1000, 400, 300 and 250 give 480, 320, 280 and 250.
    const int w = std::min(window.width(), std::clamp(window.width() - 80, 280, 480));
    // The height follows the content until it would come closer than one xl margin to the top and
    // bottom of the window.
    const int h = std::min(panel()->sizeHint().height(), window.height() - 2 * AppSpace::xl);
    return { (window.width() - w) / 2, (window.height() - h) / 2, w, h };
}

QCoro::Task<HelpedEdit> HelpedEditDialog::ask(QWidget* context, QString text)
{
    QWidget* window = context ? context->window() : nullptr;
    // With no context there is no window to cover, and the caller gets the same answer as for a
    // cancelled dialog.
    if (!window)
        co_return HelpedEdit {};
    auto* dialog = new HelpedEditDialog(window, text);
    dialog->open();
    dialog->field()->setFocus();
    dialog->field()->moveCursor(QTextCursor::End);
    const QVariant answer = co_await dialog->outcome();
    // Both the type and the value are checked, so a false bool does not count as a delete. An
    // answer that is neither true nor a string falls through to Kind::none.
    if (answer.typeId() == QMetaType::Bool && answer.toBool())
        co_return HelpedEdit { .kind = HelpedEdit::Kind::remove };
    if (answer.typeId() == QMetaType::QString)
        co_return HelpedEdit { .kind = HelpedEdit::Kind::save, .text = answer.toString() };
    co_return HelpedEdit {};
}

QString HelpedScreen::situationLine(const QJsonObject& entry)
{
    const QString key = str(entry.value(u"situation"));
    // The general label stands unless a key in the table matches, so a missing or unknown
    // situation still gives a readable line.
    QString line = t()->storySituationOther();
    for (const Situation& s : kSituations)
        if (key == s.key)
            line = (t().get()->*s.label)();
    const QDate day = dayOf(entry.value(u"date"));
    if (day.isValid())
        line += QStringLiteral(" · ") + formatDate(day, QStringLiteral("d MMMM"));
    return line;
}

HelpedScreen::HelpedScreen(QWidget* parent)
    : SubPage(
        { .title = t()->storyHelped(), .subtitle = t()->storyHelpedHint(), .onRefresh = [this] { return load(); } },
        parent)
{
    setObjectName(QStringLiteral("helpedScreen"));
    auto* content = new QWidget;
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(0, AppSpace::md, 0, 0);
    m_column->setSpacing(AppSpace::md);
    addChild(content);
    // m_column has to exist by now, because render() clears and fills it. This first draw happens
    // before the read is started below.
    render();
    // A constructor cannot await, so the read is detached and runs on while the page is already in
    // place.
    detach(load(), "helped load");
}

QCoro::Task<void> HelpedScreen::load()
{
    const QString path = QStringLiteral("/api/helped");
    QCoro::Task<QJsonObject> read = Api::instance().get(path);
    // The store and the redraw are passed as separate steps, together with m_error, which render()
    // consults later. Opening the page, refreshing it and the retry action all come through here.
    PageRead steps { .keep = [this](QJsonObject reply) { m_entries = mapsOf(reply.value(u"items")); },
        .render = [this] { render(); } };
    co_await readForPage(this, std::move(read), m_error, std::move(steps));
}

// The entry is taken by value because it is used again after the dialog has closed; a reference
// could dangle once the coroutine has been suspended.
QCoro::Task<void> HelpedScreen::act(QJsonObject entry)
{
    QPointer<HelpedScreen> self(this);
    const QString current = str(entry.value(u"text"));
    const HelpedEdit edit = co_await HelpedEditDialog::ask(this, current);
    // A cancelled dialog and a destroyed screen end the same way, before the screen is used again.
    if (edit.kind == HelpedEdit::Kind::none || !self)
        co_return;
    const QString id = str(entry.value(u"id"));
    if (edit.kind == HelpedEdit::Kind::remove) {
        const QString label = t()->storyHelpedDelete();
        const QString question = t()->storyHelpedDeleteAsk();
        // This second question is another wait in which the screen can go away, hence the second
        // test of self.
        const bool yes = co_await confirm(this, label, question, { .destructive = true });
        if (!yes || !self)
            co_return;
        QJsonObject body { { QStringLiteral("id"), id }, { QStringLiteral("action"), QStringLiteral("delete") } };
        co_await send(std::move(body));
        co_return;
    }
    // Saving a blank field sends nothing and leaves the entry as it was; removing an entry takes
    // the Delete button.
    if (edit.text.isEmpty())
        co_return;
    QJsonObject body { { QStringLiteral("id"), id }, { QStringLiteral("action"), QStringLiteral("edit") },
        { QStringLiteral("text"), edit.text } };
    co_await send(std::move(body));
}

QCoro::Task<void> HelpedScreen::send(QJsonObject body)
{
    QPointer<HelpedScreen> self(this);
    try {
        const QString path = QStringLiteral("/api/helped/edit");
        const QJsonObject reply = co_await Api::instance().post(path, body);
        if (!self)
            co_return;
        // The reply's list replaces the old one as a whole, so there is no local patching of the
        // edited entry and no second read. If the post fails, m_entries and the rows stay as they
        // were and a toast tells why.
        m_entries = mapsOf(reply.value(u"items"));
        render();
    } catch (...) {
        if (!self)
            co_return;
        toast(this, t()->progressNotSaved(failureText(std::current_exception())));
    }
}

void HelpedScreen::render()
{
    clearLayout(m_column);
    // A false result ends the drawing here. The code below dereferences m_entries, so it depends
    // on true being returned only when the list has been read.
    if (!addReadState(m_column, m_error, m_entries.has_value(), [this] { detach(load(), "helped retry"); }))
        return;
    // An empty list is a finished read with nothing in it, which the optional keeps apart from a
    // list not read yet.
    if (m_entries->isEmpty()) {
        auto* empty = new GlassCard({ .child = new EmptyLine({ .text = t()->storyHelpedEmpty() }) });
        empty->setObjectName(QStringLiteral("helpedEmpty"));
        m_column->addWidget(empty);
        return;
    }
    auto* rows = new QWidget;
    auto* layout = new QVBoxLayout(rows);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(AppSpace::xs);
    QPointer<HelpedScreen> self(this);
    for (const QJsonObject& entry : *m_entries) {
        auto* lines = new QWidget;
        auto* column = new QVBoxLayout(lines);
        column->setContentsMargins(0, AppSpace::xs, 0, AppSpace::xs);
        column->setSpacing(AppSpace::xxs);
        auto* text = styled(str(entry.value(u"text")), textStyle(15, QFont::Medium, 0));
        text->setObjectName(QStringLiteral("helpedText"));
        column->addWidget(text);
        auto* line = styled(situationLine(entry), textStyle(13, QFont::Normal, 0), &AppTokens::muted);
        line->setObjectName(QStringLiteral("helpedLine"));
        column->addWidget(line);
        const QString quote = str(entry.value(u"quote"));
        if (!quote.isEmpty()) {
            TextStyle italic = textStyle(13, QFont::Normal, 0);
            italic.font.setItalic(true);
            auto* quoted = styled(QStringLiteral("«") + quote + QStringLiteral("»"), italic, &AppTokens::muted);
            quoted->setObjectName(QStringLiteral("helpedQuote"));
            column->addWidget(quoted);
        }
        // The handler owns a copy of the entry, since load() and send() replace the list behind
        // the loop variable. The QPointer keeps a late tap from reaching a destroyed screen.
        auto* row = new KevaPress({ .child = lines, .onTap = [self, entry] {
                                       if (self)
                                           detach(self->act(entry), "helped act");
                                   } });
        row->setObjectName(QStringLiteral("helpedRow"));
        row->setMinimumHeight(48);
        layout->addWidget(row);
    }
    auto* card = new GlassCard({ .child = rows, .tint = Hue::teal });
    card->setObjectName(QStringLiteral("helpedCard"));
    m_column->addWidget(card);
}

void HelpedScreen::changeEvent(QEvent* event)
{
    // The header labels hold finished strings, so they are set again in the new language. The rows
    // are rebuilt from the entries in memory, without another request.
    if (event->type() == QEvent::LanguageChange) {
        header()->titleText()->setText(t()->storyHelped());
        if (StyledText* subtitle = header()->subtitleText())
            subtitle->setText(t()->storyHelpedHint());
        render();
    }
    SubPage::changeEvent(event);
}
