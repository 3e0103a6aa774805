/*
 * Draws the app's icons and wraps them as widgets, buttons and QIcons. SVG drawings go through
 * paintGlyph, which rasterises and tints them; Material icons are drawn as text in a font loaded
 * on first use, and AppIcon::paint picks between the two. Several results are kept in shared
 * stores: parsed SVGs and the font family for the life of the process, tinted glyph pixmaps in
 * QPixmapCache, and finished QIcons in a table that is emptied with the application.
 */
#include "ui/icons.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QLoggingCategory>
#include <QtGui/QFontDatabase>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPixmapCache>
#include <QtSvg/QSvgRenderer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QToolButton>
#include <array>
#include <memory>

#include "ui/ui_log.h"

namespace {

// Indexed by the enum's value, so the order must match KevaGlyph exactly: KevaGlyph::time is 2 and
// finds "time". An extra entry fails to compile, but a forgotten one only leaves a null pointer at
// the end, and a swapped pair shows the wrong drawing.
constexpr std::array<const char*, kKevaGlyphCount> kGlyphNames = {
    "brand",
    "calendar",
    "time",
    "chat",
    "chats",
    "money",
    "health",
    "study",
    "lists",
    "settings",
    "growth",
    "note",
    "grid",
    "more",
    "search",
    "panel",
    "right",
    "down",
    "edit",
    "ring",
    "checked",
    "stop",
    "done",
    "close",
    "attach",
    "sound",
    "mute",
    "mic",
    "improve",
    "goal",
    "send",
    "profile",
    "moon",
    "compose",
    "archive",
    "unfold",
};

// Debian's fonts-material-design-icons-iconfont.
constexpr const char* kMaterialFontPaths[] = {
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf",
    "/usr/local/share/fonts/MaterialIcons-Regular.ttf",
};

// Parses each SVG on first use and keeps it; the array owns the renderer, so callers must not
// delete it. A drawing that fails to load is kept too, which limits the warning to once per glyph
// and leaves the isValid() check to the caller.
QSvgRenderer* rendererFor(KevaGlyph glyph)
{
    static std::array<std::unique_ptr<QSvgRenderer>, kKevaGlyphCount> renderers;
    auto& r = renderers[size_t(glyph)];
    if (!r) {
        r = std::make_unique<QSvgRenderer>(glyphAssetPath(glyph));
        if (!r->isValid())
            qCWarning(lcUi) << "icon drawing missing:" << glyphAssetPath(glyph);
    }
    return r.get();
}

QColor foreground(const QWidget* w)
{
    return w->palette().color(QPalette::WindowText);
}

} // namespace

QString glyphName(KevaGlyph glyph)
{
    return QString::fromLatin1(kGlyphNames[size_t(glyph)]);
}

QString glyphAssetPath(KevaGlyph glyph)
{
    return QStringLiteral(":/assets/icons/") + glyphName(glyph) + QStringLiteral(".svg");
}

// The lambda runs once per process, so a font that was not found is not looked for again, and the
// warning appears once.
QString materialIconFamily()
{
    static const QString family = [] {
        for (const char* path : kMaterialFontPaths) {
            if (!QFile::exists(QString::fromLatin1(path)))
                continue;
            const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(path));
            // A file that exists but can't be loaded gives no families, and the next path is
            // tried.
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty())
                return families.first();
        }
        qCWarning(lcUi) << "Material icon font not found; its icons stay blank";
        return QString();
    }();
    return family;
}

void paintGlyph(QPainter& painter, KevaGlyph glyph, const QRectF& rect, const QColor& color)
{
    QSvgRenderer* renderer = rendererFor(glyph);
    if (!renderer->isValid() || rect.isEmpty())
        return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The raster is made in device pixels to stay sharp: a 24 px rect at a ratio of 1.5 gives 36
    // by 36.
    const QSize px = (rect.size() * dpr).toSize();
    const QString key = QStringLiteral("keva:%1:%2x%3:%4")
                            .arg(int(glyph))
                            .arg(px.width())
                            .arg(px.height())
                            .arg(color.isValid() ? color.rgba() : 0u);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        QImage image(px, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, and the tint below relies on alpha being zero
        // wherever nothing was drawn.
        image.fill(Qt::transparent);
        {
            // This scope ends the painter before the image is moved into the pixmap.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            renderer->render(&p, QRectF(QPointF(0, 0), QSizeF(px)));
            if (color.isValid()) {
                // Tint: keep the drawing's coverage, take the colour.
                p.setCompositionMode(QPainter::CompositionMode_SourceIn);
                p.fillRect(image.rect(), color);
            }
        }
        pixmap = QPixmap::fromImage(std::move(image));
        QPixmapCache::insert(key, pixmap);
    }
    // The key holds the size in device pixels but not the ratio, so the ratio is set on every use,
    // whether the pixmap was found or just drawn.
    pixmap.setDevicePixelRatio(dpr);
    painter.drawPixmap(rect.topLeft(), pixmap);
}

