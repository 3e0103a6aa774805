#pragma once
// The pieces of the goals page: the lists it derives from the growth document, its date wording, and
// the stateless cards for a goal, an achievement to go for, an earned badge and a bright moment.
#include "ui/surfaces.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtWidgets/QWidget>

#include <functional>

class KevaPress;
class StyledText;

// An ISO date or date-time as `pattern` in the persona's language, the day as written; empty when it does
// not parse.
QString growthDate(const QJsonValue& value, const QString& pattern = QStringLiteral("d MMMM"));

// What the page shows of a document, each list in the order it is drawn.
struct GrowthLists {
    QList<QJsonObject> active;
    QList<QJsonObject> reached;
    QList<QJsonObject> paused;
    QList<QJsonObject> upForGrabs;
    QList<QJsonObject> earned;
    QList<QJsonObject> moments;

    static GrowthLists of(const QJsonObject& document);
};

// The achievement's emoji, "✨" when it has none.
QString badgeEmoji(const QJsonObject& achievement);

class GoalCard : public GlassCard {
    Q_OBJECT
public:
    using StepTap = std::function<void(qint64 index, const QString& text)>;
    struct Args {
        QJsonObject goal;
        bool finished = false;
        // None leaves every step inert.
        StepTap onStep = {};
    };
    explicit GoalCard(Args args, QWidget* parent = nullptr);

    StyledText* titleText() const { return m_title; }
    StyledText* lineText() const { return m_line; }
    // Null when the card has no such part.
    StyledText* whyText() const { return m_why; }
    Bar* bar() const { return m_bar; }
    // One per object step built so far, in order: a long goal builds the rest of its rows as it is scrolled.
    const QList<KevaPress*>& stepRows() const { return m_steps; }

private:
    StyledText* m_title;
    StyledText* m_line;
    StyledText* m_why = nullptr;
    Bar* m_bar = nullptr;
    QList<KevaPress*> m_steps;
};

// An achievement to go for now: its emoji dimmed in a ring of the sphere's colour, the title and how to
// earn it.
class FocusBadge : public GlassCard {
    Q_OBJECT
public:
    explicit FocusBadge(const QJsonObject& achievement, QWidget* parent = nullptr);
    StyledText* titleText() const { return m_title; }

private:
    StyledText* m_title;
};

// An earned achievement; a tap opens its sheet.
class Badge : public GlassCard {
    Q_OBJECT
public:
    explicit Badge(const QJsonObject& achievement, QWidget* parent = nullptr);
    StyledText* titleText() const { return m_title; }
    StyledText* dateText() const { return m_date; }

    // The body of the sheet a tap opens.
    static QWidget* sheetContent(const QJsonObject& achievement);

private:
    StyledText* m_title;
    StyledText* m_date;
};

// One bright moment: its short date, a dot in the sphere's colour and the text.
class MomentRow : public QWidget {
    Q_OBJECT
public:
    explicit MomentRow(const QJsonObject& moment, QWidget* parent = nullptr);
    StyledText* dateText() const { return m_date; }
    StyledText* textView() const { return m_text; }

private:
    StyledText* m_date;
    StyledText* m_text;
};
