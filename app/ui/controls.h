#pragma once
// The kit's pressable controls: the press wrapper and the rows and tiles that make choices.
#include "ui/tap_surface.h"
#include "ui/tokens.h"

#include <QtCore/QPointer>
#include <functional>
#include <optional>

class QBoxLayout;
class QPushButton;
class QVariantAnimation;
class StyledText;
class IconView;

// Makes any view pressable: shrinks to `scale` while held, ink overlays on hover and press, a focus ring
// while tappable. Without `onTap` it is inert.
class KevaPress : public TapSurface {
    Q_OBJECT
public:
    struct Args {
        QWidget* child = nullptr;
        std::function<void()> onTap = {};
        qreal scale = 0.98;
    };
    explicit KevaPress(Args args, QWidget* parent = nullptr);
    void setChild(QWidget* child);
    QWidget* child() const { return m_child; }
    // Rebuilt with new parameters: pressed and focused return to rest when the tap goes away.
    void setArgs(Args args);

private:
    QBoxLayout* m_layout;
    QPointer<QWidget> m_child;
};

// Checkable buttons standing side by side as one segmented control: outlined together, the chosen
// one tinted (the theme's "segment" variant).
void styleAsSegments(const QList<QPushButton*>& buttons);

// A two-state switch as the theme draws it; the row around it takes the input.
class ToggleSwitch : public QWidget {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return m_on; }
    QSize sizeHint() const override { return { 52, 32 }; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_on = false;
    qreal m_position = 0; // 0 off … 1 on
    QVariantAnimation* m_anim;
};

// A switch row: title, optional subtitle, the switch. No value or no callback: off and disabled.
class ToggleRow : public TapSurface {
    Q_OBJECT
public:
    struct Args {
        QString title;
        std::optional<QString> subtitle = {};
        std::optional<bool> value = {};
        std::function<void(bool)> onChanged = {};
    };
    explicit ToggleRow(Args args, QWidget* parent = nullptr);
    void setArgs(Args args);
    void setValue(std::optional<bool> value);
    ToggleSwitch* toggle() const { return m_switch; }

private:
    void apply();
    Args m_args;
    StyledText* m_title;
    StyledText* m_subtitle;
    ToggleSwitch* m_switch;
};

// A choice row: radio mark, title, optional subtitle and trailing view. Never changes `selected` itself.
class RadioRow : public TapSurface {
    Q_OBJECT
public:
    struct Args {
        QString title;
        std::optional<QString> subtitle = {};
        bool selected = false;
        std::function<void()> onTap = {};
        QWidget* trailing = nullptr;
    };
    explicit RadioRow(Args args, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_args.selected; }
    StyledText* titleText() const { return m_title; }
    QAccessible::Role accessibleRole() const override { return QAccessible::RadioButton; }

private:
    void apply();
    Args m_args;
    IconView* m_mark;
    StyledText* m_title;
    StyledText* m_subtitle;
};

// A selectable tile: tinted with `color` when selected, the second surface otherwise.
class OptionTile : public TapSurface {
    Q_OBJECT
public:
    struct Args {
        QWidget* child = nullptr;
        bool selected = false;
        ColorRef color = &AppTokens::ink;
        std::function<void()> onTap = {};
    };
    explicit OptionTile(Args args, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_args.selected; }
    QColor fillColor() const;
    QColor borderColor() const;
    qreal borderWidth() const;

protected:
    void paintSurface(QPainter& painter) override;

private:
    Args m_args;
    qreal m_t = 0; // 0 unselected look … 1 selected look
    QVariantAnimation* m_anim;
};

// A round weekday chip; a button with a checked state for assistive technology.
class DayChip : public TapSurface {
    Q_OBJECT
public:
    struct Args {
        QString label;
        bool selected = false;
        std::function<void()> onTap = {};
    };
    explicit DayChip(Args args, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_args.selected; }
    QSize sizeHint() const override { return { 44, 44 }; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintSurface(QPainter& painter) override;

private:
    Args m_args;
};
