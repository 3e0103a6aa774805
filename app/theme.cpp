#include "theme.h"

#include "l10n/l10n.h"
#include "ui/desktop_settings.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QBackingStore>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QWidget>
#include <array>
#include <cstring>

namespace {

QString css(const QColor& c)
{
    if (c.alpha() == 255)
        return c.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QColor blend(const QColor& under, const QColor& over, qreal opacity)
{
    const qreal a = opacity;
    return QColor::fromRgbF(float(under.redF() * (1 - a) + over.redF() * a),
        float(under.greenF() * (1 - a) + over.greenF() * a), float(under.blueF() * (1 - a) + over.blueF() * a),
        under.alphaF());
}

QPalette buildPalette(const AppTokens& t)
{
    QPalette p;
    const QColor disabled = withOpacity(t.ink, 0.38);
    for (auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        const bool off = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, t.background);
        p.setColor(group, QPalette::WindowText, off ? disabled : t.ink);
        p.setColor(group, QPalette::Base, t.background);
        p.setColor(group, QPalette::AlternateBase, t.surface);
        p.setColor(group, QPalette::Text, off ? disabled : t.ink);
        p.setColor(group, QPalette::PlaceholderText, t.muted);
        p.setColor(group, QPalette::Button, t.surfaceHigh);
        p.setColor(group, QPalette::ButtonText, off ? disabled : t.ink);
        p.setColor(group, QPalette::BrightText, t.onAccent);
        p.setColor(group, QPalette::Highlight, withOpacity(t.accentColor, 0.35));
        p.setColor(group, QPalette::HighlightedText, t.ink);
        p.setColor(group, QPalette::Link, t.accentColor);
        p.setColor(group, QPalette::LinkVisited, t.accentColor);
        p.setColor(group, QPalette::ToolTipBase, t.inverse);
        p.setColor(group, QPalette::ToolTipText, t.onInverse);
        p.setColor(group, QPalette::Light, t.raised);
        p.setColor(group, QPalette::Midlight, t.surfaceHigh);
        p.setColor(group, QPalette::Mid, t.line);
        p.setColor(group, QPalette::Dark, t.faint);
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, 60));
    }
    return p;
}

