#pragma once
// The study area: deadlines and classes that the server gathers from the user's study notes and
// calendar. Every judgement of "today", "over" and "coming" is made against the calendar clock's
// display zone, so the page rebuilds (without a new read) when that zone changes.
#include "ui/layout.h"
#include "ui/surfaces.h"
#include "ui/tokens.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QMetaObject>
#include <QtCore/QString>

#include <exception>
#include <optional>

class QVBoxLayout;

// The open deadlines of a payload (not done, with a "due"), moved into the display zone and sorted
// by "due" and "time" as text.
QList<QJsonObject> openDeadlines(const QJsonObject& payload);
// The classes still to come at `now`, moved into the display zone, in start order.
QList<QJsonObject> upcomingClasses(const QJsonObject& payload, const QDateTime& now);

// The same two lists as the page reads them: in their order, but each entry as the server sent it, to be
// moved into the display zone (`projectCalendarEntry`) only when its row is built. A reply may hold tens
// of thousands; their order costs one cheap pass, the projection is paid for what is shown.
struct StudyEntry {
    QJsonObject source;
    // A deadline: its moment has come (`isOver`). A class: the display-zone date it falls on.
    bool over = false;
    QString date;
};
QList<StudyEntry> openDeadlineOrder(const QJsonObject& payload, const QDateTime& now);
QList<StudyEntry> upcomingClassOrder(const QJsonObject& payload, const QDateTime& now);
QJsonObject projectDeadline(const QJsonObject& deadline);
// Calendar days from the date of `now` to a "yyyy-MM-dd" text; 9999 for anything else.
int daysTo(const QJsonValue& date, const QDateTime& now);
// Whether a deadline's moment has come: its "start_at" when it has one, else the end of its "due" day.
bool isOver(const QJsonObject& deadline, const QDateTime& now);
// "today", "tomorrow", "in 3 days"; with `dateIfFar` a week or more away as "12 Mar". None for a past
// date or a text that is no date.
std::optional<QString> untilText(const QJsonValue& due, const QDateTime& now, bool dateIfFar = false);
// One of eight hues picked by the course text, so a course keeps its colour everywhere.
Hue courseHue(const QJsonValue& course);
QColor courseColor(const QJsonValue& course, const AppTokens& set);
// Whether a deadline due on that date counts as urgent (today up to three days ahead).
bool isUrgent(const QJsonValue& due, const QDateTime& now);
// The title of one day of the classes card: "Today · Tuesday, 5 March"; a text that is no date as is.
QString studyDayTitle(const QString& date, const QDateTime& now);
// A date in the persona's language with the given ICU pattern; the dots of abbreviations removed when
// asked.
QString studyDateText(const QDate& date, const QTime& time, const char16_t* pattern, bool dropDots);

// One open deadline on the page: a date badge, title, course and time, the distance on the right.
class DeadlineCard : public GlassCard {
    Q_OBJECT
public:
    DeadlineCard(const QJsonObject& deadline, const QDateTime& now, QWidget* parent = nullptr);
};

// A compact row of a deadline inside a card: an icon, the title and a muted line.
class MiniRow : public QWidget {
    Q_OBJECT
public:
    MiniRow(const QJsonObject& deadline, AppIcon icon, ColorRef iconColor = {}, QWidget* parent = nullptr);
};

// One class: its start, a strip in the course colour, the course and a muted line.
class ClassRow : public QWidget {
    Q_OBJECT
public:
    explicit ClassRow(const QJsonObject& cls, QWidget* parent = nullptr);
};

// The deadlines and classes page, tab 7 and the page the study preview opens.
class StudyScreen : public SubPage {
    Q_OBJECT
public:
    explicit StudyScreen(QWidget* parent = nullptr);
    ~StudyScreen() override;

    // Reads "/api/study" again; the last reply to arrive wins, a failure keeps what was shown.
    QCoro::Task<void> load();

    const std::optional<QJsonObject>& data() const { return m_data; }
    std::exception_ptr error() const { return m_error; }
    QWidget* content() const { return m_content; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();
    void renderSections(const QJsonObject& payload);

    QWidget* m_content;
    QVBoxLayout* m_column;
    std::optional<QJsonObject> m_data;
    std::exception_ptr m_error;
    QList<QMetaObject::Connection> m_listeners;
};
