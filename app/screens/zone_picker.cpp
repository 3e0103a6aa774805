/*
 * Lets the user choose a time zone by typing part of its id, picking a suggestion, or taking the
 * device's zone. Each change of the field goes through refresh(), which fills the list anew and
 * highlights its first row. Picking a suggestion only copies it into the field; the dialog closes
 * with a choice through finishWith(), reached from the apply and device buttons.
 * showCalendarZonePicker() waits for that outcome and keeps an empty choice, the device zone,
 * apart from a dismissal.
 */
#include "screens/zone_picker.h"

#include "calendar.h"
#include "l10n/l10n.h"
#include "ui/layout.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Offered for an empty query without a look at the known zones. applyChoice() still checks the id,
// so an entry missing from that list would be suggested but refused.
const QStringList kRussianZones { QStringLiteral("Europe/Moscow"), QStringLiteral("Europe/Samara") };

QPushButton* makeButton(const QString& label, const QString& variant, const QString& name)
{
    auto* button = new QPushButton(label);
    button->setObjectName(name);
    // An empty variant leaves the property unset, so the button keeps its default look.
    if (!variant.isEmpty())
        button->setProperty("variant", variant);
    // Enter belongs to the field, where it picks the highlighted suggestion.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

ZonePickerDialog::ZonePickerDialog(std::optional<QString> current, std::optional<QString> title, QWidget* window)
    : ModalOverlay(window, AppRadii::sheet, AppRadii::sheet)
    , m_zones(CalendarClock::instance().zones())
{
    setObjectName(QStringLiteral("zonePicker"));
    const auto texts = t();
    const QString heading = title.value_or(texts->calendarDisplayZone());
    setWindowTitle(heading);

    auto* layout = new QVBoxLayout(panel());
    layout->setContentsMargins(AppSpace::xl, AppSpace::xl, AppSpace::xl, AppSpace::xl);
    layout->setSpacing(AppSpace::md);
    layout->addWidget(new SheetHeader({ .title = heading }));

    m_field = new QLineEdit(current.value_or(QString()));
    m_field->setObjectName(QStringLiteral("zoneField"));
    m_field->setPlaceholderText(QStringLiteral("Europe/Moscow"));
    m_field->setClearButtonEnabled(true);
    // The field keeps the focus and the list takes none, so the arrow keys arrive here and
    // eventFilter() turns them into moves in the list.
    m_field->installEventFilter(this);
    layout->addWidget(m_field);

    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("zoneSuggestions"));
    m_list->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_list, 1);

    const TextStyle messageStyle = TokensOf::tokens(this).styles().secondary();
    m_message = new StyledText(texts->calendarInvalidZone(), messageStyle);
    m_message->setObjectName(QStringLiteral("zoneMessage"));
    m_message->setColor(&AppTokens::danger);
    m_message->setWrap(true);
    m_message->hide();
    layout->addWidget(m_message);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(AppSpace::sm);
    m_device = makeButton(texts->calendarDeviceZone(), QStringLiteral("text"), QStringLiteral("deviceZone"));
    m_apply = makeButton(texts->calendarApplyZone(), QString(), QStringLiteral("applyZone"));
    buttons->addWidget(m_device);
    buttons->addStretch(1);
    buttons->addWidget(m_apply);
    layout->addLayout(buttons);

    // textEdited reports the user's edits but not setText(), so code that sets the text hides the
    // message and refreshes by itself.
    connect(m_field, &QLineEdit::textEdited, this, [this] {
        m_message->hide();
        refresh();
    });
    connect(m_field, &QLineEdit::returnPressed, this, &ZonePickerDialog::pickHighlighted);
    // refresh() clears the list and deletes the clicked item with it, so its text has to be copied
    // first.
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        m_field->setText(item->text());
        m_message->hide();
        refresh();
    });
    connect(m_device, &QPushButton::clicked, this, [this] { finishWith(QString()); });
    connect(m_apply, &QPushButton::clicked, this, &ZonePickerDialog::applyChoice);

    // Fills the list for the initial text, for which no textEdited comes.
    refresh();
}