// Style sheet for the toolkit's stock controls; the kit's own components paint themselves.
QString buildStyleSheet(const AppTokens& t)
{
    const bool dark = t.brightness == Brightness::dark;
    const QColor onError = dark ? t.background : QColor(Qt::white);
    const QColor hover = withOpacity(t.ink, 0.045);
    const QColor pressed = withOpacity(t.ink, 0.085);
    const QColor disabledFill = withOpacity(t.ink, 0.12);
    const QColor disabledText = withOpacity(t.ink, 0.38);

    QString s;
    auto rule = [&s](const QString& selector, const QString& body) {
        s += selector + QStringLiteral(" { ") + body + QStringLiteral(" }\n");
    };

    // Filled buttons (the default), tonal, outlined, text and destructive variants.
    rule(QStringLiteral("QPushButton"),
        QStringLiteral("min-height: 48px; min-width: 48px; padding: 0px 20px; border: none; border-radius: 10px; "
                       "font-size: 14px; font-weight: 500; background: %1; color: %2;")
            .arg(css(t.ink), css(t.background)));
    rule(QStringLiteral("QPushButton:hover"),
        QStringLiteral("background: %1;").arg(css(blend(t.ink, t.background, 0.08))));
    rule(QStringLiteral("QPushButton:pressed"),
        QStringLiteral("background: %1;").arg(css(blend(t.ink, t.background, 0.12))));
    rule(QStringLiteral("QPushButton[variant=\"tonal\"]"),
        QStringLiteral("background: %1; color: %2;").arg(css(t.selection), css(t.onSelection)));
    rule(QStringLiteral("QPushButton[variant=\"tonal\"]:hover"),
        QStringLiteral("background: %1;").arg(css(blend(t.selection, t.onSelection, 0.08))));
    rule(QStringLiteral("QPushButton[variant=\"tonal\"]:pressed"),
        QStringLiteral("background: %1;").arg(css(blend(t.selection, t.onSelection, 0.12))));
    rule(QStringLiteral("QPushButton[variant=\"danger\"]"),
        QStringLiteral("background: %1; color: %2;").arg(css(t.danger), css(onError)));
    rule(QStringLiteral("QPushButton[variant=\"danger\"]:hover"),
        QStringLiteral("background: %1;").arg(css(blend(t.danger, onError, 0.08))));
    rule(QStringLiteral("QPushButton[variant=\"danger\"]:pressed"),
        QStringLiteral("background: %1;").arg(css(blend(t.danger, onError, 0.12))));
    rule(QStringLiteral("QPushButton[variant=\"outlined\"]"),
        QStringLiteral("background: transparent; color: %1; border: 1px solid %2;").arg(css(t.ink), css(t.faint)));
    rule(QStringLiteral("QPushButton[variant=\"text\"], QPushButton:flat"),
        QStringLiteral("background: transparent; color: %1;").arg(css(t.ink)));
    rule(QStringLiteral(
             "QPushButton[variant=\"outlined\"]:hover, QPushButton[variant=\"text\"]:hover, QPushButton:flat:hover"),
        QStringLiteral("background: %1;").arg(css(hover)));
    rule(QStringLiteral("QPushButton[variant=\"outlined\"]:pressed, QPushButton[variant=\"text\"]:pressed, "
                        "QPushButton:flat:pressed"),
        QStringLiteral("background: %1;").arg(css(pressed)));
    rule(QStringLiteral("QPushButton:disabled"),
        QStringLiteral("background: %1; color: %2;").arg(css(disabledFill), css(disabledText)));
    rule(QStringLiteral("QPushButton[variant=\"outlined\"]:disabled, QPushButton[variant=\"text\"]:disabled, "
                        "QPushButton:flat:disabled"),
        QStringLiteral("background: transparent; color: %1;").arg(css(disabledText)));
    rule(QStringLiteral("QPushButton:focus"), QStringLiteral("outline: none;"));

    // Segmented controls: one outline, the chosen segment tinted with ink at 5.5 %, ink text either way.
    rule(QStringLiteral("QPushButton[variant=\"segment\"]"),
        QStringLiteral("background: transparent; color: %1; border: 1px solid %2; border-radius: 0px; "
                       "padding: 0px 16px; font-size: 14px; font-weight: 500;")
            .arg(css(t.ink), css(t.faint)));
    rule(QStringLiteral("QPushButton[variant=\"segment\"][edge=\"first\"]"),
        QStringLiteral("border-top-left-radius: 10px; border-bottom-left-radius: 10px;"));
    rule(QStringLiteral("QPushButton[variant=\"segment\"][edge=\"last\"]"),
        QStringLiteral("border-left-width: 0px; border-top-right-radius: 10px; border-bottom-right-radius: 10px;"));
    rule(
        QStringLiteral("QPushButton[variant=\"segment\"][edge=\"middle\"]"), QStringLiteral("border-left-width: 0px;"));
    rule(QStringLiteral("QPushButton[variant=\"segment\"][edge=\"only\"]"), QStringLiteral("border-radius: 10px;"));
    rule(QStringLiteral("QPushButton[variant=\"segment\"]:hover"), QStringLiteral("background: %1;").arg(css(hover)));
    rule(QStringLiteral("QPushButton[variant=\"segment\"]:checked"),
        QStringLiteral("background: %1;").arg(css(withOpacity(t.ink, 0.055))));
    rule(QStringLiteral("QPushButton[variant=\"segment\"]:disabled"),
        QStringLiteral("background: transparent; color: %1;").arg(css(disabledText)));
    rule(QStringLiteral("QPushButton[variant=\"segment\"]:checked:disabled"),
        QStringLiteral("background: %1;").arg(css(withOpacity(t.ink, 0.055))));

    // Icon buttons.
    rule(QStringLiteral("QToolButton"),
        QStringLiteral(
            "min-width: 48px; min-height: 48px; border: none; border-radius: 24px; background: transparent; color: %1;")
            .arg(css(t.ink)));
    rule(QStringLiteral("QToolButton:hover"), QStringLiteral("background: %1;").arg(css(hover)));
    rule(QStringLiteral("QToolButton:pressed"), QStringLiteral("background: %1;").arg(css(pressed)));
    // A field's own buttons (its clear button) are sized by the field, not as 48 px icon buttons that
    // would overflow onto its border.
    rule(QStringLiteral("QLineEdit QToolButton"),
        QStringLiteral("min-width: 0px; min-height: 0px; padding: 0px; border-radius: 4px;"));

    // Text inputs: outlined, 8 px corners, a 2 px `focus` side while focused.
    const QString field
        = QStringLiteral("QLineEdit, QTextEdit, QPlainTextEdit, QComboBox, QSpinBox, QDateEdit, QTimeEdit");
    rule(field,
        QStringLiteral(
            "background: transparent; color: %1; border: 1px solid %2; border-radius: 8px; padding: 11px 13px; "
            "font-size: 15px; selection-background-color: %3; selection-color: %1;")
            .arg(css(t.ink), css(t.faint), css(withOpacity(t.accentColor, 0.35))));
    rule(QStringLiteral("QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QComboBox:focus, QSpinBox:focus, "
                        "QDateEdit:focus, QTimeEdit:focus"),
        QStringLiteral("border: 2px solid %1; padding: 10px 12px;").arg(css(t.focus)));
    // A field whose text was refused (property "invalid") keeps a `danger` border, focused or not.
    rule(QStringLiteral("QLineEdit[invalid=\"true\"], QLineEdit[invalid=\"true\"]:focus"),
        QStringLiteral("border-color: %1;").arg(css(t.danger)));
    rule(QStringLiteral("QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled"),
        QStringLiteral("color: %1; border-color: %2;").arg(css(disabledText), css(withOpacity(t.faint, 0.38))));
    rule(QStringLiteral("QComboBox::drop-down"), QStringLiteral("border: none; width: 28px;"));
    rule(QStringLiteral("QComboBox QAbstractItemView"),
        QStringLiteral("background: %1; color: %2; border: 1px solid %3; selection-background-color: %4;")
            .arg(css(t.raised), css(t.ink), css(t.line), css(pressed)));

    // Check boxes: circular, `ink` when ticked.
    rule(QStringLiteral("QCheckBox"), QStringLiteral("spacing: 10px; color: %1;").arg(css(t.ink)));
    rule(QStringLiteral("QCheckBox::indicator"),
        QStringLiteral(
            "width: 18px; height: 18px; border-radius: 10px; border: 1.6px solid %1; background: transparent;")
            .arg(css(t.faint)));
    rule(QStringLiteral("QCheckBox::indicator:checked"),
        QStringLiteral("background: %1; border-color: %1; image: url(:/assets/theme/%2);")
            .arg(css(t.ink), dark ? QStringLiteral("check_dark.svg") : QStringLiteral("check_light.svg")));

    // Radio buttons: `ink` when selected, `faint` otherwise.
    rule(QStringLiteral("QRadioButton"), QStringLiteral("spacing: 10px; color: %1;").arg(css(t.ink)));
    rule(QStringLiteral("QRadioButton::indicator"),
        QStringLiteral("width: 16px; height: 16px; border-radius: 10px; border: 2px solid %1; background: transparent;")
            .arg(css(t.faint)));
    rule(QStringLiteral("QRadioButton::indicator:checked"),
        QStringLiteral("border-color: %1; background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, "
                       "stop:0 %1, stop:0.5 %1, stop:0.56 transparent, stop:1 transparent);")
            .arg(css(t.ink)));

    // Dialogs and menus sit on `raised`.
    rule(QStringLiteral("QDialog, QMessageBox"), QStringLiteral("background: %1;").arg(css(t.raised)));
    rule(QStringLiteral("QMenu"),
        QStringLiteral("background: %1; color: %2; border: 1px solid %3; border-radius: 10px; padding: 6px;")
            .arg(css(t.raised), css(t.ink), css(t.line)));
    rule(QStringLiteral("QMenu::item"), QStringLiteral("padding: 8px 16px; border-radius: 8px;"));
    rule(QStringLiteral("QMenu::item:selected"), QStringLiteral("background: %1;").arg(css(pressed)));
    rule(QStringLiteral("QMenu::separator"),
        QStringLiteral("height: 1px; background: %1; margin: 6px 8px;").arg(css(t.line)));

    // Tooltips: `inverse`, 8 px corners, 13 px text.
    rule(QStringLiteral("QToolTip"),
        QStringLiteral(
            "background: %1; color: %2; border: none; border-radius: 8px; padding: 6px 10px; font-size: 13px;")
            .arg(css(t.inverse), css(t.onInverse)));

    // Progress: `ink` on a `line` track.
    rule(QStringLiteral("QProgressBar"),
        QStringLiteral("background: %1; border: none; border-radius: 2px; max-height: 4px; color: transparent;")
            .arg(css(t.line)));
    rule(QStringLiteral("QProgressBar::chunk"), QStringLiteral("background: %1; border-radius: 2px;").arg(css(t.ink)));

    // Dividers: 1 px of `line`.
    rule(QStringLiteral("QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"]"),
        QStringLiteral("border: none; background: %1; min-height: 1px; max-height: 1px;").arg(css(t.line)));

    // Lists: 10 px item corners, `muted` secondary text.
    rule(QStringLiteral("QAbstractItemView"),
        QStringLiteral("background: transparent; border: none; color: %1; outline: none;").arg(css(t.ink)));
    rule(QStringLiteral("QAbstractItemView::item"), QStringLiteral("border-radius: 10px; padding: 8px;"));
    rule(QStringLiteral("QAbstractItemView::item:hover"), QStringLiteral("background: %1;").arg(css(hover)));
    rule(QStringLiteral("QAbstractItemView::item:selected"),
        QStringLiteral("background: %1; color: %2;").arg(css(t.selection), css(t.onSelection)));
    // Column headers (the file dialog's list): the style's own dark bar is unreadable on our surfaces.
    rule(QStringLiteral("QHeaderView"), QStringLiteral("background: transparent; border: none;"));
    rule(QStringLiteral("QHeaderView::section"),
        QStringLiteral("background: %1; color: %2; border: none; border-bottom: 1px solid %3; padding: 6px 8px; "
                       "font-size: 13px; font-weight: 500;")
            .arg(css(t.raised), css(t.muted), css(t.line)));
    // The file dialog's columns are sized for the style's compact rows.
    rule(
        QStringLiteral("QFileDialog QAbstractItemView::item"), QStringLiteral("border-radius: 4px; padding: 2px 4px;"));
    rule(QStringLiteral("QTableCornerButton::section"),
        QStringLiteral("background: %1; border: none;").arg(css(t.raised)));

    // Quiet scroll bars.
    rule(QStringLiteral("QScrollArea"), QStringLiteral("background: transparent; border: none;"));
    rule(QStringLiteral("QScrollArea > QWidget > QWidget"), QStringLiteral("background: transparent;"));
    rule(QStringLiteral("QScrollBar:vertical"), QStringLiteral("background: transparent; width: 10px; margin: 2px;"));
    rule(
        QStringLiteral("QScrollBar:horizontal"), QStringLiteral("background: transparent; height: 10px; margin: 2px;"));
    rule(QStringLiteral("QScrollBar::handle"),
        QStringLiteral("background: %1; border-radius: 3px; min-height: 32px; min-width: 32px;")
            .arg(css(withOpacity(t.faint, 0.5))));
    rule(QStringLiteral("QScrollBar::handle:hover"), QStringLiteral("background: %1;").arg(css(t.faint)));
    rule(QStringLiteral("QScrollBar::add-line, QScrollBar::sub-line"), QStringLiteral("width: 0px; height: 0px;"));
    rule(QStringLiteral("QScrollBar::add-page, QScrollBar::sub-page"), QStringLiteral("background: transparent;"));
    return s;
}

