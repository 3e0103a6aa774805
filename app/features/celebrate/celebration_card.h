#pragma once
// The card of a celebration: a badge over a burst of sparks, the title, one line per item and the
// thanks button, all moved by one 1700 ms controller; and the dimmed layer that holds it over the window.
#include "base/one_shot.h"
#include "ui/icons.h"

#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QGraphicsOpacityEffect;
class QPainter;
class QPushButton;
class QScrollArea;
class QVariantAnimation;

// The burst behind the badge at progress `progress` (0 to 1): sixteen sparks flying out from the
// middle of their area, drawn from a generator seeded afresh at every paint so each frame is the same.
struct Sparks {
    struct Dot {
        int index = 0;
        QPointF centre;
        qreal radius = 0;
        qreal opacity = 0;
        QColor color;
    };
    qreal progress = 0;
    QColor color;
    QColor second;

    static constexpr QSizeF kArea { 180, 130 };

    QList<Dot> dots() const;
    void paint(QPainter& painter) const;
};

// Ease-out-back and ease-out over part of the controller's run: 0 before `begin`, 1 after `end`.
qreal easeOutBackIn(qreal t, qreal begin, qreal end);
qreal easeOutIn(qreal t, qreal begin, qreal end);

class CelebrationCard : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QStringList lines;
        QColor color;
        // Drawn in the badge when not empty, else `icon`.
        QString emoji;
        AppIcon icon;
        std::function<void()> onThanks;
    };
    explicit CelebrationCard(Args args, QWidget* parent = nullptr);

    qreal progress() const { return m_t; }
    // Moves the animation to `t`; tests look at single frames.
    void setProgress(qreal t);
    QVariantAnimation* controller() const { return m_controller; }
    QPushButton* thanksButton() const { return m_thanks; }
    const QStringList& lines() const { return m_args.lines; }
    QColor color() const { return m_args.color; }
    const QString& emoji() const { return m_args.emoji; }
    const AppIcon& icon() const { return m_args.icon; }
    QWidget* stage() const { return m_stage; }
    // Takes `width` and the height its content needs, at most `most`: the text scrolls, the button stays.
    void fit(int width, int most);

    static constexpr int kDurationMs = 1700;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    friend class CelebrationStage;
    Args m_args;
    QVariantAnimation* m_controller;
    QWidget* m_stage;
    QWidget* m_text;
    QWidget* m_body;
    QScrollArea* m_scroll;
    QGraphicsOpacityEffect* m_textFade;
    QPushButton* m_thanks;
    qreal m_t = 0;
};

// The layer over the whole window: black at 55 % that fades in over 200 ms and takes every click
// without closing; the thanks button or Escape closes it. Whoever waits is woken when it closes or
// when the window takes it away.
class CelebrationDialog : public QWidget {
    Q_OBJECT
public:
    CelebrationDialog(QWidget* window, CelebrationCard::Args card);
    ~CelebrationDialog() override;

    CelebrationCard* card() const { return m_card; }
    qreal fade() const { return m_fade; }
    void close();

    // Comes once the dialog has closed or is gone.
    OneShot closed() const { return m_closed; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void finish();

    CelebrationCard* m_card;
    QVariantAnimation* m_fadeIn;
    qreal m_fade = 0;
    OneShot m_closed;
};
