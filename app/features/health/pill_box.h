#pragma once
// The pill box drawn: one pill (`PillPainter`), the pills of one dose (`PillIcon`), one day
// (`Compartment`) and the week (`PillBox`). The geometry comes from pill_geometry.h; these only
// paint it, animate the glow and the today highlight, and turn clicks into the callbacks.
#include "features/health/pill_geometry.h"

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <functional>

class QPainter;
class QVariantAnimation;

// Draws one pill of a colour and kind, whole or its left half, taken (filled) or not, dimmed or not.
class PillPainter {
public:
    PillPainter(QColor color, PillKind kind, bool partial, bool taken, bool dimmed);
    void paint(QPainter& painter, const QRectF& canvas) const;
    // Whether a pill drawn by `old` would look different.
    bool shouldRepaint(const PillPainter& old) const;
    bool operator==(const PillPainter&) const = default;

    // The soft circular glow of a taken pill around `pill`, `strength` 0..1 of its full alpha.
    static void paintGlow(QPainter& painter, const QRectF& pill, const QColor& color, qreal size, qreal strength);

    QColor color;
    PillKind kind;
    bool partial;
    bool taken;
    bool dimmed;
};

// The pills of one dose in a row of their natural width, with room around it for the glow.
class PillIcon : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QJsonObject med;
        bool taken = false;
        qreal size = 22;
        bool dimmed = false;
    };
    explicit PillIcon(Args args, QWidget* parent = nullptr);
    void setArgs(Args args);
    const Args& args() const { return m_args; }
    QList<PillSlot> pillRow() const;
    qreal glow() const { return m_glow; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    QList<PillPainter> painters() const;
    Args m_args;
    qreal m_glow = 0;
    QVariantAnimation* m_anim;
};

// One day of the box. Placed and fed by `PillBox`; a click it does not use goes on to the box and,
// from there, to the view around it.
class Compartment : public QWidget {
    Q_OBJECT
public:
    struct Args {
        PillBoxDay cell; // in the compartment's own coordinates
        bool compact = false;
        qreal textScale = 1;
        std::function<void()> onDay;
        std::function<void(QString date, QString id, bool taken)> onDose;
    };
    explicit Compartment(Args args, QWidget* parent = nullptr);
    void setArgs(Args args);
    const Args& args() const { return m_args; }
    qreal todayProgress() const { return m_today; }
    // What a click at a point of the compartment does.
    PillBoxTap tapAt(const QPointF& point) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool event(QEvent*) override;

private:
    void animateGlows(const QList<bool>& before);
    void updateAccessibility();
    Args m_args;
    qreal m_today = 0;
    QList<qreal> m_glowFrom;
    QList<qreal> m_glowTo;
    qreal m_glowT = 1;
    QVariantAnimation* m_todayAnim;
    QVariantAnimation* m_glowAnim;
    PillBoxTap m_pressed;
    bool m_keyboardFocus = false;
};

// The week: compartments side by side in a rounded frame.
class PillBox : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QList<QJsonObject> days;
        MedsById meds;
        QString today;
        std::function<void(const QJsonObject& day)> onDay;
        std::function<void(const QString& date, const QString& id, bool taken)> onDose;
        bool compact = false;
    };
    explicit PillBox(Args args, QWidget* parent = nullptr);
    // New data in place, so taken pills and today's highlight animate from what was shown.
    void setArgs(Args args);
    const Args& args() const { return m_args; }
    const PillBoxLayout& layoutModel() const { return m_layout; }
    QList<Compartment*> compartments() const { return m_cells; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    PillBoxInput input() const;
    void relayout();
    Args m_args;
    PillBoxLayout m_layout;
    QList<Compartment*> m_cells;
};