// The keyboard focus on a stock button: the theme's focus overlay (`focus` at 15 %) over the button and
// a 2 px `focus` ring just outside it, so it shows on filled buttons too. Only while the keyboard is in
// use, as the kit's own controls do: the style sheet cannot tell a click's focus from a Tab's.
class FocusHalo : public QWidget {
public:
    // The ring stands 2 px off the button, so it reads apart from a filled button's own edge.
    static constexpr int kGap = 2;
    static constexpr int kRing = 2;
    static constexpr int kOutset = kGap + kRing + 1;

    FocusHalo(QWidget* target, QWidget* parent)
        : QWidget(parent)
        , m_target(target)
    {
        setObjectName(QStringLiteral("focusHalo"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

    QWidget* target() const { return m_target; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_target)
            return;
        const AppTokens& t = tokens(this);
        const QRectF button = QRectF(rect()).adjusted(kOutset, kOutset, -kOutset, -kOutset);
        // The corners of the style sheet: 10 on push buttons, round icon buttons.
        const qreal radius = qobject_cast<QToolButton*>(m_target.data())
            ? qMin<qreal>(24, qMin(button.width(), button.height()) / 2)
            : 10;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(button, radius, radius);
        p.fillPath(shape, withOpacity(t.focus, 0.15));
        constexpr qreal away = kGap + kRing / 2.0;
        p.setPen(QPen(t.focus, kRing));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(button.adjusted(-away, -away, away, away), radius + away, radius + away);
    }

private:
    QPointer<QWidget> m_target;
};

// Puts the halo on the stock button that has the focus while the last input came from the keyboard.
class FocusHaloKeeper : public QObject {
public:
    explicit FocusHaloKeeper(QObject* parent)
        : QObject(parent)
    {
        qApp->installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (!m_keyboard) {
                m_keyboard = true;
                follow(QApplication::focusWidget());
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::TouchBegin:
            if (m_keyboard) {
                m_keyboard = false;
                place();
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::EnabledChange:
        case QEvent::ParentChange:
            if (watched == m_target.data())
                place();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static bool isStockButton(const QWidget* widget)
    {
        return qobject_cast<const QPushButton*>(widget) || qobject_cast<const QToolButton*>(widget);
    }

    void follow(QWidget* focused)
    {
        m_target = isStockButton(focused) ? focused : nullptr;
        place();
    }

    void place()
    {
        QWidget* target = m_target;
        QWidget* parent = target ? target->parentWidget() : nullptr;
        QRect ring = target ? target->geometry().adjusted(
                         -FocusHalo::kOutset, -FocusHalo::kOutset, FocusHalo::kOutset, FocusHalo::kOutset)
                            : QRect();
        // On the nearest view with room for the ring around the button: a button that fills its own
        // parent would otherwise show only the ring's corners.
        while (parent && !parent->isWindow() && parent->parentWidget() && !parent->rect().contains(ring)) {
            ring.translate(parent->pos());
            parent = parent->parentWidget();
        }
        const bool shown = m_keyboard && parent && target->isVisible() && target->isEnabled() && target->hasFocus();
        if (m_halo && (!shown || m_halo->parentWidget() != parent || m_halo->target() != target)) {
            m_halo->hide();
            m_halo->deleteLater();
            m_halo = nullptr;
        }
        if (!shown)
            return;
        if (!m_halo)
            m_halo = new FocusHalo(target, parent);
        m_halo->setGeometry(ring);
        m_halo->raise();
        m_halo->show();
        m_halo->update();
    }

    bool m_keyboard = false;
    QPointer<QWidget> m_target;
    QPointer<FocusHalo> m_halo;
};

// Enter on a focused stock button presses it, as Space does; Qt leaves it to dialogs' own buttons.
class EnterPressesButtons : public QObject {
public:
    explicit EnterPressesButtons(QObject* parent)
        : QObject(parent)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key->isAutoRepeat())
            return QObject::eventFilter(watched, event);
        auto* button = qobject_cast<QAbstractButton*>(watched);
        const auto* push = qobject_cast<QPushButton*>(watched);
        // A dialog's push buttons take Enter themselves.
        if (!button || !(push || qobject_cast<QToolButton*>(watched))
            || (push && (push->autoDefault() || push->isDefault())) || !button->hasFocus() || !button->isEnabled()
            || !button->isVisible())
            return QObject::eventFilter(watched, event);
        button->click();
        return true;
    }
};

// The constant the theme in force points at, or a copy for an in-between set.
AppTokens g_current = AppTokens::dark;

struct CatLabel {
    QStringView key;
    QString (AppLocalizations::*text)() const;
};

} // namespace

AppTheme buildTheme(const AppTokens& tokens)
{
    AppTheme theme;
    theme.tokens = &tokens;
    theme.palette = buildPalette(tokens);
    theme.font = appFont(14);
    theme.styleSheet = buildStyleSheet(tokens);
    return theme;
}

void applyTheme(const AppTheme& theme)
{
    // Note the desktop's own palette before ours replaces it.
    DesktopSettings::instance();
    static bool styled = false;
    if (!styled) {
        // Fusion draws the same on every desktop, so the style sheet lands the same everywhere.
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(fusion);
        new FocusHaloKeeper(qApp);
        new EnterPressesButtons(qApp);
        styled = true;
    }
    const AppTokens* record = theme.tokens ? theme.tokens : &AppTokens::dark;
    if (record != &AppTokens::light && record != &AppTokens::dark) {
        g_current = *record;
        record = &g_current;
    }
    TokensOf::installApp(record);
    QApplication::setPalette(theme.palette);
    QToolTip::setPalette(theme.palette);
    QApplication::setFont(theme.font);
    // Replacing a sheet in force repolishes each widget once for every level above it; dropping the
    // old sheet first and setting the new one polishes each widget twice in all, as at start-up.
    if (qApp->styleSheet() != theme.styleSheet) {
        if (!qApp->styleSheet().isEmpty())
            qApp->setStyleSheet(QString());
        qApp->setStyleSheet(theme.styleSheet);
    }
    // Views paint from the record; repaint the ones whose palette didn't change.
    for (QWidget* w : QApplication::allWidgets())
        w->update();
}

const AppTokens& tokensForMode(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return AppTokens::light;
    case ThemeMode::dark:
        return AppTokens::dark;
    case ThemeMode::system:
        break;
    }
    return DesktopSettings::instance().prefersDark().value_or(false) ? AppTokens::dark : AppTokens::light;
}

namespace {

// The picture of a window in the old look, fading out over the new one: a blend of the two themes
// for the cost of one restyle.
class ThemeVeil : public QWidget {
public:
    ThemeVeil(QWidget* window, QImage picture, std::chrono::milliseconds duration)
        : QWidget(window)
        , m_picture(std::move(picture))
    {
        setObjectName(QStringLiteral("themeVeil"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(window->rect());
        auto* fade = new QVariantAnimation(this);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        fade->setDuration(int(duration.count()));
        connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_opacity = value.toReal();
            update();
        });
        connect(fade, &QVariantAnimation::finished, this, &QObject::deleteLater);
        show();
        raise();
        fade->start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setOpacity(m_opacity);
        p.drawImage(rect(), m_picture);
    }

private:
    QImage m_picture;
    qreal m_opacity = 1;
};

// What the window shows: a copy of its backing store once the paints it still owes are done, so
// the whole window isn't painted again only to be pictured; painted anew where the platform keeps
// no image. The copy's memory is kept from one change to the next: fresh pages for a whole window
// cost more than the copy itself.
QImage pictureOf(QWidget* window)
{
    QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
    const qreal ratio = window->devicePixelRatioF();
    const QRect area(QPoint(), (QSizeF(window->size()) * ratio).toSize());
    QBackingStore* store = window->backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return window->grab().toImage();
    const QImage& image = *static_cast<const QImage*>(device);
    if (image.isNull() || !image.rect().contains(area) || image.depth() % 8)
        return window->grab().toImage();
    static QImage buffer;
    if (buffer.size() != area.size() || buffer.format() != image.format())
        buffer = QImage(area.size(), image.format());
    // scanLine() detaches the buffer from a veil that still shows it, so that veil keeps its picture.
    const size_t line = size_t(area.width()) * size_t(image.depth() / 8);
    for (int y = 0; y < area.height(); ++y)
        std::memcpy(buffer.scanLine(y), image.constScanLine(y), line);
    buffer.setDevicePixelRatio(ratio);
    return buffer;
}

} // namespace

void blendToTheme(const AppTheme& theme)
{
    // The first theme of the process has no look of ours to fade from: picturing the windows
    // would only hold up the first frame.
    if (!TokensOf::appRecord()) {
        applyTheme(theme);
        return;
    }
    QList<std::pair<QPointer<QWidget>, QImage>> pictures;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const auto duration = AppMotion::duration(window, kThemeBlend);
        if (!window->isVisible() || window->isMinimized() || duration.count() == 0 || window->size().isEmpty())
            continue;
        // A veil still fading from an earlier change goes into the new picture and then away.
        const QImage picture = pictureOf(window);
        for (QWidget* old : window->findChildren<QWidget*>(QStringLiteral("themeVeil"), Qt::FindDirectChildrenOnly))
            old->deleteLater();
        pictures.append({ window, picture });
    }
    applyTheme(theme);
    for (const auto& [window, picture] : pictures)
        if (window)
            new ThemeVeil(window, picture, AppMotion::duration(window, kThemeBlend));
}