QRect ZonePickerDialog::panelRect(const QSize& window) const
{
    // At most 420 by 520 and centred: where the margins leave room, a 1000 by 700 window gives x =
    // 290 and y = 90. The lower bound of 0 avoids a negative size in a window narrower than its
    // two margins.
    const int w = std::max(0, std::min(420, window.width() - 2 * AppSpace::lg));
    const int h = std::max(0, std::min(520, window.height() - 2 * AppSpace::lg));
    return QRect((window.width() - w) / 2, (window.height() - h) / 2, w, h);
}

QStringList ZonePickerDialog::suggestionsFor(const QString& query, const QStringList& zones)
{
    // Case and outer spaces do not count: " MOS " becomes "mos" and finds "Europe/Moscow". Matches
    // keep the order of the zones passed in, without ranking.
    const QString needle = query.trimmed().toLower();
    if (needle.isEmpty())
        return kRussianZones;
    QStringList found;
    for (const QString& id : zones) {
        if (id.toLower().contains(needle)) {
            found.append(id);
            if (found.size() == kMaxSuggestions)
                break;
        }
    }
    return found;
}

void ZonePickerDialog::refresh()
{
    m_list->clear();
    m_list->addItems(suggestionsFor(m_field->text(), m_zones));
    // A highlighted first row lets Enter pick the top match at once. With no matches there is no
    // current item, and Enter does nothing.
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
}

// Enter completes the field but does not close the dialog; the choice still has to be applied.
void ZonePickerDialog::pickHighlighted()
{
    if (QListWidgetItem* item = m_list->currentItem()) {
        m_field->setText(item->text());
        m_message->hide();
        refresh();
    }
}

void ZonePickerDialog::applyChoice()
{
    const QString choice = m_field->text().trimmed();
    // Empty text passes as the device zone. Anything else must equal a known id, case included:
    // "europe/moscow" brings up the suggestion, yet is refused until the suggestion is picked.
    if (!choice.isEmpty() && !m_zones.contains(choice)) {
        m_message->show();
        return;
    }
    finishWith(choice);
}

void ZonePickerDialog::finishWith(QString choice)
{
    // Set before finish(), so that choice() is already right for whoever the outcome wakes.
    m_choice = choice;
    // A QVariant holding an empty string is still valid, which is how the waiting caller tells the
    // device zone from a dismissal.
    finish(QVariant(choice));
}

bool ZonePickerDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Up and down in the field move the highlight through the suggestions.
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Down || key == Qt::Key_Up) && m_list->count() > 0) {
            const int step = key == Qt::Key_Down ? 1 : -1;
            // The highlight stops at both ends instead of wrapping: with five rows, Down on row 4
            // gives 5 and is clamped back to 4.
            const int row = std::clamp(m_list->currentRow() + step, 0, m_list->count() - 1);
            m_list->setCurrentRow(row);
            // Consumed, so the line edit does not act on the key as well.
            return true;
        }
    }
    return ModalOverlay::eventFilter(watched, event);
}

QCoro::Task<std::optional<QString>> showCalendarZonePicker(
    QWidget* context, std::optional<QString> current, std::optional<QString> title)
{
    QWidget* window = context ? context->window() : nullptr;
    // Without a window there is nothing to lay the dialog over; the caller gets the same answer as
    // for a dismissal.
    if (!window)
        co_return std::nullopt;
    auto* dialog = new ZonePickerDialog(std::move(current), std::move(title), window);
    dialog->open();
    dialog->field()->setFocus();
    // Dismissed, or gone with its window: no choice.
    const QVariant answer = co_await dialog->outcome();
    if (!answer.isValid())
        co_return std::nullopt;
    co_return answer.toString();
}
