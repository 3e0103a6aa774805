#pragma once
// Icons: the design system's own drawings (`KevaGlyph`, one SVG each under ":/assets/icons/") and the
// glyphs of the Material icon font that Debian ships, loaded at run time.
#include "ui/tokens.h"

#include <QtCore/QString>
#include <QtWidgets/QWidget>
#include <variant>

class QToolButton;
class QIcon;
class QPainter;

enum class KevaGlyph {
    brand,
    calendar,
    time,
    chat,
    chats,
    money,
    health,
    study,
    lists,
    settings,
    growth,
    note,
    grid,
    more,
    search,
    panel,
    right,
    down,
    edit,
    ring,
    checked,
    stop,
    done,
    close,
    attach,
    sound,
    mute,
    mic,
    improve,
    goal,
    send,
    profile,
    moon,
    compose,
    archive,
    unfold,
};
inline constexpr int kKevaGlyphCount = int(KevaGlyph::unfold) + 1;

// The glyph's name, which is also its asset's name.
QString glyphName(KevaGlyph glyph);
// ":/assets/icons/<name>.svg"
QString glyphAssetPath(KevaGlyph glyph);

// One glyph of the Material icon font, by code point.
struct MaterialIcon {
    char16_t codepoint = 0;
    friend constexpr bool operator==(MaterialIcon a, MaterialIcon b) { return a.codepoint == b.codepoint; }
};

// The Material glyphs the app names. The font has only the filled style, so the rounded and outlined
// variants map to their nearest plain glyph.
namespace MaterialIcons {
inline constexpr MaterialIcon work_outline_rounded { 0xe943 };
inline constexpr MaterialIcon school_outlined { 0xe80c };
inline constexpr MaterialIcon fitness_center_rounded { 0xeb43 };
inline constexpr MaterialIcon church_outlined { 0xeaae };
inline constexpr MaterialIcon directions_subway_outlined { 0xe533 };
inline constexpr MaterialIcon restaurant_outlined { 0xe56c };
inline constexpr MaterialIcon spa_outlined { 0xeb4c };
inline constexpr MaterialIcon people_outline_rounded { 0xe7fc };
inline constexpr MaterialIcon cleaning_services_outlined { 0xf0ff };
inline constexpr MaterialIcon bedtime_outlined { 0xef44 };
inline constexpr MaterialIcon folder_open_outlined { 0xe2c8 };
inline constexpr MaterialIcon keyboard_control_rounded { 0xe5d3 };
inline constexpr MaterialIcon savings_outlined { 0xe2eb };
inline constexpr MaterialIcon rocket_launch_outlined { 0xeb9b };
inline constexpr MaterialIcon radio_button_checked_rounded { 0xe837 };
inline constexpr MaterialIcon radio_button_off_rounded { 0xe836 };
inline constexpr MaterialIcon cloud_off_rounded { 0xe2c1 };
} // namespace MaterialIcons

// The family of the Material icon font, loaded on first use; empty when the font isn't installed.
QString materialIconFamily();

// Either kind of icon, or none.
class AppIcon {
public:
    AppIcon() = default;
    AppIcon(MaterialIcon icon)
        : m_icon(icon)
    {
    }
    AppIcon(KevaGlyph glyph)
        : m_icon(glyph)
    {
    }
    bool isNull() const { return std::holds_alternative<std::monostate>(m_icon); }
    const MaterialIcon* material() const { return std::get_if<MaterialIcon>(&m_icon); }
    const KevaGlyph* glyph() const { return std::get_if<KevaGlyph>(&m_icon); }

    // Draws the icon centred in `box`, `size` px square, in `color`.
    void paint(QPainter& painter, const QRectF& box, qreal size, const QColor& color) const;

private:
    std::variant<std::monostate, MaterialIcon, KevaGlyph> m_icon;
};

// The icon drawn `size` px square in `color` at twice the pixels, for a button or a menu entry. Each
// one is drawn once and kept: there are few of them, and pages that are built again reuse them.
QIcon tintedIcon(const AppIcon& icon, const QColor& color, int size = 18);

// Draws a glyph's drawing tinted: every painted pixel takes `color`; an invalid colour keeps the drawing's own.
void paintGlyph(QPainter& painter, KevaGlyph glyph, const QRectF& rect, const QColor& color);

// An icon of the design system at `size` by `size`, tinted with `color`, else the surrounding text colour.
class KevaIcon : public QWidget {
    Q_OBJECT
public:
    struct Args {
        KevaGlyph glyph = KevaGlyph::brand;
        ColorRef color = {};
        int size = 24;
    };
    explicit KevaIcon(Args args, QWidget* parent = nullptr);
    void setGlyph(KevaGlyph glyph);
    void setColor(ColorRef color);
    KevaGlyph glyph() const { return m_args.glyph; }
    // The colour the drawing is tinted with now.
    QColor tint() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Args m_args;
};

// A borderless tool button, `size` square, with `icon` in its centre; `label` is its tooltip and the name
// a screen reader says.
QToolButton* glyphButton(KevaIcon::Args icon, const QString& label, int size, QWidget* parent = nullptr);

// An `AppIcon` as a widget: `size` square, in `color` (else the surrounding text colour).
class IconView : public QWidget {
    Q_OBJECT
public:
    IconView(AppIcon icon, int size, ColorRef color = {}, QWidget* parent = nullptr);
    void setIcon(AppIcon icon);
    void setColor(ColorRef color);
    const AppIcon& icon() const { return m_icon; }
    QColor tint() const;
    QSize sizeHint() const override { return { m_size, m_size }; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    AppIcon m_icon;
    int m_size;
    ColorRef m_color;
};
