/*
 * Turns the phone's screen-time days into totals and lays them out as a card of per-day averages.
 * summarize() walks the days in range, gathers minutes by site, section, video channel and app,
 * and splits each app's time among four groups. The resulting Summary is plain data that
 * PhonePanel reads once, in its constructor, to build its widgets and the texts its getters
 * return. Sums are kept in first-booked order, and the panel ranks them through largest(). The
 * tables that assign sites, apps and sections to groups are in time_phone_tables.cpp.
 */
#include "features/journal/time_phone.h"

#include "base/json.h"
#include "format.h"
#include "l10n/l10n.h"
#include "theme.h"
#include "ui/icons.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include <QtWidgets/QBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace TimePhone {

namespace {

// The single slot shared by now() and setNowForTesting(); while it is empty, now() follows the
// system clock.
std::optional<QDateTime>& heldNow()
{
    static std::optional<QDateTime> held;
    return held;
}

// A linear search instead of a hash keeps the keys in first-counted order, which decides ties in
// largest() and who is served first when summarize() caps an app's time.
void add(Counts& counts, const QString& key, int minutes)
{
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& entry) { return entry.first == key; });
    if (it == counts.end())
        counts.append({ key, minutes });
    else
        it->second += minutes;
}

int countOf(const Counts& counts, QStringView key)
{
    for (const auto& [name, minutes] : counts) {
        if (name == key)
            return minutes;
    }
    return 0;
}

} // namespace

// Accepts a JSON number or a numeric string: 12.9 and " 12.9 " both give 12. Text that does not
// parse gives 0, as does any other JSON type.
int minutesOf(const QJsonValue& value)
{
    double number = 0;
    if (value.isDouble())
        number = value.toDouble();
    else if (value.isString())
        number = value.toString().trimmed().toDouble();
    // A string such as "nan" or "inf" parses to a non-finite double, which has no int value.
    if (!std::isfinite(number))
        return 0;
    // Converting a double outside int's range is undefined, so the value is clamped first; 1e9
    // fits a 32-bit int.
    return int(std::clamp(std::trunc(number), -1e9, 1e9));
}

// Equals the sum of the counted apps' minutes, since summarize() hands out each app's time in
// full. Late minutes are not part of it.
int Summary::total() const
{
    int sum = 0;
    for (const auto& entry : groups)
        sum += entry.second;
    return sum;
}

int Summary::group(QStringView key) const
{
    return countOf(groups, key);
}

QDateTime now()
{
    return heldNow().value_or(QDateTime::currentDateTime());
}

// An empty optional releases the held time and returns now() to the system clock.
void setNowForTesting(std::optional<QDateTime> at)
{
    heldNow() = std::move(at);
}

// Works on a copy, so the caller's order survives. The stable sort leaves equal minutes in
// first-counted order, and a limit beyond the size returns the whole list.
Counts largest(const Counts& counts, int limit)
{
    Counts sorted = counts;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return sorted.mid(0, limit);
}

