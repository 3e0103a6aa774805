/*
 * Supplies the widgets with colours, fonts and animation times. A colour lookup goes from ColorRef
 * through TokensOf, which finds the token record in force for the widget, to a field or hue of
 * that record. Installed records are kept as plain pointers, one for the application and one per
 * scope widget, so whoever installs a record has to keep it alive. The hue lookup and the blend
 * between two records both go through the one ordered table of colour members.
 */
#include "ui/tokens.h"

#include "ui/desktop_settings.h"
#include "ui/ui_log.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtGui/QFontInfo>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QWidget>
#include <cmath>

Q_LOGGING_CATEGORY(lcUi, "dorvo.ui")

namespace {

// Null until installApp sets it; lookups that find no scope then get the dark set.
const AppTokens* g_appRecord = nullptr;
// Scopes are rare (the root installs on the application); the map stays empty in the common case.
QHash<const QWidget*, const AppTokens*>& scopes()
{
    static QHash<const QWidget*, const AppTokens*> map;
    return map;
}

std::optional<bool> g_reducedOverride;

QColor mix(const QColor& a, const QColor& b, double t)
{
    // A red of 24 moving to 253 at t = 0.25 gives 24 + 229 * 0.25 = 81.25, so 81. `t` is not
    // clamped, and outside 0..1 a channel can leave 0..255, which makes the QColor invalid.
    auto ch = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QColor(ch(a.red(), b.red()), ch(a.green(), b.green()), ch(a.blue(), b.blue()), ch(a.alpha(), b.alpha()));
}

} // namespace

// The order matters: hue() finds a category by its position, so a new field placed before violet
// also moves kFirstHueField. A colour left out of the table would not be blended by lerp.
const std::array<QColor AppTokens::*, 29> AppTokens::kColorFields = {
    &AppTokens::background,
    &AppTokens::surface,
    &AppTokens::surfaceHigh,
    &AppTokens::line,
    &AppTokens::ink,
    &AppTokens::muted,
    &AppTokens::faint,
    &AppTokens::raised,
    &AppTokens::selection,
    &AppTokens::onSelection,
    &AppTokens::focus,
    &AppTokens::inverse,
    &AppTokens::onInverse,
    &AppTokens::inverseAccent,
    &AppTokens::accentColor,
    &AppTokens::onAccent,
    &AppTokens::danger,
    &AppTokens::violet,
    &AppTokens::teal,
    &AppTokens::amber,
    &AppTokens::rose,
    &AppTokens::sky,
    &AppTokens::orange,
    &AppTokens::indigo,
    &AppTokens::slate,
    &AppTokens::fuchsia,
    &AppTokens::green,
    &AppTokens::grey,
    &AppTokens::steel,
};

const QColor& AppTokens::hue(Hue h) const
{
    // The category fields follow the 17 others in the same order as the hues.
    constexpr int kFirstHueField = 17;
    // A value outside the enum is pulled to the nearest end, so the index stays inside the table.
    // Hue::teal is 1 and reads entry 17 + 1 = 18.
    const int index = std::clamp(int(h), 0, kHueCount - 1);
    return this->*kColorFields[kFirstHueField + index];
}

const QColor& AppTokens::accent(QStringView name) const
{
    if (name == u"teal")
        return teal;
    if (name == u"amber")
        return amber;
    if (name == u"rose")
        return rose;
    if (name == u"sky")
        return sky;
    return violet;
}

AppTokens AppTokens::lerp(const AppTokens* other, double t) const
{
    if (!other)
        return *this;
    AppTokens out = *this;
    // NaN counts as "not below 0.5", like any other t from there on.
    out.brightness = (t < 0.5) ? brightness : other->brightness;
    // NaN would make the rounding in mix meaningless; as 1.0 it gives the other set's colours, in
    // step with the brightness chosen above.
    const double f = std::isnan(t) ? 1.0 : t;
    for (auto field : kColorFields)
        out.*field = mix(this->*field, other->*field, f);
    out.gradient = { mix(gradient.begin, other->gradient.begin, f), mix(gradient.end, other->gradient.end, f) };
    return out;
}

QLinearGradient AppGradient::brush(const QRectF& rect) const
{
    QLinearGradient g(QPointF(rect.left(), rect.center().y()), QPointF(rect.right(), rect.center().y()));
    g.setSpread(QGradient::PadSpread);
    g.setColorAt(0, begin);
    g.setColorAt(1, end);
    return g;
}

