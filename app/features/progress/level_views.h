#pragma once
// Levels and experience in words and pictures: the experience card, the banner of levels that rose
// since the last visit and the path of levels month by month with one small chart per sphere.
#include "features/progress/seen.h"
#include "ui/chart_view.h"
#include "ui/surfaces.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>

class QGraphicsOpacityEffect;
class QVariantAnimation;
class StyledText;

// The line both path charts draw: straight segments through (i, values[i]) with a dot at each point;
// with `area` the space under it fades from the colour at 25 % to nothing.
LineData line(const QList<double>& values, ColorRef color, bool area = false);

class XpCard : public GlassCard {
    Q_OBJECT
public:
    XpCard(const QJsonObject& xp, qint64 level, QWidget* parent = nullptr);
    StyledText* rankText() const { return m_rank; }
    StyledText* xpText() const { return m_xp; }
    StyledText* weekText() const { return m_week; }
    Bar* bar() const { return m_bar; }

private:
    StyledText* m_rank;
    StyledText* m_xp;
    StyledText* m_week;
    Bar* m_bar;
};

class LevelUp : public GlassCard {
    Q_OBJECT
public:
    LevelUp(const QStringList& ids, const LevelMap& current, QVariantAnimation* animation, QWidget* parent = nullptr);
    // "New level: …" for these ids.
    static QString text(const QStringList& ids, const LevelMap& current);
    // The banner's opacity at a value of the page animation: nothing until halfway, then easing in.
    static qreal opacityAt(double value);
    qreal opacity() const;
    StyledText* textView() const { return m_text; }

private:
    void follow();

    StyledText* m_text;
    QGraphicsOpacityEffect* m_effect;
    QPointer<QVariantAnimation> m_animation;
};

class SphereSpark : public QWidget {
    Q_OBJECT
public:
    SphereSpark(const QString& id, const QList<double>& values, QWidget* parent = nullptr);
    LineChart* chart() const { return m_chart; }
    StyledText* lastText() const { return m_last; }

private:
    LineChart* m_chart;
    StyledText* m_last;
};

class LevelPath : public GlassCard {
    Q_OBJECT
public:
    explicit LevelPath(const QJsonArray& history, QWidget* parent = nullptr);
    // The overall line and its axes for a history.
    static LineData overall(const QList<QJsonObject>& entries);
    // A sphere's value in each entry (missing = 1).
    static QList<double> sphereValues(const QList<QJsonObject>& entries, const QString& id);
    LineChart* chart() const { return m_chart; }
    QList<SphereSpark*> sparks() const { return m_sparks; }
    // What touching point i shows.
    QString tooltipText(int i) const;

private:
    QStringList m_months;
    LineChart* m_chart;
    QList<SphereSpark*> m_sparks;
};
