/*
 * Builds a centred modal panel with a wrapping heading above an initially empty column, and sizes
 * it from its layout's hints within the window's limits.
 */
#include "ui/overlays_extra.h"

#include "ui/styled_text.h"

#include <QtWidgets/QBoxLayout>

#include <algorithm>

namespace {
constexpr int kMinWidth = 280;
constexpr int kMaxWidth = 480;
constexpr int kWindowInset = 40;
} // namespace

SimpleDialog::SimpleDialog(QWidget* window, const QString& title)
    : ModalOverlay(window, AppRadii::sheet, AppRadii::sheet)
{
    setObjectName(QStringLiteral("simpleDialog"));
    auto* outer = new QVBoxLayout(panel());
    outer->setContentsMargins(AppSpace::xl, AppSpace::xl, AppSpace::xl, AppSpace::lg);
    outer->setSpacing(0);
    m_title = new StyledText(title, textStyle(20, QFont::DemiBold, 20 * 1.3, -0.25, 20), panel());
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setHeading(true);
    m_title->setWrap(true);
    outer->addWidget(m_title);
    outer->addSpacing(AppSpace::md);
    m_column = new QVBoxLayout;
    m_column->setSpacing(0);
    outer->addLayout(m_column);
}

// The search starts at the view itself and stops at the nearest modal layer of whatever kind, a
// sheet included; null gives null.
ModalOverlay* SimpleDialog::of(QWidget* inside)
{
    for (QWidget* up = inside; up; up = up->parentWidget())
        if (auto* modal = qobject_cast<ModalOverlay*>(up))
            return modal;
    return nullptr;
}

QRect SimpleDialog::panelRect(const QSize& window) const
{
    // Raising the limit to the minimum keeps the clamp's bounds in order: a 300-wide window leaves
    // 220, which becomes 280.
    const int widest = std::max(kMinWidth, std::min(kMaxWidth, window.width() - 2 * kWindowInset));
    // Below 280 the window's own width wins, so a 250-wide window gets a 250-wide panel.
    const int w = std::min(window.width(), std::clamp(panel()->sizeHint().width(), kMinWidth, widest));
    // Wrapped text grows taller as it narrows, so the width must be settled first.
    const int wanted = panel()->hasHeightForWidth() ? panel()->heightForWidth(w) : panel()->sizeHint().height();
    const int h = std::min(wanted, window.height() - 2 * AppSpace::xl);
    return QRect((window.width() - w) / 2, (window.height() - h) / 2, w, h);
}
