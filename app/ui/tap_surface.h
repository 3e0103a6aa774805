#pragma once
// The pressable base of the kit's controls: a tap callback (none makes it inert), hover and press overlays
// drawn above the content, keyboard activation, a focus indication only while tappable, and an optional
// press scale that goes through AppMotion.
#include "ui/tokens.h"

#include <QtGui/QAccessible>
#include <QtWidgets/QAbstractButton>
#include <functional>

class QVariantAnimation;
class ScaleEffect;

class TapSurface : public QAbstractButton {
    Q_OBJECT
public:
    explicit TapSurface(QWidget* parent = nullptr);
    ~TapSurface() override;

    // The tap callback; without one the surface shows no feedback and lets clicks through.
    void setOnTap(std::function<void()> onTap);
    bool isTappable() const { return bool(m_onTap); }

    // Shape of the hover, press and focus feedback: a rounded rectangle, or a circle of `circleRadius`
    // around the centre when that is above 0.
    void setFeedbackShape(qreal radius, qreal circleRadius = 0);
    // Opacity of `ink` laid over the content on hover and while pressed.
    void setFeedbackOpacity(qreal hover, qreal press);
    // A 2 px `focus` ring while focused (else the theme's focus overlay).
    void setFocusRing(bool ring);
    // The content's scale while pressed (1: none).
    void setPressScale(qreal scale);

    bool isPressed() const { return isDown(); }
    // What assistive technology hears this surface as; its checked state when checkable.
    virtual QAccessible::Role accessibleRole() const { return QAccessible::Button; }
    // Focus shows only while the user works with the keyboard (the last input was a key, not a click).
    bool isFocusShown() const;
    void refreshFeedback();
    qreal currentScale() const { return m_scale; }

protected:
    // Draws what lies under the content (fills, borders); the default draws nothing.
    virtual void paintSurface(QPainter& painter);
    QPainterPath feedbackPath() const;

    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void childEvent(QChildEvent* e) override;
    bool event(QEvent* e) override;
    // A checked state is the caller's to set; a tap never flips it.
    void nextCheckState() override { }
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    friend class TapOverlay;
    void paintFeedback(QPainter& painter);
    void animateScale(bool down);
    void setScale(qreal scale);

    std::function<void()> m_onTap;
    QWidget* m_overlay = nullptr;
    QVariantAnimation* m_scaleAnim = nullptr;
    ScaleEffect* m_effect = nullptr;
    qreal m_radius = AppRadii::sm;
    qreal m_circleRadius = 0;
    qreal m_hoverOpacity = 0.045;
    qreal m_pressOpacity = 0.085;
    qreal m_pressScale = 1.0;
    qreal m_scale = 1.0;
    bool m_focusRing = false;
    bool m_hovered = false;
};
