/*
 * Builds the plan receipt once, in the constructor, from the `PlanChange` it is given: a column of
 * title row, time row and a flow of links. The callbacks in `Args` move into the links, and no
 * setter changes the content later, so a new state needs a new widget. Only the card behind the
 * children is painted here, with colours looked up at each paint.
 */
#include "features/chat/view/plan_receipt.h"

#include "features/journal/plan_change.h"
#include "l10n/l10n.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

namespace {

constexpr int kGlyph = 15;
constexpr int kGap = AppSpace::sm;

} // namespace

PlanReceipt::PlanReceipt(Args args, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("planReceipt"));
    // Dereferenced without a check: the caller must pass a change. It is read only in this
    // constructor and not kept.
    const PlanChange& change = *args.change;
    const auto texts = t();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(AppSpace::md, AppSpace::md, AppSpace::md, AppSpace::xs);
    column->setSpacing(AppSpace::xxs);

    auto* head = new QHBoxLayout;
    head->setSpacing(kGap);
    head->addWidget(new KevaIcon({ .glyph = KevaGlyph::done, .color = &AppTokens::accentColor, .size = kGlyph }, this),
        0, Qt::AlignTop);
    // The title is the server's text: shown as it is, never as markup.
    m_title = new StyledText(change.title(), textStyle(14, QFont::DemiBold, 18), this);
    m_title->setObjectName(QStringLiteral("planReceiptTitle"));
    head->addWidget(m_title, 1);
    column->addLayout(head);

    const QString arrow = QStringLiteral(" → ");
    m_time = new StyledText(change.oldTime() + arrow + change.newTime(), textStyle(13, QFont::Normal, 18), this);
    m_time->setObjectName(QStringLiteral("planReceiptTime"));
    m_time->setColor(&AppTokens::muted);
    m_time->setAccessibleName(
        texts->workspacePlanUpdated() + QStringLiteral(". ") + change.oldTime() + arrow + change.newTime());
    // Under the title, not under the glyph.
    auto* timeRow = new QHBoxLayout;
    timeRow->setSpacing(0);
    timeRow->addSpacing(kGlyph + kGap);
    timeRow->addWidget(m_time, 1);
    column->addLayout(timeRow);

    auto* buttons = new QWidget(this);
    auto* flow = new FlowLayout(buttons, AppSpace::xs, Qt::AlignLeft);
    // `kGap` equals `AppSpace::sm`, so the inset comes to `kGlyph`, 15 px: the links begin one gap
    // further left than the title and time above them.
    flow->setContentsMargins(kGlyph + kGap - AppSpace::sm, 0, 0, 0);
    m_open = new TextLink(
        { .label = texts->workspaceShowPlan(), .onTap = std::move(args.onOpen), .color = &AppTokens::accentColor },
        buttons);
    m_open->setObjectName(QStringLiteral("planReceiptOpen"));
    flow->addWidget(m_open);
    // Without an undo `m_undo` stays null, so users of `undoButton()` must check it.
    if (change.canUndo()) {
        m_undo = new TextLink({ .label = texts->taskUndo(), .onTap = std::move(args.onUndo) }, buttons);
        m_undo->setObjectName(QStringLiteral("planReceiptUndo"));
        flow->addWidget(m_undo);
    }
    column->addWidget(buttons);

    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void PlanReceipt::paintEvent(QPaintEvent*)
{
    const AppTokens& set = tokens(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(set.line, 1));
    p.setBrush(set.background);
    // The 1 px pen is centred on the path, so half a pixel of inset keeps the border whole and
    // inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), AppRadii::md, AppRadii::md);
}
