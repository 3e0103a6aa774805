#pragma once
// The kit's containers and marks: cards, panels, badges, the brand avatar, pills, dots, bars and the two
// composite cards. Each reads the token set in force when it paints.
#include "ui/icons.h"
#include "ui/tap_surface.h"
#include "ui/tokens.h"

#include <QtCore/QPointer>
#include <functional>
#include <optional>

class QBoxLayout;
class QVariantAnimation;
class StyledText;
class FlowLayout;

// The standard card: `surface`, radius 12, a hairline in the tint at 20 % (else `line`).
class GlassCard : public TapSurface {
    Q_OBJECT
public:
    struct Args {
        QWidget* child = nullptr;
        std::optional<QMargins> inset = {};
        ColorRef tint = {};
        std::function<void()> onTap = {};
    };
    explicit GlassCard(Args args, QWidget* parent = nullptr);
    void setChild(QWidget* child);
    QWidget* child() const { return m_child; }
    void setTint(ColorRef tint);
    void setInset(QMargins inset);
    QMargins inset() const;
    QColor fillColor() const;
    QColor borderColor() const;

protected:
    void paintSurface(QPainter& painter) override;

private:
    QColor targetBorder() const;
    QBoxLayout* m_layout;
    QPointer<QWidget> m_child;
    ColorRef m_tint;
    QColor m_fromBorder;
    qreal m_t = 1; // progress from the previous border to the current one
    QVariantAnimation* m_anim;
};

// A flat box, radius 10: tinted (10 % fill, 30 % hairline) or `surfaceHigh` without a border.
class Panel : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QWidget* child = nullptr;
        ColorRef tint = {};
        std::optional<QMargins> inset = {};
    };
    explicit Panel(Args args, QWidget* parent = nullptr);
    QColor fillColor() const;
    // Invalid when the panel has no border.
    QColor borderColor() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ColorRef m_tint;
};

// An icon on a square (or circle) tinted with its colour.
class IconBadge : public QWidget {
    Q_OBJECT
public:
    struct Args {
        AppIcon icon;
        ColorRef color = &AppTokens::ink;
        int size = 36;
        bool circle = false;
    };
    explicit IconBadge(Args args, QWidget* parent = nullptr);
    qreal cornerRadius() const;
    qreal iconSize() const { return 0.52 * m_args.size; }
    QSize sizeHint() const override { return { m_args.size, m_args.size }; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Args m_args;
};

// The brand glyph on a `selection` circle.
class BrandAvatar : public QWidget {
    Q_OBJECT
public:
    struct Args {
        int size = 40;
    };
    explicit BrandAvatar(Args args, QWidget* parent = nullptr);
    QSize sizeHint() const override { return { m_size, m_size }; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_size;
};

// A one-line capsule label on a light tint of its colour.
class Pill : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QString label;
        ColorRef color = &AppTokens::ink;
    };
    explicit Pill(Args args, QWidget* parent = nullptr);
    void setLabel(const QString& label);
    StyledText* labelText() const { return m_label; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ColorRef m_color;
    StyledText* m_label;
};

// A filled circle, optionally glowing.
class Dot : public QWidget {
    Q_OBJECT
public:
    struct Args {
        ColorRef color = &AppTokens::ink;
        int size = 8;
        bool glow = false;
    };
    explicit Dot(Args args, QWidget* parent = nullptr);
    QSize sizeHint() const override { return { m_args.size, m_args.size }; }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void updateGlow();
    Args m_args;
};

// A horizontal progress bar: `line` track, `color` fill across the clamped value from the start edge.
class Bar : public QWidget {
    Q_OBJECT
public:
    struct Args {
        qreal value = 0;
        ColorRef color = &AppTokens::ink;
        int height = 6;
    };
    explicit Bar(Args args, QWidget* parent = nullptr);
    void setValue(qreal value);
    // The share of the width the fill covers (0..1).
    qreal fillFraction() const;
    QRectF fillRect() const;
    QSize sizeHint() const override { return { 80, m_args.height }; }
    QSize minimumSizeHint() const override { return { 0, m_args.height }; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Args m_args;
};

// A tinted card with a small label above a large value that shrinks to fit.
class StatCard : public GlassCard {
    Q_OBJECT
public:
    struct Args {
        QString label;
        QString value;
        ColorRef color = &AppTokens::ink;
    };
    explicit StatCard(Args args, QWidget* parent = nullptr);
    StyledText* labelText() const { return m_label; }
    StyledText* valueText() const { return m_value; }

private:
    StyledText* m_label;
    StyledText* m_value;
};

// A tinted card: icon, title and optional trailing view; the body under them; actions at the end.
class NoticeCard : public GlassCard {
    Q_OBJECT
public:
    struct Args {
        AppIcon icon;
        QString title;
        ColorRef color = &AppTokens::ink;
        ColorRef iconColor = {};
        QWidget* trailing = nullptr;
        QWidget* body = nullptr;
        QList<QWidget*> actions = {};
    };
    explicit NoticeCard(Args args, QWidget* parent = nullptr);
    StyledText* titleText() const { return m_title; }

private:
    StyledText* m_title;
};