void AppIcon::paint(QPainter& painter, const QRectF& box, qreal size, const QColor& color) const
{
    // Only `size` sets the extent, the box just gives the centre: size 24 in a 48 px box at 0
    // starts at 12.
    const QRectF target(box.center().x() - size / 2, box.center().y() - size / 2, size, size);
    if (const KevaGlyph* g = glyph()) {
        paintGlyph(painter, *g, target, color);
        return;
    }
    const MaterialIcon* m = material();
    if (!m)
        return;
    const QString family = materialIconFamily();
    if (family.isEmpty())
        return;
    QFont font(family);
    // Qt refuses a pixel size of zero or less, hence the floor of 1.
    font.setPixelSize(qMax(1, int(std::lround(size))));
    font.setHintingPreference(QFont::PreferNoHinting);
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(target, Qt::AlignCenter, QString(QChar(m->codepoint)));
    painter.restore();
}

KevaIcon::KevaIcon(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(args)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clicks pass through to the widget underneath, such as the button the icon sits in.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void KevaIcon::setGlyph(KevaGlyph glyph)
{
    m_args.glyph = glyph;
    update();
}

void KevaIcon::setColor(ColorRef color)
{
    m_args.color = color;
    update();
}

// Worked out on each call and not stored, so a changed palette shows at the next paint.
QColor KevaIcon::tint() const
{
    return m_args.color.isSet() ? m_args.color.resolve(this) : foreground(this);
}

QSize KevaIcon::sizeHint() const
{
    return { m_args.size, m_args.size };
}

void KevaIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const qreal s = m_args.size;
    const QRectF r(QRectF(rect()).center() - QPointF(s / 2, s / 2), QSizeF(s, s));
    paintGlyph(p, m_args.glyph, r, tint());
}

IconView::IconView(AppIcon icon, int size, ColorRef color, QWidget* parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_size(size)
    , m_color(color)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconView::setIcon(AppIcon icon)
{
    m_icon = icon;
    update();
}

void IconView::setColor(ColorRef color)
{
    m_color = color;
    update();
}

QColor IconView::tint() const
{
    return m_color.isSet() ? m_color.resolve(this) : foreground(this);
}

void IconView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    m_icon.paint(p, rect(), m_size, tint());
}

// Looks the icon up by kind, glyph, size and colour, and draws it only on a miss.
QIcon tintedIcon(const AppIcon& icon, const QColor& color, int size)
{
    quint64 id = 0;
    if (const MaterialIcon* material = icon.material())
        id = (quint64(1) << 40) | material->codepoint;
    else if (const KevaGlyph* glyph = icon.glyph())
        id = (quint64(2) << 40) | quint64(*glyph);
    // The low 16 bits hold the size, the glyph sits above them and the kind tag above that, so a
    // code point and a KevaGlyph of equal value can't collide. A null icon has id 0.
    const std::pair<quint64, quint64> key { (id << 16) | quint64(quint16(size)), quint64(color.rgba64()) };
    // Emptied with the application: pixmaps may not outlive it.
    static QHash<std::pair<quint64, quint64>, QIcon> made;
    static const bool emptiedAtExit = [] {
        qAddPostRoutine([] { made.clear(); });
        return true;
    }();
    Q_UNUSED(emptiedAtExit);
    if (const auto it = made.constFind(key); it != made.cend())
        return *it;
    // Size 18 gives 36 by 36 pixels; with the ratio at 2 the painter below still works in 18
    // units.
    QPixmap pixmap(QSize(size, size) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        icon.paint(painter, QRectF(0, 0, size, size), size, color);
    }
    const QIcon drawn(pixmap);
    made.insert(key, drawn);
    return drawn;
}

// The icon is a child widget instead of the button's own QIcon, so its tint is resolved at each
// paint.
QToolButton* glyphButton(KevaIcon::Args icon, const QString& label, int size, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(size, size);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(label);
    button->setAccessibleName(label);
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new KevaIcon(icon, button), 0, Qt::AlignCenter);
    return button;
}
