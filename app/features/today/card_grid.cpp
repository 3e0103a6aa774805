/*
 * Arranges the home screen's cards in a column, with two successive half cards sharing a row, and
 * builds each card's content from its JSON object. CardGrid does all its work in the constructor:
 * it creates a DashCard, asks whether it has content, then places or drops it. DashCard::build()
 * hands health cards to nativeBlock() and composes the others from optional parts in a fixed order
 * on a tinted surface. It runs again when the desktop settings change, since the text scale sets
 * the width of a column.
 */
#include "features/today/card_grid.h"

#include "base/json.h"
#include "features/today/blocks.h"
#include "format.h"
#include "ui/desktop_settings.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"
#include "ui/tokens.h"

#include <QtCore/QEvent>
#include <QtCore/QJsonArray>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>

namespace {

constexpr int kGap = 12;
// Width at text scale 1; build() multiplies it, so a scale of 1.25 gives 90.
constexpr int kLeftColumn = 72;

bool isHealth(const QJsonObject& card)
{
    return card.value(u"type") == QJsonValue(QStringLiteral("health"));
}

} // namespace

// Health is wide whatever its size field says; otherwise a size string is returned as it stands.
// Without one a metric is "half" and the rest "wide". The grid tests for "half" alone, so an
// unknown size takes a full row.
QString CardGrid::sizeOf(const QJsonObject& card)
{
    if (isHealth(card))
        return QStringLiteral("wide");
    const QJsonValue size = card.value(u"size");
    if (size.isString())
        return size.toString();
    if (card.value(u"type") == QJsonValue(QStringLiteral("metric")))
        return QStringLiteral("half");
    return QStringLiteral("wide");
}

