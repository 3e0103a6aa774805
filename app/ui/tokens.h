#pragma once
// The app's visual constants: two token sets (light and dark), spacing, radii, text styles and the
// rule for animation durations. Views never write a colour or a size of their own; they read these.
#include <QtCore/QMargins>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QLinearGradient>
#include <array>
#include <chrono>
#include <optional>

class QWidget;

enum class Brightness { light, dark };

// The twelve category hues, in index order; a hue picks the token field at position 19 + index.
enum class Hue { violet, teal, amber, rose, sky, orange, indigo, slate, fuchsia, green, grey, steel };
inline constexpr int kHueCount = 12;

struct AppSpace {
    static constexpr int xxs = 2;
    static constexpr int xs = 4;
    static constexpr int sm = 8;
    static constexpr int md = 12;
    static constexpr int lg = 16;
    static constexpr int card = 16;
    static constexpr int xl = 24;
    static constexpr int xxl = 32;
    static constexpr int gutter = 20;
    static constexpr int block = 32;
    // Insets as left, top, right, bottom.
    static constexpr QMargins screen { 20, 0, 20, 40 };
    static constexpr QMargins sheet { 24, 0, 24, 24 };
    static constexpr QMargins tab { 20, 12, 20, 32 };

    friend constexpr bool operator==(AppSpace, AppSpace) { return true; }
};

struct AppRadii {
    static constexpr qreal sm = 8;
    static constexpr qreal md = 10;
    static constexpr qreal card = 12;
    static constexpr qreal lg = 16;
    static constexpr qreal sheet = 18;
    static constexpr qreal pill = 999;

    friend constexpr bool operator==(AppRadii, AppRadii) { return true; }
};

// A named text style: the font, the line height in px (0 keeps the font's own) and an optional colour.
struct TextStyle {
    QFont font;
    qreal lineHeight = 0;
    std::optional<QColor> color;
};

// The app font ("Inter"; "Inter Display" for the optical sizes of large titles) at a px size.
QFont appFont(qreal px, int weight = QFont::Normal, qreal letterSpacing = 0, qreal opticalSize = 0);
TextStyle textStyle(qreal px, int weight, qreal lineHeight, qreal letterSpacing = 0, qreal opticalSize = 0);

struct AppGradient {
    QColor begin;
    QColor end;
    // From the centre of the left edge to the centre of the right edge, clamped.
    QLinearGradient brush(const QRectF& rect) const;
    friend bool operator==(const AppGradient& a, const AppGradient& b) { return a.begin == b.begin && a.end == b.end; }
};

struct AppTokens;

class AppType {
public:
    explicit AppType(const AppTokens& tokens)
        : m_tokens(&tokens)
    {
    }
    TextStyle secondary() const;
    TextStyle value() const;
    TextStyle section() const;
    TextStyle workspaceTitle() const;
    TextStyle dayTitle() const;

private:
    const AppTokens* m_tokens;
};

struct AppTokens {
    Brightness brightness;
    QColor background;
    QColor surface;
    QColor surfaceHigh;
    QColor line;
    QColor ink;
    QColor muted;
    QColor faint;
    QColor raised;
    QColor selection;
    QColor onSelection;
    QColor focus;
    QColor inverse;
    QColor onInverse;
    QColor inverseAccent;
    QColor accentColor;
    QColor onAccent;
    QColor danger;
    QColor violet;
    QColor teal;
    QColor amber;
    QColor rose;
    QColor sky;
    QColor orange;
    QColor indigo;
    QColor slate;
    QColor fuchsia;
    QColor green;
    QColor grey;
    QColor steel;
    AppGradient gradient;
    [[no_unique_address]] AppSpace space;
    [[no_unique_address]] AppRadii radii;

    static const AppTokens light;
    static const AppTokens dark;

    // The 29 colour fields, in table order (background … steel).
    static const std::array<QColor AppTokens::*, 29> kColorFields;

    // The category colour of a hue.
    const QColor& hue(Hue h) const;
    // A category colour chosen by name: "teal", "amber", "rose", "sky"; anything else (compared exactly) is violet.
    const QColor& accent(QStringView name) const;
    AppType styles() const { return AppType(*this); }
    // This set moved towards another by t (0..1); without another set, this set.
    AppTokens lerp(const AppTokens* other, double t) const;

    bool operator==(const AppTokens&) const = default;
};

namespace tokens_detail {
constexpr QColor rgb(unsigned v)
{
    return QColor(int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff));
}
} // namespace tokens_detail

