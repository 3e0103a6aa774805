#include "features/journal/time_rows.h"

#include "calendar.h"
#include "calendar_projection.h"
#include "format.h"
#include "l10n/l10n.h"
#include "theme.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"
#include "ui/tokens.h"

#include <QtCore/QEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QBoxLayout>

namespace {

std::optional<qreal> g_textScale;

constexpr int kTimeColumn = 48;
constexpr int kDotSize = 5;

bool carriedOf(const QJsonObject& block)
{
    return block.value(u"carried") == QJsonValue(true);
}

bool factOf(const QJsonObject& block)
{
    return block.value(u"kind") == QJsonValue(QStringLiteral("fact"));
}

ColorRef dotColorOf(const QJsonObject& block, bool now, bool focused)
{
    if (focused)
        return &AppTokens::accentColor;
    // Plans stay grey until they run; what was done keeps its colour.
    if (factOf(block) || now)
        return Cat::of(str(block.value(u"category"))).hue;
    return &AppTokens::faint;
}

} // namespace

qreal BlockRow::textScale()
{
    if (g_textScale)
        return *g_textScale;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() / 96.0 : 1.0;
}

void BlockRow::setTextScaleForTesting(std::optional<qreal> scale)
{
    g_textScale = scale;
}

QString BlockRow::timeOf(const QJsonObject& block)
{
    return carriedOf(block) ? QStringLiteral("00:00") : str(block.value(u"start"));
}

QString BlockRow::detailsOf(const QJsonObject& block, const QDate& today)
{
    const auto texts = t();
    QStringList parts { Cat::of(str(block.value(u"category"))).name() };
    if (carriedOf(block))
        parts << texts->timeFromYesterday();
    const QString start = str(block.value(u"start"));
    const QString end = str(block.value(u"end"));
    if (!end.isEmpty() && end != start) {
        const QString label = calendarTimeLabel(block, u"end_date", u"end");
        const std::optional<QDateTime> ends = calendarEnd(block);
        // An instant keeps the offset it was written with: its day is the one it falls on here.
        const bool later = ends && calendarDate(CalendarClock::instance().display(*ends)) > today.toString(Qt::ISODate);
        parts << (later ? texts->statusUntilTomorrow(label) : texts->timeBlockUntil(label));
    }
    const QString startLabel = calendarTimeLabel(block, u"date", u"start");
    if (!startLabel.isEmpty() && startLabel != start)
        parts << startLabel;
    const QJsonObject arrival = asMap(block.value(u"arrival"));
    if (!arrival.isEmpty())
        parts << texts->calendarArrival(calendarTimeLabel(arrival, u"date", u"time"));
    parts << (factOf(block) ? texts->timeFact() : texts->timePlan());
    return parts.join(QStringLiteral(" · "));
}

BlockRow::BlockRow(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("blockRow"));
    const AppTokens& set = tokens(this);
    const AppType type = set.styles();
    const QJsonObject& block = m_args.block;

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 10, 0, 10);
    row->setSpacing(0);

    const QString time = timeOf(block);
    // A 13 px time that grows past 20 px no longer fits its column: it goes above the title.
    m_timeAbove = 13 * textScale() >= 20;
    if (!time.isEmpty()) {
        TextStyle style = type.secondary();
        m_time = new StyledText(time, style);
        m_time->setObjectName(QStringLiteral("blockTime"));
        m_time->setWrap(false);
        m_time->setColor(m_args.focused ? ColorRef(&AppTokens::accentColor) : ColorRef(&AppTokens::muted));
        if (!m_timeAbove) {
            m_time->setFixedWidth(kTimeColumn);
            row->addWidget(m_time, 0, Qt::AlignTop);
        }
    }

    // The dot sits on the middle of the title's first line.
    auto* dotBox = new QVBoxLayout;
    dotBox->setContentsMargins(0, m_timeAbove && m_time ? 0 : 8, 12, 0);
    m_dot = new Dot({ .color = dotColorOf(block, m_args.now, m_args.focused), .size = kDotSize });
    m_dot->setObjectName(QStringLiteral("blockDot"));
    m_dot->setFixedSize(kDotSize, kDotSize);
    dotBox->addWidget(m_dot);
    dotBox->addStretch(1);
    row->addLayout(dotBox);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    if (m_time && m_timeAbove)
        column->addWidget(m_time);
    // Server text: shown as it is, never as markup.
    m_title = new StyledText(str(block.value(u"title")), textStyle(15, QFont::Medium, 21));
    m_title->setObjectName(QStringLiteral("blockTitle"));
    column->addWidget(m_title);
    m_details = new StyledText(detailsOf(block, m_args.today), type.secondary());
    m_details->setObjectName(QStringLiteral("blockDetails"));
    column->addWidget(m_details);
    if (m_args.now) {
        m_pill = new Pill({ .label = t()->timeBlockNow(), .color = Hue::violet });
        m_pill->setObjectName(QStringLiteral("nowPill"));
        auto* pillRow = new QHBoxLayout;
        pillRow->setContentsMargins(0, 4, 0, 0);
        pillRow->addWidget(m_pill);
        pillRow->addStretch(1);
        column->addLayout(pillRow);
    }
    // A row made taller by the edit button keeps its texts together at the top.
    column->addStretch(1);
    row->addLayout(column, 1);
    // At the end of the title and its details: the 48 px button beside the title alone would push
    // the details line down by half its height.
    if (m_args.editButton) {
        row->addSpacing(6);
        row->addWidget(m_args.editButton, 0, Qt::AlignVCenter);
    }
}

QString BlockRow::timeText() const
{
    return m_time ? m_time->text() : QString();
}

QString BlockRow::titleText() const
{
    return m_title->text();
}

QString BlockRow::detailsText() const
{
    return m_details->text();
}

QColor BlockRow::dotColor() const
{
    return dotColorOf(m_args.block, m_args.now, m_args.focused).resolve(this);
}

void BlockRow::changeEvent(QEvent* event)
{
    // Colours are read at paint time; only the language needs the texts again.
    if (event->type() == QEvent::LanguageChange) {
        m_details->setText(detailsOf(m_args.block, m_args.today));
        if (m_pill)
            m_pill->setLabel(t()->timeBlockNow());
    }
    QWidget::changeEvent(event);
}