CardGrid::CardGrid(Args args, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("cardGrid"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Takes one or two cards. A single card is itself the row; a pair gets a wrapper, whose layout
    // takes the cards over as children. The gap follows the last row too, so three rows bring
    // three gaps.
    auto emitRow = [&](QList<QWidget*> cards) {
        QWidget* row = cards.size() == 1 ? cards.first() : new QWidget(this);
        if (cards.size() == 2) {
            row->setObjectName(QStringLiteral("cardPair"));
            // One grid row: both cells stretch to the taller card.
            auto* pair = new QGridLayout(row);
            pair->setContentsMargins(0, 0, 0, 0);
            pair->setHorizontalSpacing(kGap);
            pair->setColumnStretch(0, 1);
            pair->setColumnStretch(1, 1);
            pair->addWidget(cards[0], 0, 0);
            pair->addWidget(cards[1], 0, 1);
        }
        column->addWidget(row);
        column->addSpacing(kGap);
        m_rows << cards;
    };
    // A half card waiting for a partner. Half A, half B, half C, wide D become the rows A+B, C, D:
    // D's arrival sends C out alone first, which keeps the order.
    QWidget* held = nullptr;
    for (const QJsonObject& card : args.cards) {
        // Built before its size is looked at, because whether there is content is known only after
        // build().
        auto* view = new DashCard({ .card = card, .blocks = args.blocks }, this);
        if (!view->hasContent()) {
            // A health card without its data: nothing at all, not an empty box.
            if (held)
                emitRow({ held });
            // A dropped card still ends the pairing: half, empty health, half gives two single
            // rows.
            held = nullptr;
            // The view is already a child of the grid, so without this it would linger there
            // outside the layout.
            delete view;
            continue;
        }
        if (sizeOf(card) == u"half") {
            if (!held) {
                held = view;
                continue;
            }
            emitRow({ held, view });
            held = nullptr;
            continue;
        }
        if (held)
            emitRow({ held });
        held = nullptr;
        emitRow({ view });
    }
    // A half card still waiting at the end gets a row to itself.
    if (held)
        emitRow({ held });
}

DashCard::DashCard(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("dashCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
    // The rows' left column grows with the desktop's text size.
    if (!isHealth(m_args.card))
        connect(&DesktopSettings::instance(), &DesktopSettings::changed, this, [this] { build(); });
}

// Safe to repeat: it empties the layout first, then builds from m_args, which stay unchanged.
void DashCard::build()
{
    QLayout* layout = this->layout();
    // takeAt() passes on the layout item but not its widget, so both are deleted.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QJsonObject& card = m_args.card;
    if (isHealth(card)) {
        QWidget* block = nativeBlock(card, m_args.blocks, this);
        // False makes CardGrid discard the card. Health cards are not rebuilt on settings changes,
        // so the answer it got stays valid.
        m_content = block != nullptr;
        if (block)
            layout->addWidget(block);
        return;
    }
    m_content = true;
    // A missing, unknown or non-string accent ends up as violet.
    const QString accentName = card.value(u"accent").toString();
    // A token reference, so a theme change repaints in the new accent.
    const ColorRef tint = accentName == u"teal" ? ColorRef(&AppTokens::teal)
        : accentName == u"amber"                ? ColorRef(&AppTokens::amber)
        : accentName == u"rose"                 ? ColorRef(&AppTokens::rose)
        : accentName == u"sky"                  ? ColorRef(&AppTokens::sky)
                                                : ColorRef(&AppTokens::violet);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::sm);
    auto* title = new StyledText(str(card.value(u"title")).toUpper(), textStyle(12, QFont::DemiBold, 16), body);
    title->setObjectName(QStringLiteral("cardTitle"));
    title->setColor(tint);
    title->setWrap(true);
    column->addWidget(title);
    // Missing and null are left out, while 0 or an empty string still gets its line.
    if (card.contains(u"value") && !card.value(u"value").isNull()) {
        auto* value = new StyledText(str(card.value(u"value")), textStyle(22, QFont::DemiBold, 28), body);
        value->setObjectName(QStringLiteral("cardValue"));
        value->setWrap(true);
        column->addWidget(value);
    }
    const qreal scale = DesktopSettings::instance().textScale();
    // toArray() yields an empty array for a missing or differently typed field, so such a card
    // simply has no rows; the items below work the same way.
    for (const QJsonValue& rowValue : card.value(u"rows").toArray()) {
        const QJsonObject row = rowValue.toObject();
        auto* line = new QWidget(body);
        line->setObjectName(QStringLiteral("cardRow"));
        auto* cells = new QHBoxLayout(line);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->setSpacing(0);
        auto* left = new StyledText(str(row.value(u"left")), textStyle(15, QFont::Medium, 22), line);
        left->setColor(tint);
        left->setFixedWidth(qRound(kLeftColumn * scale));
        left->setWrap(true);
        auto* right = new StyledText(str(row.value(u"right")), textStyle(15, QFont::Normal, 22), line);
        right->setWrap(true);
        cells->addWidget(left, 0, Qt::AlignTop);
        cells->addWidget(right, 1, Qt::AlignTop);
        column->addWidget(line);
    }
    if (card.contains(u"subtitle") && !card.value(u"subtitle").isNull()) {
        auto* subtitle = new StyledText(str(card.value(u"subtitle")), textStyle(13, QFont::Normal, 18), body);
        subtitle->setObjectName(QStringLiteral("cardSubtitle"));
        subtitle->setColor(&AppTokens::muted);
        subtitle->setWrap(true);
        column->addWidget(subtitle);
    }
    // A JSON number is required: 0.5 gives a bar, the string "0.5" does not.
    if (card.value(u"progress").isDouble()) {
        auto* bar = new Bar({ .value = card.value(u"progress").toDouble(), .color = tint, .height = 8 }, body);
        bar->setObjectName(QStringLiteral("cardProgress"));
        column->addWidget(bar);
    }
    for (const QJsonValue& item : card.value(u"items").toArray()) {
        auto* line = new QWidget(body);
        line->setObjectName(QStringLiteral("cardItem"));
        auto* cells = new QHBoxLayout(line);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->setSpacing(AppSpace::sm);
        cells->addWidget(new Dot({ .color = tint, .size = 6 }, line), 0, Qt::AlignVCenter);
        auto* text = new StyledText(str(item), textStyle(15, QFont::Normal, 22), line);
        text->setWrap(true);
        cells->addWidget(text, 1);
        column->addWidget(line);
    }
    // In a pair the shorter card is stretched to the taller one; this takes up the extra height
    // and keeps the content at the top.
    column->addStretch(1);
    auto* glass = new GlassCard({ .child = body, .tint = tint }, this);
    glass->setObjectName(QStringLiteral("dashCardSurface"));
    layout->addWidget(glass);
}
