/*
 * Turns one progress document into up to four titled cards, in the order quests, returns, rhythms
 * and story. A card is built when its list has entries, so a document with nothing to show gives
 * an empty result. Returns, rhythms and story are cut to a fixed number of leading entries and
 * built at once, while quests go to a column that asks for its rows by index. The rows are
 * MilestoneLine widgets, and the icon, date and text helpers that go with that class prepare their
 * content.
 */
#include "features/progress/chronicle.h"

#include "base/json.h"
#include "features/journal/week.h"
#include "features/progress/milestone_line.h"
#include "l10n/l10n.h"
#include "theme.h"
#include "ui/layout.h"
#include "ui/sliced_column.h"
#include "ui/stack.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include <QtCore/QJsonArray>
#include <QtWidgets/QBoxLayout>

#include <cmath>

namespace {

// Fixed widths keep the icons and texts of one card in line below each other. A single day as
// dd.MM fits the narrow column; a range of days needs the wide one.
constexpr int kDateWidth = 44;
constexpr int kWeekWidth = 150;

QWidget* section(const QString& title, const QList<QWidget*>& rows, ColorRef tint, const QString& name)
{
    auto* card = new GlassCard({ .child = columnOf(rows, AppSpace::md), .tint = tint });
    return columnOf({ new SectionTitle({ .title = title }), card }, AppSpace::sm, name);
}

ColorRef sphereColor(const QJsonValue& sphere)
{
    return Cat::sphere(str(sphere)).hue;
}

} // namespace

std::optional<QString> milestoneMarks(const QJsonObject& milestone)
{
    QStringList marks;
    const QJsonValue bonus = milestone.value(u"bonus");
    // A missing or non-integer bonus counts as 0, and levels other than 1 and 2 add no mark. With
    // bonus 2 and a filled first_in, the result is the rare mark, a dot and the first-in mark.
    const qint64 level = integerOf(bonus).value_or(0);
    if (level == 2)
        marks.append(t()->progressRare());
    else if (level == 1)
        marks.append(t()->progressNotable());
    const QString firstIn = str(milestone.value(u"first_in"));
    if (!firstIn.isEmpty())
        marks.append(t()->progressFirstIn(Cat::sphere(firstIn).name()));
    // Having no marks must be nullopt and not an empty string: MilestoneLine adds its second line
    // whenever the optional holds a value.
    if (marks.isEmpty())
        return std::nullopt;
    return marks.join(QStringLiteral(" · "));
}

QList<QWidget*> chronicleSections(
    const QJsonObject& document, const std::function<void(const QJsonObject& milestone)>& onReject)
{
    QList<QWidget*> out;

    const QList<QJsonObject> quests = mapsOf(document.value(u"quests"));
    if (!quests.isEmpty()) {
        // Every quest is shown: thousands are built a slice at a time, below the hint.
        auto* rows = new SlicedColumn(
            quests.size() + 1,
            [quests](qsizetype i) -> QWidget* {
                // Index 0 is the hint, so row i shows quest i - 1: three quests make four rows,
                // numbered 0 to 3. The lambda holds its own copy of the list because rows can be
                // built after this function has returned.
                if (i == 0) {
                    auto* hint = new StyledText(t()->progressQuestsHint(), textStyle(13, QFont::Normal, 0));
                    hint->setColor(&AppTokens::muted);
                    return hint;
                }
                const QJsonObject& quest = quests.at(i - 1);
                const QJsonValue spheres = quest.value(u"spheres");
                // A quest can name several spheres, and the first one gives the colour. A missing,
                // non-array or empty value becomes a null value instead of calling first() on an
                // empty array.
                const QJsonValue first
                    = spheres.isArray() && !spheres.toArray().isEmpty() ? spheres.toArray().first() : QJsonValue();
                return new MilestoneLine({ .icon = kindIcon(QStringLiteral("quest")),
                    .color = sphereColor(first),
                    .text = str(quest.value(u"title")) });
            },
            AppSpace::md);
        out.append(section(t()->progressQuests(), { rows }, Hue::sky, QStringLiteral("questsSection")));
    }

    const QList<QJsonObject> returns = mapsOf(document.value(u"returns"));
    if (!returns.isEmpty()) {
        QList<QWidget*> rows;
        // mid() accepts a list shorter than the limit: four returns under a limit of six give four
        // rows.
        for (const QJsonObject& item : returns.mid(0, kShownReturns))
            rows.append(new MilestoneLine({ .date = lineDate(item.value(u"date")),
                .hasDate = true,
                .dateWidth = kDateWidth,
                .icon = kindIcon(QStringLiteral("return")),
                .color = sphereColor(item.value(u"sphere")),
                .text = str(item.value(u"text")) }));
        out.append(section(t()->progressReturns(), rows, Hue::teal, QStringLiteral("returnsSection")));
    }

    const QList<QJsonObject> rhythms = mapsOf(document.value(u"rhythms"));
    if (!rhythms.isEmpty()) {
        QList<QWidget*> rows;
        // A rhythm spans a week, so weekRange() gets the whole entry where the other cards read a
        // single date.
        for (const QJsonObject& item : rhythms.mid(0, kShownRhythms))
            rows.append(new MilestoneLine({ .date = weekRange(item),
                .hasDate = true,
                .dateWidth = kWeekWidth,
                .icon = kindIcon(QStringLiteral("rhythm")),
                .color = sphereColor(item.value(u"sphere")),
                .text = str(item.value(u"title")) }));
        out.append(section(t()->progressRhythm(), rows, {}, QStringLiteral("rhythmsSection")));
    }

    const QList<QJsonObject> story = mapsOf(document.value(u"story"));
    if (!story.isEmpty()) {
        QList<QWidget*> rows;
        for (const QJsonObject& item : story.mid(0, kShownMilestones)) {
            const QJsonValue xp = item.value(u"xp");
            std::function<void()> hold;
            // A milestone without a key, or a caller without onReject, leaves hold empty, and the
            // row then takes no long press. The entry is captured by value because the local list
            // is gone by the time someone presses.
            if (!str(item.value(u"key")).isEmpty() && onReject)
                hold = [onReject, item] { onReject(item); };
            rows.append(new MilestoneLine({ .date = lineDate(item.value(u"date")),
                .hasDate = true,
                .dateWidth = kDateWidth,
                .icon = kindIcon(str(item.value(u"kind"))),
                .color = sphereColor(item.value(u"sphere")),
                .text = storyText(item),
                .marks = milestoneMarks(item),
                .why = str(item.value(u"why")),
                .xp = integerOf(xp),
                .onLongPress = std::move(hold) }));
        }
        out.append(section(t()->progressChronicle(), rows, {}, QStringLiteral("chronicleSection")));
    }
    return out;
}
