#pragma once
// The completion mark and the row around it that the morning task and the evening review share: a mark
// that cross-fades between its glyphs and a spinner, beside a task text with an optional action.
#include "ui/icons.h"
#include "ui/tap_surface.h"

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QHBoxLayout;
class QVariantAnimation;
class KevaPress;
class Spinner;
class StyledText;

// The completion mark: a 48×48 button heard as a checkbox; without a tap it is disabled.
class _TaskCompletion : public TapSurface {
    Q_OBJECT
public:
    struct Args {
        bool checked = false;
        // Done before this screen: shown with its own glyph.
        bool locked = false;
        bool busy = false;
        QString label;
        std::function<void()> onTap = {};
    };
    explicit _TaskCompletion(Args args, QWidget* parent = nullptr);
    void setArgs(Args args);
    const Args& args() const { return m_args; }
    // The glyph drawn now (meaningless while busy).
    KevaGlyph glyph() const;
    QAccessible::Role accessibleRole() const override { return QAccessible::CheckBox; }
    QSize sizeHint() const override { return { 48, 48 }; }

protected:
    void paintSurface(QPainter& painter) override;

private:
    struct Look {
        KevaGlyph glyph;
        bool accent;
        bool busy;
        bool operator==(const Look&) const = default;
    };
    Look look() const;
    void paintLook(QPainter& painter, const Look& look, qreal opacity);

    Args m_args;
    Look m_shown;
    Look m_previous;
    qreal m_fade = 1; // 0: the previous look … 1: the current one
    QVariantAnimation* m_anim;
    Spinner* m_spinner;
    QGraphicsOpacityEffect* m_spinnerFade;
};

// A task text beside its completion mark, with an optional action that opens or offers more.
class _AlignedTaskRow : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QString text;
        TextStyle style;
        ColorRef color = {};
        _TaskCompletion::Args completion;
        int minHeight = 48;
        std::optional<QString> actionLabel = {};
        KevaGlyph glyph = KevaGlyph::edit;
        std::function<void()> onTap = {};
    };
    explicit _AlignedTaskRow(Args args, QWidget* parent = nullptr);
    // A new configuration: the completion mark keeps its place and animates to its new look.
    void setArgs(Args args);

    _TaskCompletion* completion() const { return m_completion; }
    StyledText* textView() const { return m_text; }
    // Null without an action label.
    KevaPress* action() const { return m_action; }

private:
    void build(Args args);

    QHBoxLayout* m_row;
    _TaskCompletion* m_completion;
    QWidget* m_content = nullptr;
    StyledText* m_text = nullptr;
    KevaPress* m_action = nullptr;
};
