#pragma once
// The phone panel of a period view: the phone's average screen time a day split into productive, feeds,
// chats and the rest, the time after 23:00, the most used apps, the sections of three apps, the sites in
// the browser, video and messenger channels, and the server's topics and note. An app's own minutes cap
// what its sites and sections may book, day by day.
#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <array>
#include <optional>
#include <utility>

namespace TimePhone {

// Minutes by key in the order the keys were first counted.
using Counts = QList<std::pair<QString, int>>;

// The four groups of the totals.
inline constexpr std::array<const char*, 4> kGroups = { "work", "feed", "talk", "other" };

struct BreakdownApp {
    const char* package;
    const char* name;
};
// The browser whose time the sites share.
extern const char* const kBrowser;
// The apps whose sections get a line of their own, in order.
extern const std::array<BreakdownApp, 3> kBreakdownApps;

QString _siteGroup(const QString& domain);
QString _appGroup(const QString& package);
// The group of a section kind; none for a kind outside the table.
std::optional<QString> sectionGroup(const QString& kind);
QString _sectionLabel(const QString& kind);

// A number of minutes cut toward zero; anything missing or unreadable is 0.
int minutesOf(const QJsonValue& value);

struct Summary {
    // Days with data in the range.
    int days = 0;
    Counts groups;
    int late = 0;
    Counts apps;
    QHash<QString, QString> labels;
    Counts sites;
    Counts videos;
    Counts channels;
    // Per app, its sections' minutes by label.
    QHash<QString, Counts> sections;

    int total() const;
    int group(QStringView key) const;
};

// The device's local time; tests hold it.
QDateTime now();
void setNowForTesting(std::optional<QDateTime> at);

// The screen-time days of the last `count` days before `now`; none when no day falls in that range.
std::optional<Summary> summarize(const QList<QJsonObject>& screenDays, int count, const QDateTime& now);

// The keys of most minutes first, at most `limit`.
Counts largest(const Counts& counts, int limit);

} // namespace TimePhone

// The card of the panel, built from a summary and the period's entry of the balance reply.
class PhonePanel : public QWidget {
    Q_OBJECT
public:
    PhonePanel(const TimePhone::Summary& summary, const std::optional<QJsonObject>& entry, QWidget* parent = nullptr);

    // The texts of the card's lines after the group rows, in order.
    QStringList lines() const { return m_lines; }
    // The per-day text of each group row, keyed by its label.
    QStringList rowTexts() const { return m_rows; }
    QString headline() const { return m_headline; }

private:
    QStringList m_lines;
    QStringList m_rows;
    QString m_headline;
};