void followAppearance(QObject* context)
{
    auto apply = [] {
        const AppTokens& wanted = tokensForMode(AppAppearance::instance().mode());
        if (TokensOf::appRecord() == &wanted)
            return;
        blendToTheme(buildTheme(wanted));
    };
    QObject::connect(&AppAppearance::instance(), &AppAppearance::modeChanged, context, apply);
    QObject::connect(&DesktopSettings::instance(), &DesktopSettings::changed, context, apply);
    apply();
}

// ---- Cat

namespace {

constexpr std::array<Cat, 12> kCategories = { {
    { u"work", Hue::violet, MaterialIcons::work_outline_rounded },
    { u"study", Hue::sky, MaterialIcons::school_outlined },
    { u"sport", Hue::teal, MaterialIcons::fitness_center_rounded },
    { u"church", Hue::amber, MaterialIcons::church_outlined },
    { u"commute", Hue::slate, MaterialIcons::directions_subway_outlined },
    { u"food", Hue::orange, MaterialIcons::restaurant_outlined },
    { u"rest", Hue::rose, MaterialIcons::spa_outlined },
    { u"social", Hue::fuchsia, MaterialIcons::people_outline_rounded },
    { u"chores", Hue::grey, MaterialIcons::cleaning_services_outlined },
    { u"sleep", Hue::indigo, MaterialIcons::bedtime_outlined },
    { u"projects", Hue::violet, MaterialIcons::folder_open_outlined },
    { u"other", Hue::steel, MaterialIcons::keyboard_control_rounded },
} };

constexpr std::array<Cat, 11> kSpheres = { {
    { u"work", Hue::violet, MaterialIcons::work_outline_rounded },
    { u"study", Hue::sky, MaterialIcons::school_outlined },
    { u"faith", Hue::amber, MaterialIcons::church_outlined },
    { u"health", Hue::teal, MaterialIcons::fitness_center_rounded },
    { u"social", Hue::fuchsia, MaterialIcons::people_outline_rounded },
    { u"rest", Hue::rose, MaterialIcons::spa_outlined },
    { u"sleep", Hue::indigo, MaterialIcons::bedtime_outlined },
    { u"commute", Hue::slate, MaterialIcons::directions_subway_outlined },
    { u"money", Hue::green, MaterialIcons::savings_outlined },
    { u"growth", Hue::orange, MaterialIcons::rocket_launch_outlined },
    { u"projects", Hue::violet, MaterialIcons::folder_open_outlined },
} };

const Cat& otherCategory()
{
    return kCategories.back();
}

const CatLabel kLabels[] = {
    { u"work", &AppLocalizations::themeCatWork },
    { u"study", &AppLocalizations::themeCatStudy },
    { u"sport", &AppLocalizations::themeCatSport },
    { u"church", &AppLocalizations::themeCatChurch },
    { u"commute", &AppLocalizations::themeCatCommute },
    { u"food", &AppLocalizations::themeCatFood },
    { u"rest", &AppLocalizations::themeCatRest },
    { u"social", &AppLocalizations::themeCatSocial },
    { u"chores", &AppLocalizations::themeCatChores },
    { u"sleep", &AppLocalizations::themeCatSleep },
    { u"faith", &AppLocalizations::themeCatFaith },
    { u"health", &AppLocalizations::themeCatHealth },
    { u"money", &AppLocalizations::themeCatMoney },
    { u"growth", &AppLocalizations::themeCatGrowth },
    { u"projects", &AppLocalizations::focusProjects },
};

} // namespace

const Cat& Cat::of(QStringView key)
{
    for (const Cat& c : kCategories)
        if (c.key == key)
            return c;
    return otherCategory();
}

const Cat& Cat::sphere(QStringView key)
{
    for (const Cat& c : kSpheres)
        if (c.key == key)
            return c;
    return otherCategory();
}

QString Cat::name() const
{
    const auto texts = t();
    for (const CatLabel& label : kLabels)
        if (label.key == key)
            return ((*texts).*label.text)();
    return texts->themeCatOther();
}

QColor Cat::color(const QWidget* context) const
{
    return tokens(context).hue(hue);
}
