/*
 * Paints a month of days under a header of child widgets and turns clicks and keys into a chosen
 * date. The input handlers work out a date, setSelectedDate stores it and brings up its month
 * through showMonth, and the next repaint reads both from the members. Painting and hit testing
 * share gridStart and gridRect, so geometry changes belong there, or clicks would miss the days
 * drawn. The chosen day and the month shown are separate: the arrow buttons move the month and
 * leave the choice alone.
 */
#include "ui/date_grid.h"

#include "ui/icons.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QToolButton>

namespace {

constexpr MaterialIcon kChevronLeft { 0xe5cb };
constexpr MaterialIcon kChevronRight { 0xe5cc };

QToolButton* arrow(MaterialIcon icon, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // The height equals kHeader, where paintEvent starts the weekday names; a taller button would
    // push the header into them.
    button->setFixedSize(48, 48);
    button->setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new IconView(icon, 22, &AppTokens::ink, button), 0, Qt::AlignCenter);
    return button;
}

} // namespace

DateGrid::DateGrid(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("dateGrid"));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(4, 0, 0, 0);
    header->setSpacing(0);
    m_title = new StyledText(QString(), textStyle(15, QFont::DemiBold, 22), this);
    m_title->setObjectName(QStringLiteral("month"));
    m_title->setWrap(false);
    m_previous = arrow(kChevronLeft, this);
    m_previous->setObjectName(QStringLiteral("previousMonth"));
    m_next = arrow(kChevronRight, this);
    m_next->setObjectName(QStringLiteral("nextMonth"));
    header->addWidget(m_title, 1, Qt::AlignVCenter);
    header->addWidget(m_previous, 0, Qt::AlignVCenter);
    header->addWidget(m_next, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(header);
    // Holds the header at the top; paintEvent draws the weekdays and days in the space this takes.
    column->addStretch(1);
    connect(m_previous, &QToolButton::clicked, this, [this] { showMonth(m_month.addMonths(-1)); });
    connect(m_next, &QToolButton::clicked, this, [this] { showMonth(m_month.addMonths(1)); });
    // Settles a missing or out-of-range choice without selectedChanged. The clamp requires `first`
    // to be no later than `last`.
    m_selected = m_args.selected.isValid() ? std::clamp(m_args.selected, m_args.first, m_args.last) : m_args.first;
    // Must follow the creation of the title and arrows, since showMonth writes to all three.
    showMonth(m_selected);
}

QSize DateGrid::sizeHint() const
{
    // 280 by 316. A 31-day month starting in the last column fills 6 + 31 = 37 cells, so six rows
    // hold any month and the height need not change with it.
    return { 7 * kCell, kHeader + kWeekdays + 6 * kCell };
}

void DateGrid::setSelectedDate(QDate date)
{
    if (!date.isValid() || !inRange(date))
        return;
    // Runs before the equality check so that choosing the current day again still brings its month
    // back after the arrows have moved away.
    showMonth(date);
    if (date == m_selected)
        return;
    m_selected = date;
    update();
    Q_EMIT selectedChanged(date);
}

void DateGrid::showMonth(QDate month)
{
    if (!month.isValid())
        return;
    const QDate first(month.year(), month.month(), 1);
    const QDate firstAllowed(m_args.first.year(), m_args.first.month(), 1);
    m_month = std::clamp(first, firstAllowed, m_args.last);
    m_previous->setEnabled(m_month > firstAllowed);
    // Compares the next month's first day, so a partly allowed month can be reached: with a last
    // day of 15 June, May leads on to June, but June does not lead to July.
    m_next->setEnabled(m_month.addMonths(1) <= m_args.last);
    renderTitle();
    update();
}

void DateGrid::renderTitle()
{
    // The month's own name ("Juli", "Июль"), as a heading starts, then the year.
    QString month = m_args.locale.standaloneMonthName(m_month.month(), QLocale::LongFormat);
    if (!month.isEmpty())
        month[0] = month[0].toUpper();
    m_title->setText(month + QLatin1Char(' ') + QString::number(m_month.year()));
}

bool DateGrid::inRange(QDate date) const
{
    return date >= m_args.first && date <= m_args.last;
}

QDate DateGrid::gridStart() const
{
    // Days the first row reaches back before the month. Qt counts Monday as 1 and Sunday as 7: a
    // month starting on Wednesday in a Sunday-first locale gives (3 - 7 + 7) % 7 = 3. Adding 7
    // keeps the remainder from going negative.
    const int offset = (m_month.dayOfWeek() - int(m_args.locale.firstDayOfWeek()) + 7) % 7;
    return m_month.addDays(-offset);
}

QRect DateGrid::gridRect() const
{
    // Cells are whole pixels between 32 and kCell, and the leftover width is split to centre the
    // grid: a width of 250 gives cells of 35, a grid of 245 and a left edge of 2.
    const int cell = std::max(32, std::min(kCell, width() / 7));
    const int w = 7 * cell;
    return QRect((width() - w) / 2, kHeader + kWeekdays, w, 6 * cell);
}

