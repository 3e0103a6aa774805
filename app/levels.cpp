/*
 * Turns sphere ids, levels and "yyyy-MM" months into display text in the persona's language. The
 * tables hold pointers to accessors of the text set, not strings, and a lookup calls one on a
 * fresh t(), so a language change shows at the next call. Month text is parsed to a date first,
 * and text that gives no valid date yields an empty title.
 */
#include "levels.h"

#include "date_format.h"
#include "l10n/l10n.h"

#include <array>

namespace levels {

namespace {

using Text = QString (AppLocalizations::*)() const;

struct Label {
    const char16_t* id;
    Text text;
};

constexpr std::array<Label, 9> kShort { {
    { u"study", &AppLocalizations::progressSphereStudy },
    { u"work", &AppLocalizations::progressSphereWork },
    { u"growth", &AppLocalizations::progressSphereProjects },
    { u"money", &AppLocalizations::progressSphereMoney },
    { u"health", &AppLocalizations::progressSphereHealth },
    { u"sleep", &AppLocalizations::progressSphereSleep },
    { u"rest", &AppLocalizations::progressSphereRest },
    { u"social", &AppLocalizations::progressSphereSocial },
    { u"faith", &AppLocalizations::progressSphereFaith },
} };

// Entry i is the lowest level of the rank at kRanks[i], so the values must rise and both arrays
// must keep the same order.
constexpr std::array<qint64, 11> kThresholds { 1, 3, 5, 8, 12, 17, 23, 30, 40, 55, 70 };

constexpr std::array<Text, 11> kRanks {
    &AppLocalizations::progressRank1,
    &AppLocalizations::progressRank2,
    &AppLocalizations::progressRank3,
    &AppLocalizations::progressRank4,
    &AppLocalizations::progressRank5,
    &AppLocalizations::progressRank6,
    &AppLocalizations::progressRank7,
    &AppLocalizations::progressRank8,
    &AppLocalizations::progressRank9,
    &AppLocalizations::progressRank10,
    &AppLocalizations::progressRank11,
};

QDate monthStart(const QString& month)
{
    return QDate::fromString(month + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
}

} // namespace

const QStringList& sphereOrder()
{
    static const QStringList order { QStringLiteral("study"), QStringLiteral("work"), QStringLiteral("growth"),
        QStringLiteral("money"), QStringLiteral("health"), QStringLiteral("sleep"), QStringLiteral("rest"),
        QStringLiteral("social"), QStringLiteral("faith") };
    return order;
}

QString sphereShort(const QString& id)
{
    for (const Label& label : kShort)
        if (id == QStringView(label.id))
            return ((*t()).*label.text)();
    return {};
}

QString rank(qint64 level)
{
    size_t i = 0;
    // Level 9 passes 3, 5 and 8 but not 12, so i ends at 3 and progressRank4 answers. The first
    // threshold is never compared: zero or less also gets progressRank1, and 70 or more stays at
    // progressRank11.
    while (i + 1 < kThresholds.size() && level >= kThresholds[i + 1])
        ++i;
    return ((*t()).*kRanks[i])();
}

QString monthTitle(const QString& month)
{
    const QDate date = monthStart(month);
    if (!date.isValid())
        return {};
    return cap(formatDate(date, QStringLiteral("LLLL y")));
}

QString monthShort(const QString& month)
{
    const QDate date = monthStart(month);
    if (!date.isValid())
        return {};
    return formatDate(date, QStringLiteral("LLL"));
}

} // namespace levels