std::optional<Summary> summarize(const QList<QJsonObject>& screenDays, int count, const QDateTime& now)
{
    // A day counts when its midnight is strictly later than this moment. With now at 10 May 15:00
    // and a count of 3, the bound is 7 May 15:00, so 7 May drops out and 8, 9 and 10 May remain:
    // three calendar days including today.
    const QDateTime since = now.addDays(-count);
    Summary s;
    // Seeding the groups with 0 fixes their order and keeps them present even when nothing is
    // booked to them.
    for (const char* group : kGroups)
        s.groups.append({ QString::fromLatin1(group), 0 });
    for (const QJsonObject& day : screenDays) {
        const QDate date = QDate::fromString(str(day.value(u"date")), Qt::ISODate);
        if (!date.isValid() || !(QDateTime(date, QTime(0, 0)) > since))
            continue;
        // Counts each accepted entry, even one without apps; the panel divides by this number.
        ++s.days;
        // What each app's sites and sections book this day, by group in the order first booked.
        QHash<QString, Counts> breakdown;
        s.late += minutesOf(day.value(u"late_minutes"));
        const QString browser = QString::fromLatin1(kBrowser);
        for (const QJsonObject& site : mapsOf(day.value(u"sites"))) {
            const QString domain = str(site.value(u"domain"));
            const int minutes = minutesOf(site.value(u"minutes"));
            add(s.sites, domain, minutes);
            add(breakdown[browser], _siteGroup(domain), minutes);
        }
        // Video channels feed only their own list. They are not booked into the breakdown, so they
        // do not shift any group.
        for (const QJsonObject& video : mapsOf(day.value(u"videos"))) {
            const QString channel = str(video.value(u"channel")).trimmed();
            if (!channel.isEmpty())
                add(s.videos, channel, minutesOf(video.value(u"minutes")));
        }
        for (const QJsonObject& section : mapsOf(day.value(u"sections"))) {
            const QString app = str(section.value(u"app"));
            const QString kind = str(section.value(u"section"));
            const int minutes = minutesOf(section.value(u"minutes"));
            add(s.sections[app], _sectionLabel(kind), minutes);
            const QString name = str(section.value(u"name"));
            if (kind == u"channel" && !name.isEmpty())
                add(s.channels, name, minutes);
            // A known section kind overrides the app's own group: "direct" in Instagram books to
            // "talk" although the app belongs to "feed". An unknown kind falls back to the app's
            // group.
            add(breakdown[app], sectionGroup(kind).value_or(_appGroup(app)), minutes);
        }
        // Must run after the sites and sections loops, which fill the breakdown read here. A
        // breakdown whose app has no entry in this list never reaches the groups.
        for (const QJsonObject& app : mapsOf(day.value(u"apps"))) {
            const QString package = str(app.value(u"package"));
            const int minutes = minutesOf(app.value(u"minutes"));
            add(s.apps, package, minutes);
            s.labels.insert(package, str(app.value(u"label")));
            // The app's own time caps what its sites and sections claim; the rest is the app's own.
            int remaining = minutes;
            // Groups are served in first-booked order until the app's time runs out. With Chrome
            // at 30 minutes, github.com at 20 and then youtube.com at 25, "work" takes 20, "feed"
            // gets the last 10 and nothing is left for Chrome's own group.
            for (const auto& [group, booked] : breakdown.value(package)) {
                // std::clamp needs its upper bound to be no less than the lower one; the max keeps
                // that true if the app's minutes are negative.
                const int take = std::clamp(booked, 0, std::max(0, remaining));
                add(s.groups, group, take);
                remaining -= take;
            }
            add(s.groups, _appGroup(package), remaining);
        }
    }
    if (s.days == 0)
        return std::nullopt;
    return s;
}

} // namespace TimePhone

// ---- PhonePanel

namespace {

// An unset colour leaves the StyledText's own default in place.
StyledText* text(const QString& value, qreal px, int weight, ColorRef color = {})
{
    auto* view = new StyledText(value, textStyle(px, weight, 0));
    if (color.isSet())
        view->setColor(color);
    return view;
}

} // namespace