QFont appFont(qreal px, int weight, qreal letterSpacing, qreal opticalSize)
{
    // Debian's Inter is static: the display cut stands in for the optical-size axis of large titles.
    QFont font(opticalSize >= 26 ? QStringLiteral("Inter Display") : QStringLiteral("Inter"));
    // Qt tries the families in order, so a system without the display cut falls back to Inter and
    // then to a generic sans-serif.
    font.setFamilies({ font.family(), QStringLiteral("Inter"), QStringLiteral("sans-serif") });
    if (std::abs(px - std::round(px)) < 0.01) {
        font.setPixelSize(int(std::lround(px)));
    } else {
        // setPixelSize takes whole pixels only, so a fractional size goes through points: 13.5 px
        // at 96 dpi is 13.5 * 72 / 96 = 10.125 pt.
        const qreal dpi = qGuiApp && qGuiApp->primaryScreen() ? qGuiApp->primaryScreen()->logicalDotsPerInchY() : 96.0;
        font.setPointSizeF(px * 72.0 / dpi);
    }
    font.setWeight(QFont::Weight(weight));
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

TextStyle textStyle(qreal px, int weight, qreal lineHeight, qreal letterSpacing, qreal opticalSize)
{
    return TextStyle { appFont(px, weight, letterSpacing, opticalSize), lineHeight, std::nullopt };
}

TextStyle AppType::secondary() const
{
    TextStyle s = textStyle(13, QFont::Normal, 18);
    s.color = m_tokens->muted;
    return s;
}

TextStyle AppType::value() const
{
    return textStyle(22, QFont::DemiBold, 22 * 1.25);
}
TextStyle AppType::section() const
{
    return textStyle(14, QFont::DemiBold, 20);
}
TextStyle AppType::workspaceTitle() const
{
    // The last argument is 26 or more, which selects the display cut in appFont.
    return textStyle(32, QFont::DemiBold, 38, -0.85, 32);
}
TextStyle AppType::dayTitle() const
{
    return textStyle(42, QFont::DemiBold, 48, -1.15, 40);
}

const AppTokens& TokensOf::tokens(const QWidget* context)
{
    const auto& map = scopes();
    if (!map.isEmpty()) {
        // The nearest scope wins because the walk starts at the widget itself. A null context
        // skips the walk and gets the application's record.
        for (const QWidget* w = context; w; w = w->parentWidget()) {
            auto it = map.constFind(w);
            if (it != map.constEnd())
                return **it;
        }
    }
    return g_appRecord ? *g_appRecord : AppTokens::dark;
}

void TokensOf::install(QWidget* scope, const AppTokens* record)
{
    if (!scope)
        return;
    auto& map = scopes();
    if (!record) {
        map.remove(scope);
        return;
    }
    const bool fresh = !map.contains(scope);
    map.insert(scope, record);
    // Connected only on the first insert, so replacing a record adds no second handler. When
    // `destroyed` fires the widget part is already gone, so the pointer serves purely as a map
    // key.
    if (fresh)
        QObject::connect(scope, &QObject::destroyed, [scope] { scopes().remove(scope); });
    scope->update();
}

void TokensOf::installApp(const AppTokens* record)
{
    g_appRecord = record;
}
const AppTokens* TokensOf::appRecord()
{
    return g_appRecord;
}

QColor ColorRef::resolve(const QWidget* context, QColor AppTokens::*fallback) const
{
    // A fixed colour needs no record, which saves the walk up the parents.
    if (m_kind == Kind::fixed)
        return m_color;
    return resolve(TokensOf::tokens(context), fallback);
}

QColor ColorRef::resolve(const AppTokens& set, QColor AppTokens::*fallback) const
{
    switch (m_kind) {
    case Kind::fixed:
        return m_color;
    case Kind::field:
        return set.*m_field;
    case Kind::hue:
        return set.hue(m_hue);
    case Kind::none:
        break;
    }
    return set.*fallback;
}

QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

std::chrono::milliseconds AppMotion::duration(const QWidget* context, std::chrono::milliseconds d)
{
    return reduced(context) ? std::chrono::milliseconds(0) : d;
}

std::chrono::milliseconds AppMotion::forChange(const QWidget* widget, std::chrono::milliseconds d)
{
    // The widget is dereferenced here, so unlike the context of duration() it must not be null.
    return widget->isVisible() ? duration(widget, d) : std::chrono::milliseconds(0);
}

bool AppMotion::reduced(const QWidget*)
{
    // The override comes before the desktop setting, and the widget argument plays no part in the
    // answer.
    if (g_reducedOverride)
        return *g_reducedOverride;
    return DesktopSettings::instance().reduceMotion();
}

void AppMotion::setReducedOverride(std::optional<bool> reduced)
{
    g_reducedOverride = reduced;
}