QRect DateGrid::dayRect(QDate date) const
{
    if (!date.isValid() || date.month() != m_month.month() || date.year() != m_month.year())
        return {};
    const QRect grid = gridRect();
    const int cell = grid.width() / 7;
    // With two leading days, the 10th has index 11: column 4 of the second row.
    const int index = int(gridStart().daysTo(date));
    return QRect(grid.left() + (index % 7) * cell, grid.top() + (index / 7) * cell, cell, cell);
}

QDate DateGrid::dateAt(const QPoint& at) const
{
    const QRect grid = gridRect();
    if (!grid.contains(at))
        return {};
    const int cell = grid.width() / 7;
    // The reverse of dayRect. The division by `cell` must come before the multiplication by 7, so
    // that y is cut to a whole row first.
    const QDate date = gridStart().addDays((at.y() - grid.top()) / cell * 7 + (at.x() - grid.left()) / cell);
    // Leading and trailing cells belong to neighbouring months, which are not drawn, so they give
    // no date. Comparing the month number is enough, as 42 cells cannot reach the same month of
    // another year.
    if (date.month() != m_month.month() || !inRange(date))
        return {};
    return date;
}

void DateGrid::paintEvent(QPaintEvent*)
{
    const AppTokens& t = tokens(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect grid = gridRect();
    const int cell = grid.width() / 7;

    p.setFont(appFont(12, QFont::Medium));
    p.setPen(t.muted);
    for (int i = 0; i < 7; ++i) {
        // Turns the column into Qt's 1 to 7 day number, wrapping after Sunday: a Sunday-first
        // locale gives 7, 1, 2 and so on.
        const int day = (int(m_args.locale.firstDayOfWeek()) - 1 + i) % 7 + 1;
        const QRect box(grid.left() + i * cell, kHeader, cell, kWeekdays);
        p.drawText(box, Qt::AlignCenter, m_args.locale.standaloneDayName(day, QLocale::ShortFormat));
    }

    const QFont plain = appFont(14);
    const QFont strong = appFont(14, QFont::DemiBold);
    for (QDate date = m_month; date.month() == m_month.month(); date = date.addDays(1)) {
        const QRectF box = QRectF(dayRect(date));
        const QRectF disc = box.adjusted(3, 3, -3, -3);
        const bool chosen = date == m_selected;
        if (chosen) {
            // As the kit's day chips mark their choice: the selection fill in an ink ring.
            p.setPen(QPen(t.ink, 1));
            p.setBrush(t.selection);
            p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
            if (m_keyboard && hasFocus()) {
                p.setPen(QPen(t.focus, 2));
                p.setBrush(Qt::NoBrush);
                // Two pixels outside the disc plus half the pen's width uses up the 3-pixel inset,
                // so the ring ends at the cell's edge.
                p.drawEllipse(disc.adjusted(-2, -2, 2, 2));
            }
        } else if (date == m_args.today) {
            p.setPen(QPen(t.ink, 1));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
        }
        p.setFont(chosen || date == m_args.today ? strong : plain);
        p.setPen(inRange(date) ? t.ink : t.faint);
        p.drawText(box, Qt::AlignCenter, QString::number(date.day()));
    }
}

void DateGrid::mousePressEvent(QMouseEvent* e)
{
    // A press hides the keyboard's focus ring even when it lands on no day, hence the
    // unconditional update below.
    m_keyboard = false;
    if (const QDate date = dateAt(e->position().toPoint()); date.isValid())
        setSelectedDate(date);
    update();
    QWidget::mousePressEvent(e);
}

void DateGrid::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (const QDate date = dateAt(e->position().toPoint()); date.isValid()) {
        // The first press has normally chosen this day already; choosing again covers a second
        // click that lands on a neighbouring cell, so `activated` carries the selected date.
        setSelectedDate(date);
        Q_EMIT activated(date);
        return;
    }
    QWidget::mouseDoubleClickEvent(e);
}

void DateGrid::keyPressEvent(QKeyEvent* e)
{
    int days = 0;
    int months = 0;
    switch (e->key()) {
    case Qt::Key_Left:
        days = layoutDirection() == Qt::RightToLeft ? 1 : -1;
        break;
    case Qt::Key_Right:
        days = layoutDirection() == Qt::RightToLeft ? -1 : 1;
        break;
    case Qt::Key_Up:
        days = -7;
        break;
    case Qt::Key_Down:
        days = 7;
        break;
    case Qt::Key_PageUp:
        months = -1;
        break;
    case Qt::Key_PageDown:
        months = 1;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Q_EMIT activated(m_selected);
        return;
    default:
        QWidget::keyPressEvent(e);
        return;
    }
    m_keyboard = true;
    // Moves past either end stop at the limit. addMonths shortens the day where needed: 31 March
    // back one month gives the last day of February.
    setSelectedDate(
        std::clamp(months ? m_selected.addMonths(months) : m_selected.addDays(days), m_args.first, m_args.last));
    update();
}

void DateGrid::focusInEvent(QFocusEvent* e)
{
    // The ring appears on arrival by Tab, not by mouse or when the window regains activation; a
    // later navigation key turns it on.
    m_keyboard = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason;
    update();
    QWidget::focusInEvent(e);
}

void DateGrid::focusOutEvent(QFocusEvent* e)
{
    update();
    QWidget::focusOutEvent(e);
}