inline constexpr AppTokens AppTokens::light {
    Brightness::light,
    tokens_detail::rgb(0xFDFDFC),
    tokens_detail::rgb(0xF5F5F4),
    tokens_detail::rgb(0xEEEEED),
    tokens_detail::rgb(0xE5E5E4),
    tokens_detail::rgb(0x242424),
    tokens_detail::rgb(0x5E5E5E),
    tokens_detail::rgb(0x818180),
    tokens_detail::rgb(0xFFFFFF),
    tokens_detail::rgb(0xECECEB),
    tokens_detail::rgb(0x242424),
    tokens_detail::rgb(0x515152),
    tokens_detail::rgb(0x282829),
    tokens_detail::rgb(0xF3F3F2),
    tokens_detail::rgb(0x9BB8FA),
    tokens_detail::rgb(0x264DB7),
    tokens_detail::rgb(0xFFFFFF),
    tokens_detail::rgb(0xA13035),
    tokens_detail::rgb(0x515152),
    tokens_detail::rgb(0x2F6658),
    tokens_detail::rgb(0x765115),
    tokens_detail::rgb(0x993E4F),
    tokens_detail::rgb(0x315B77),
    tokens_detail::rgb(0x844923),
    tokens_detail::rgb(0x575581),
    tokens_detail::rgb(0x4C6270),
    tokens_detail::rgb(0x875277),
    tokens_detail::rgb(0x306449),
    tokens_detail::rgb(0x5A626B),
    tokens_detail::rgb(0x526678),
    { tokens_detail::rgb(0x515152), tokens_detail::rgb(0x515152) },
    {},
    {},
};

inline constexpr AppTokens AppTokens::dark {
    Brightness::dark,
    tokens_detail::rgb(0x181819),
    tokens_detail::rgb(0x1E1E1F),
    tokens_detail::rgb(0x282829),
    tokens_detail::rgb(0x353536),
    tokens_detail::rgb(0xF3F3F2),
    tokens_detail::rgb(0xB3B3B2),
    tokens_detail::rgb(0x828283),
    tokens_detail::rgb(0x242425),
    tokens_detail::rgb(0x2B2B2C),
    tokens_detail::rgb(0xF3F3F2),
    tokens_detail::rgb(0xC4C4C3),
    tokens_detail::rgb(0x323233),
    tokens_detail::rgb(0xF3F3F2),
    tokens_detail::rgb(0x9BB8FA),
    tokens_detail::rgb(0x9BB8FA),
    tokens_detail::rgb(0x151E33),
    tokens_detail::rgb(0xFFAAAA),
    tokens_detail::rgb(0xB3B3B2),
    tokens_detail::rgb(0xA0D1C4),
    tokens_detail::rgb(0xE6C279),
    tokens_detail::rgb(0xF5BCC5),
    tokens_detail::rgb(0xAAD2F0),
    tokens_detail::rgb(0xF2BD9F),
    tokens_detail::rgb(0xC6BDF7),
    tokens_detail::rgb(0xB3C2D0),
    tokens_detail::rgb(0xE6BAE0),
    tokens_detail::rgb(0xACE0BA),
    tokens_detail::rgb(0xADB9C3),
    tokens_detail::rgb(0xABC1D5),
    { tokens_detail::rgb(0xB3B3B2), tokens_detail::rgb(0xB3B3B2) },
    {},
    {},
};

// The token record in force for a view: the nearest scope up the parent chain, else the application's,
// else the dark set. Allocates nothing.
struct TokensOf {
    static const AppTokens& tokens(const QWidget* context);
    // Installs a record for a widget and everything below it (nullptr removes it); the record must outlive
    // the scope.
    static void install(QWidget* scope, const AppTokens* record);
    // The application-wide record (nullptr: none, so views get the dark set).
    static void installApp(const AppTokens* record);
    static const AppTokens* appRecord();
};

inline const AppTokens& tokens(const QWidget* context)
{
    return TokensOf::tokens(context);
}

// A colour parameter of a kit component: a fixed colour, or a token field or hue read from the set in
// force at paint time, so the component follows a change of appearance by itself.
class ColorRef {
public:
    ColorRef() = default;
    ColorRef(const QColor& color)
        : m_kind(Kind::fixed)
        , m_color(color)
    {
    }
    ColorRef(Qt::GlobalColor color)
        : ColorRef(QColor(color))
    {
    }
    ColorRef(QColor AppTokens::*field)
        : m_kind(Kind::field)
        , m_field(field)
    {
    }
    ColorRef(Hue hue)
        : m_kind(Kind::hue)
        , m_hue(hue)
    {
    }
    bool isSet() const { return m_kind != Kind::none; }
    bool operator==(const ColorRef&) const = default;
    // The colour in the given context; an unset reference gives `fallback`.
    QColor resolve(const QWidget* context, QColor AppTokens::*fallback = &AppTokens::ink) const;
    QColor resolve(const AppTokens& set, QColor AppTokens::*fallback = &AppTokens::ink) const;

private:
    enum class Kind { none, fixed, field, hue };
    Kind m_kind = Kind::none;
    QColor m_color;
    QColor AppTokens::*m_field = nullptr;
    Hue m_hue = Hue::violet;
};

// A colour with its alpha replaced by `opacity` (0..1).
QColor withOpacity(QColor color, qreal opacity);

class AppMotion {
public:
    // Zero when the desktop asks to reduce motion, else `d` unchanged.
    static std::chrono::milliseconds duration(const QWidget* context, std::chrono::milliseconds d);
    // The same for a change of state a widget shows: zero too while the widget is not on screen (a
    // page being built), where there is nothing yet to move from.
    static std::chrono::milliseconds forChange(const QWidget* widget, std::chrono::milliseconds d);
    static bool reduced(const QWidget* context = nullptr);
    // Tests (and a user switch, should one come) can force the setting; nullopt follows the desktop.
    static void setReducedOverride(std::optional<bool> reduced);
};
