/*
 * Builds the small study card: at most two open deadlines and the next class, leaving out what the
 * brief already covers. The constructor reads the calendar clock once and uses that moment for the
 * covered ids, both orders and the day texts, so the parts of the card cannot disagree about what
 * "today" is. Entries are filtered as the server sent them, and only the chosen ones are projected
 * before their rows are built. A tap runs the caller's callback or, without one, pushes the full
 * study page.
 */
#include "features/study/study_preview.h"

#include "calendar.h"
#include "calendar_projection.h"
#include "features/study/study.h"
#include "format.h"
#include "l10n/l10n.h"
#include "ui/icons.h"
#include "ui/page_navigator.h"
#include "ui/styled_text.h"

#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>

namespace {

StyledText* label(const QString& text, const TextStyle& style, ColorRef color = {})
{
    auto* view = new StyledText(text, style);
    // An unset colour leaves the one StyledText starts with.
    if (color.isSet())
        view->setColor(color);
    return view;
}

QWidget* chevron()
{
    return new IconView(MaterialIcon { 0xe5cc }, 20, &AppTokens::muted); // chevron_right
}

} // namespace

// Ids are collected as text through `str`, the same conversion the constructor applies before its
// lookups, so both sides compare alike. They come from the projected brief, not from the raw
// payload.
QSet<QString> StudyPreview::coveredIds(const QJsonObject& brief, const QDateTime& now)
{
    QSet<QString> ids;
    for (const QJsonObject& section : mapsOf(projectBrief(brief, now).value(u"sections"))) {
        // The presence of "rows" decides, not its content: an empty "rows" still keeps "items"
        // from being read.
        const QJsonValue rows = section.contains(u"rows") ? section.value(u"rows") : section.value(u"items");
        for (const QJsonObject& row : mapsOf(rows)) {
            const QJsonValue id = row.value(u"event_id");
            if (!id.isUndefined() && !id.isNull())
                ids.insert(str(id));
            // A row may stand for several events, so this list adds to the single id above; a
            // value that is no array gives no rounds.
            for (const QJsonValue& each : row.value(u"event_ids").toArray())
                ids.insert(str(each));
        }
    }
    return ids;
}

// The class start with its day in front. In English, a class on 2024-03-05 at "09:00" seen from
// 2024-03-02 is 3 days away and reads "Tue, 5 Mar 09:00".
QString StudyPreview::short_(const QJsonObject& cls, const QDateTime& now)
{
    const QJsonValue date = cls.value(u"date");
    const QString start = str(cls.value(u"start"));
    const int days = daysTo(date, now);
    // 9999 is how `daysTo` reports a text that is no date; leaving here keeps an invalid QDate out
    // of the formatting below.
    if (days == 9999)
        return start;
    QString day;
    if (days == 0)
        day = t()->studyToday();
    else if (days == 1)
        day = t()->studyTomorrow();
    else
        day = studyDateText(QDate::fromString(date.toString(), Qt::ISODate), QTime(0, 0), u"E, d MMM", true);
    // Trimming drops the space left behind when the start is empty.
    return (day + QLatin1Char(' ') + start).trimmed();
}

StudyPreview::StudyPreview(QJsonObject study, QJsonObject brief, std::function<void()> onOpen, QWidget* parent)
    : GlassCard({ .tint = Hue::sky }, parent)
{
    setObjectName(QStringLiteral("studyPreview"));
    setAccessibleName(t()->studyPreviewTitle());
    const QDateTime now = CalendarClock::instance().now();
    const QSet<QString> covered = coveredIds(brief, now);

    // Only what the card shows is moved into the display zone.
    QList<QJsonObject> deadlines;
    // Skipped entries do not use up a place: if the first is over and the second covered, the
    // third and fourth are shown.
    for (const StudyEntry& deadline : openDeadlineOrder(study, now)) {
        if (deadlines.size() == 2)
            break;
        if (!deadline.over && !covered.contains(str(deadline.source.value(u"id"))))
            deadlines << projectDeadline(deadline.source);
    }
    std::optional<QJsonObject> next;
    for (const StudyEntry& cls : upcomingClassOrder(study, now))
        if (!covered.contains(str(cls.source.value(u"event_id")))) {
            // `short_` counts days from this entry's date and prints its start, so it needs the
            // projected values.
            next = projectCalendarEntry(cls.source);
            break;
        }

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::sm);
    if (deadlines.isEmpty() && !next) {
        auto* row = new QHBoxLayout;
        row->setSpacing(AppSpace::md);
        row->addWidget(new IconView(MaterialIcons::school_outlined, 22, Hue::sky));
        auto* title = label(t()->studyPreviewTitle(), textStyle(15, QFont::Medium, 20));
        title->setObjectName(QStringLiteral("studyPreviewTitle"));
        row->addWidget(title, 1);
        row->addWidget(chevron());
        column->addLayout(row);
    } else {
        for (const QJsonObject& deadline : deadlines) {
            auto* row = new QHBoxLayout;
            row->setSpacing(AppSpace::sm);
            row->addWidget(new Dot({ .color = courseHue(deadline.value(u"course")), .size = 8 }), 0, Qt::AlignVCenter);
            QStringList parts;
            // Empty parts are left out so that a deadline without a course shows its title alone,
            // with no stray separator.
            for (const QString& part : { str(deadline.value(u"course")), str(deadline.value(u"title")) })
                if (!part.isEmpty())
                    parts << part;
            auto* text = label(parts.join(QStringLiteral(" · ")), textStyle(14, QFont::Normal, 20));
            text->setObjectName(QStringLiteral("previewDeadline"));
            text->setMaxLines(1);
            row->addWidget(text, 1);
            // Three days ahead is still amber, four is muted; a due text that is no date counts as
            // 9999 and stays muted too.
            const bool soon = daysTo(deadline.value(u"due"), now) <= 3;
            auto* until = label(untilText(deadline.value(u"due"), now, true).value_or(QString()),
                textStyle(13, QFont::DemiBold, 18), soon ? ColorRef(Hue::amber) : ColorRef(&AppTokens::muted));
            until->setObjectName(QStringLiteral("previewUntil"));
            until->setWrap(false);
            row->addWidget(until);
            column->addLayout(row);
        }
        auto* row = new QHBoxLayout;
        row->setSpacing(AppSpace::sm);
        row->addWidget(new IconView(MaterialIcon { 0xe935 }, 18, &AppTokens::muted)); // calendar_today
        // Stays in place when there are deadlines to show but no class was picked.
        QString line = t()->studyNoClasses();
        if (next) {
            line = t()->studyNextClass(short_(*next, now));
            const QString course = str(next->value(u"course"));
            if (!course.isEmpty())
                line += QStringLiteral(" · ") + course;
        }
        auto* text = label(line, textStyle(13, QFont::Normal, 18), &AppTokens::muted);
        text->setObjectName(QStringLiteral("previewClass"));
        row->addWidget(text, 1);
        row->addWidget(chevron());
        column->addLayout(row);
    }
    setChild(body);

    // The guarded pointer turns null once the card is destroyed, which the tap handler checks
    // before looking for a navigator.
    QPointer<StudyPreview> self(this);
    setOnTap([self, onOpen = std::move(onOpen)] {
        if (onOpen) {
            onOpen();
            return;
        }
        // The page is created only after a navigator is found, so a tap without one does nothing
        // and leaves no ownerless widget.
        if (PageNavigator* navigator = self ? PageNavigator::of(self) : nullptr)
            navigator->push(new StudyScreen);
    });
}
