/*
 * Builds the period part of the time screen into the given list, for a window of `length` days.
 * One pass over the days sums the minutes per sphere and counts the days that have data; these two
 * results then feed the bars, the averages and the notes below them. Verdicts and the summary come
 * from the balance entry for the same period and are optional, so the card also works from minutes
 * alone. After the chart and the balance card come sections that depend on the length: the weeks
 * strip above six days, the week decision and the review at exactly seven.
 */
#include "features/journal/time.h"

#include "features/journal/time_chart.h"
#include "features/journal/time_period.h"
#include "features/journal/time_phone.h"
#include "features/journal/time_rows.h"
#include "features/journal/time_weeks.h"
#include "format.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "theme.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/markdown_column.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"
#include <QtCore/QEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <algorithm>
#include <cmath>

// ---- The period view of the time screen

void TimeScreen::addPeriod(QVBoxLayout* list, int length)
{
    using namespace TimeBalance;
    // Held for the whole method, as every section title and note below takes its wording from it.
    const auto texts = t();
    const QString assistant = Persona::instance().nameIn(QStringLiteral("nom"));

    // Oldest first.
    QList<QJsonObject> periodDays = m_days->mid(0, std::min<qsizetype>(length, m_days->size()));
    // The cut above takes the first `length` entries, so the list has to be cut before it is
    // turned round; the other way would keep the wrong end of the journal.
    std::reverse(periodDays.begin(), periodDays.end());
    Totals totals;
    // Days with at least one entry of minutes. Averages and the sleep bar divide by this count and
    // not by `length`, so days without records don't pull them down.
    int withData = 0;
    for (const QJsonObject& day : periodDays) {
        // A day without minutes yields an empty value here: it adds nothing to the totals and
        // isn't counted.
        const DayMinutes minutes = m_dayMinutes.value(str(day.value(u"date")));
        _addBalanceMinutes(totals, minutes);
        withData += minutes.isEmpty() ? 0 : 1;
    }
    const QJsonObject periods = asMap(m_balance.value(u"periods"));
    const QJsonValue entryValue = periods.value(periodKey(length));
    // Absent and empty are kept apart: an entry that is an object, even an empty one, suppresses
    // the nightly note further down.
    const std::optional<QJsonObject> entry
        = entryValue.isObject() ? std::optional<QJsonObject>(entryValue.toObject()) : std::nullopt;
    QHash<QString, QJsonObject> verdicts;
    if (entry) {
        for (const QJsonObject& sphere : mapsOf(entry->value(u"spheres"))) {
            // Spheres without a text id can't be matched to a row and are dropped; of two with the
            // same id the later one wins.
            const QJsonValue id = sphere.value(u"id");
            if (id.isString())
                verdicts.insert(id.toString(), sphere);
        }
    }
    const int remainder = totalOf(totals, u"other");
    // The longest waking sphere sets the full bar: with work at 1200 minutes and rest at 600 the
    // fractions are 1.0 and 0.5. Starting at 1 keeps the division sound when all of them are zero.
    // Sleep stays out, as it would dwarf the others and has its own measure below.
    int scale = 1;
    for (const char* sphere : kSpheres) {
        if (QLatin1StringView(sphere) != u"sleep")
            scale = std::max(scale, totalOf(totals, QString::fromLatin1(sphere)));
    }
    const std::optional<QString> sleep = _sleepStats(periodDays);

    list->addWidget(new SectionTitle({ .title = texts->timeHoursByDay() }));
    // The view is rebuilt on every change; the new chart takes over from the one it replaces.
    const QList<WeekChart*> replaced = m_body->findChildren<WeekChart*>();
    // The search ran before the new chart exists, so it can only find charts already on the
    // screen. The bars are passed on as a value, and the new chart isn't handed a pointer to the
    // old one.
    const WeekChart* previous = replaced.isEmpty() ? nullptr : replaced.last();
    auto* weekChart
        = new WeekChart(periodDays, m_dayMinutes, previous ? std::optional<BarData>(previous->shown()) : std::nullopt);
    auto* chart = new GlassCard({ .child = weekChart, .inset = QMargins(10, 20, 16, 10) });
    chart->setObjectName(QStringLiteral("weekChartCard"));
    list->addWidget(chart);

    // Three and seven days have their own titles; any other length is called a month.
    const QString title = length == 3 ? texts->timeBalance3Days()
        : length == 7                 ? texts->timeBalanceWeek()
                                      : texts->timeBalanceMonth();
    list->addWidget(new SectionTitle({ .title = title }));

    // This branch also guards the arithmetic of the other one, which divides by `withData`.
    if (withData == 0) {
        auto* empty = new EmptyState({ .icon = MaterialIcon { 0xe917 }, // donut_large
            .title = texts->timeLittleDataTitle(),
            .text = texts->timeLittleDataText(assistant) });
        empty->setObjectName(QStringLiteral("timeLittleData"));
        list->addWidget(empty);
    } else {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        const QJsonValue summary = entry ? entry->value(u"summary") : QJsonValue();
        if (summary.isString() && !summary.toString().isEmpty()) {
            auto* row = new QHBoxLayout;
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(10);
            row->addWidget(new IconView(MaterialIcon { 0xe65f }, 18, Hue::violet), 0, Qt::AlignTop); // auto_awesome
            auto* text = new StyledText(summary.toString(), textStyle(14.5, QFont::Normal, 21));
            text->setObjectName(QStringLiteral("balanceSummary"));
            row->addWidget(text, 1);
            column->addLayout(row);
            column->addSpacing(14);
        }
        for (const char* key : kSpheres) {
            const QString sphere = QLatin1StringView(key);
            const int minutes = totalOf(totals, sphere);
            const bool isSleep = sphere == u"sleep";
            // Sleep is measured against 480 minutes for each day with data: 1260 minutes over 3
            // days give 1260 / 1440 = 0.875. Longer sleep gives a fraction above 1, which is
            // passed on unclamped.
            const qreal fraction = isSleep ? qreal(minutes) / (withData * 480.0) : qreal(minutes) / scale;
            // The daily average appears from two days with data, since for one day it would repeat
            // the total. It is a whole-number division: 500 minutes over 3 days show as 166.
            column->addWidget(new SphereRow({ .sphere = sphere,
                .minutes = minutes,
                .fraction = fraction,
                .perDay = withData >= 2 ? std::optional<int>(minutes / withData) : std::nullopt,
                .extra = isSleep ? sleep : std::nullopt,
                .verdict
                = verdicts.contains(sphere) ? std::optional<QJsonObject>(verdicts.value(sphere)) : std::nullopt }));
        }
        // Captures by reference, including `column`, so it may only be called while this block
        // runs and must not be stored in a callback.
        auto note = [&](const QString& text, const char* name, int above) {
            column->addSpacing(above);
            auto* line = new StyledText(text, tokens(this).styles().secondary());
            line->setObjectName(QLatin1StringView(name));
            column->addWidget(line);
        };
        if (remainder > 0)
            note(texts->timeOtherSpent(fmtMinutes(remainder)), "balanceRemainder", 6);
        // Without an entry the rows have no verdicts, and this line tells the reader when to
        // expect them.
        if (!entry)
            note(texts->timeVerdictNightly(assistant), "balanceNightly", 10);
        if (withData < length)
            note(texts->timeDaysInJournal(withData, length), "balanceDays", 8);
        auto* card = new GlassCard({ .child = content });
        card->setObjectName(QStringLiteral("balanceCard"));
        list->addWidget(card);
    }

    // The strip gets the minutes of all known days, not the cut above, because it looks back over
    // more weeks than the period covers.
    if (length > 6) {
        list->addWidget(new SectionTitle({ .title = texts->timeWeeksBalance() }));
        list->addWidget(new WeeksBalance(m_dayMinutes));
    }
    if (const auto phone = TimePhone::summarize(m_screenDays, length, TimePhone::now())) {
        list->addWidget(new SectionTitle({ .title = texts->timePhone() }));
        list->addWidget(new PhonePanel(*phone, entry));
    }
    if (length == 7)
        addWeek(list);
    // Only the first review in the list is shown.
    if (length == 7 && !m_reviews.isEmpty()) {
        list->addWidget(new SectionTitle({ .title = texts->timeWeekReview() }));
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("weekReview"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* review = new MarkdownColumn({ .text = str(m_reviews.first().value(u"text")) });
        review->setMaximumWidth(640);
        // The 100 to 1 stretch gives the review nearly all the width until it reaches its maximum
        // of 640; what is left then goes to the empty stretch, which keeps the text at the leading
        // edge.
        line->addWidget(review, 100);
        line->addStretch(1);
        list->addWidget(row);
    }
}