// Builds the card from top to bottom in one pass, and the order of the calls is the order on
// screen. m_rows and m_lines are filled along the way, so a new line should go through addLine or
// addNote to show up in lines().
PhonePanel::PhonePanel(const TimePhone::Summary& s, const std::optional<QJsonObject>& entry, QWidget* parent)
    : QWidget(parent)
{
    using namespace TimePhone;
    setObjectName(QStringLiteral("phonePanel"));
    const auto texts = t();
    // Keeps the divisions below valid for a Summary with no days.
    const int n = std::max(1, s.days);
    const int total = s.total();
    // Each figure is cut to whole minutes separately, so rows may add up to less than the
    // headline: over 2 days, two groups of 3 minutes show 1 each while the total of 6 shows 3.
    auto perDay = [n](int minutes) { return fmtMinutes(minutes / n); };

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    m_headline = perDay(total);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    auto* value = new StyledText(m_headline, tokens(this).styles().value());
    value->setObjectName(QStringLiteral("phoneHeadline"));
    value->setWrap(false);
    head->addWidget(value, 0, Qt::AlignBottom);
    auto* average = new StyledText(texts->timeAvgPerDay(), tokens(this).styles().secondary());
    average->setMaxLines(2);
    head->addWidget(average, 1, Qt::AlignBottom);
    column->addLayout(head);

    struct Row {
        QString label;
        int minutes;
        Hue hue;
        MaterialIcon icon;
    };
    const Row rows[] = {
        { texts->timeGroupWork(), s.group(u"work"), Hue::teal, MaterialIcon { 0xe8f9 } }, // work
        { texts->timeGroupFeed(), s.group(u"feed"), Hue::rose, MaterialIcon { 0xe038 } }, // play_circle_filled
        { texts->timeGroupTalk(), s.group(u"talk"), Hue::sky, MaterialIcon { 0xe0ca } }, // chat_bubble
        { texts->timeGroupOther(), s.group(u"other"), Hue::slate, MaterialIcon { 0xe5c3 } }, // apps
        { texts->timeGroupLate(), s.late, Hue::indigo, MaterialIcon { 0xea46 } }, // nights_stay
    };
    // The late row overlaps the other four, because its minutes are also part of the apps' time;
    // the five bars are therefore not parts of one whole.
    for (const Row& row : rows) {
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("phoneRow"));
        auto* cells = new QHBoxLayout(line);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->setSpacing(10);
        cells->addWidget(new IconView(row.icon, 18, row.hue));
        auto* label = text(row.label, 14, QFont::Medium);
        label->setMaxLines(1);
        label->setMinimumWidth(80);
        cells->addWidget(label, 2);
        // A zero total would divide by zero. The clamp below matters mainly for late minutes,
        // which are reported separately and can exceed the total.
        const qreal share = total > 0 ? qreal(row.minutes) / total : 0;
        cells->addWidget(new Bar({ .value = std::clamp<qreal>(share, 0, 1), .color = row.hue, .height = 6 }), 3);
        auto* amount = text(perDay(row.minutes), 13, QFont::Normal, &AppTokens::muted);
        amount->setWrap(false);
        amount->setAlignment(Qt::AlignRight);
        amount->setMinimumWidth(72);
        cells->addWidget(amount);
        m_rows << row.label + u' ' + amount->text();
        column->addWidget(line);
    }

    auto addLine = [&](const QString& line) {
        auto* view = text(line, 13, QFont::Normal, &AppTokens::muted);
        view->setObjectName(QStringLiteral("phoneLine"));
        column->addWidget(view);
        m_lines << line;
    };
    // This line is added even with no apps, and small values stay in; the lists below drop both.
    QStringList top;
    for (const auto& [package, minutes] : largest(s.apps, 3))
        top << s.labels.value(package) + u' ' + perDay(minutes);
    addLine(texts->timeTopApps(top.join(QStringLiteral(" · "))));

    for (const BreakdownApp& app : kBreakdownApps) {
        QStringList parts;
        // Asks for the full ranking and stops at four parts. Over 7 days, 6 minutes in total give
        // 0 a day and are skipped, while 7 minutes give 1 and stay.
        for (const auto& [label, minutes] : largest(s.sections.value(QString::fromLatin1(app.package)), INT_MAX)) {
            if (parts.size() == 4)
                break;
            // Labels under a minute a day are left out.
            if (minutes / n > 0)
                parts << label + u' ' + perDay(minutes);
        }
        if (!parts.isEmpty())
            addLine(QString::fromLatin1(app.name) + QStringLiteral(": ") + parts.join(QStringLiteral(" · ")));
    }
    QStringList sites;
    for (const auto& [domain, minutes] : largest(s.sites, INT_MAX)) {
        if (sites.size() < 4 && minutes / n > 0)
            sites << domain + u' ' + perDay(minutes);
    }
    if (!sites.isEmpty())
        addLine(texts->timeInChrome(sites.join(QStringLiteral(" · "))));
    // Ranks by minutes but shows names alone, so entries under a minute a day are not filtered
    // out.
    auto names = [](const Counts& counts) {
        QStringList out;
        for (const auto& entry : largest(counts, 4))
            out << entry.first;
        return out.join(QStringLiteral(" · "));
    };
    if (!s.videos.isEmpty())
        addLine(texts->timeOnYoutube(names(s.videos)));
    if (!s.channels.isEmpty())
        addLine(texts->timeTgChannels(names(s.channels)));

    // Without an entry the object is empty, so both notes below are skipped.
    const QJsonObject phone = entry ? asMap(entry->value(u"phone")) : QJsonObject();
    auto addNote = [&](QStringView key, MaterialIcon icon, Hue hue, const char* name) {
        const QJsonValue value = phone.value(key);
        // A missing key, a non-string value or an empty string adds no row, leaving no stray icon.
        if (!value.isString() || value.toString().isEmpty())
            return;
        auto* row = new QWidget;
        row->setObjectName(QLatin1StringView(name));
        auto* cells = new QHBoxLayout(row);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->setSpacing(10);
        cells->addWidget(new IconView(icon, 18, hue), 0, Qt::AlignTop);
        // Server text: shown as it is, never as markup.
        cells->addWidget(text(value.toString(), 13.5, QFont::Normal), 1);
        column->addWidget(row);
        m_lines << value.toString();
    };
    addNote(u"topics", MaterialIcon { 0xe2db }, Hue::sky, "phoneTopics"); // travel_explore
    addNote(u"note", MaterialIcon { 0xe65f }, Hue::violet, "phoneNote"); // auto_awesome

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new GlassCard({ .child = content });
    card->setObjectName(QStringLiteral("phoneCard"));
    outer->addWidget(card);
}
