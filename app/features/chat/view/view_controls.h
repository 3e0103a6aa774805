#pragma once
// The small controls of the conversation view: round icon buttons, the composer's text field and the
// frame around the composer row.
#include "ui/icons.h"
#include "ui/tap_surface.h"
#include "ui/tokens.h"

#include <QtWidgets/QPlainTextEdit>

#include <functional>

class QTimer;
class QVariantAnimation;

// A round button holding one icon: plain (the icon alone) or filled (accent disc; second surface and a
// muted icon while disabled). A long press, when given, replaces the tap.
class RoundButton : public TapSurface {
    Q_OBJECT
public:
    struct Args {
        AppIcon icon;
        ColorRef color = &AppTokens::muted;
        QString tooltip;
        std::function<void()> onTap = {};
        bool filled = false;
        int size = 40;
        int iconSize = 22;
    };
    explicit RoundButton(Args args, QWidget* parent = nullptr);
    void setIcon(AppIcon icon, ColorRef color);
    void setLongPress(std::function<void()> onLongPress);
    // What a held press does (tests call it directly).
    void longPress();
    bool hasLongPress() const { return bool(m_onLongPress); }
    QSize sizeHint() const override { return { m_args.size, m_args.size }; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintSurface(QPainter& painter) override;
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    Args m_args;
    std::function<void()> m_onLongPress;
    QTimer* m_hold;
    bool m_held = false;
};

// The composer's text field: no frame, 1 to 5 lines high, growing with its text.
class ComposerField : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ComposerField(QWidget* parent = nullptr);
    // Extra entries for the context menu (after the platform's own); rebuilt for every menu.
    void setExtraMenu(std::function<void(QMenu*)> extra);
    int lineCount() const;
    // The hint shown while empty; the field grows to show all of it.
    void setHint(const QString& hint);
    static constexpr int kMaxLines = 5;

Q_SIGNALS:
    void focusChanged(bool focused);

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void fitHeight();
    int hintLines() const;
    std::function<void(QMenu*)> m_extra;
};

// The rounded frame of the composer row: background fill, a 1 px border in the faint colour that turns
// to the stronger focus line (darker in the light set, lighter in the dark) while the field has focus,
// easing over 120 ms.
class ComposerFrame : public QWidget {
    Q_OBJECT
public:
    explicit ComposerFrame(QWidget* parent = nullptr);
    void setFocused(bool focused);
    QColor borderColor() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal m_t = 0; // 0 rest … 1 focused
    QVariantAnimation* m_anim;
};
