/*
 * Lays out one insight as a card, in a short or a full form, chosen by whether a hide callback was
 * given. Both share the head with the title and the "new" dot. The short form adds a plain preview
 * with two links; the full form renders the markdown and, when there is any, the basis of the
 * insight. The whole card is built once in the constructor from its arguments, so changed data
 * needs a new card. The route behind the open link is shared by all cards and read at the moment
 * of the tap.
 */
#include "features/today/insight_card.h"

#include "format.h"
#include "l10n/l10n.h"
#include "nav.h"
#include "ui/layout.h"
#include "ui/markdown_column.h"
#include "ui/styled_text.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

namespace {

// One route for the whole process, empty until setOpenLife() fills it; being local to the
// function, it exists before its first use.
std::function<void(QWidget*)>& openLifeRoute()
{
    static std::function<void(QWidget*)> route;
    return route;
}

// The "based on" block: a 2 px line along its start edge.
class BasisBlock : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect edge
            = layoutDirection() == Qt::RightToLeft ? QRect(width() - 2, 0, 2, height()) : QRect(0, 0, 2, height());
        painter.fillRect(edge, tokens(this).line);
    }
};

} // namespace

void InsightCard::setOpenLife(std::function<void(QWidget*)> open)
{
    openLifeRoute() = std::move(open);
}

const std::function<void(QWidget*)>& InsightCard::openLife()
{
    return openLifeRoute();
}

InsightCard::InsightCard(Args args, QWidget* parent)
    : GlassCard({}, parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("insightCard"));
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::sm);

    auto* head = new QHBoxLayout;
    head->setSpacing(AppSpace::sm);
    head->addWidget(
        new KevaIcon({ .glyph = KevaGlyph::brand, .color = &AppTokens::muted, .size = 18 }, body), 0, Qt::AlignVCenter);
    // Server text: always plain.
    m_title = new StyledText(str(m_args.insight.value(u"title")), textStyle(16, QFont::Medium, 22), body);
    m_title->setObjectName(QStringLiteral("insightTitle"));
    m_title->setWrap(true);
    m_title->setHeading(true);
    head->addWidget(m_title, 1, Qt::AlignVCenter);
    // Only the exact string "new" brings the dot; a missing status or another type doesn't.
    if (m_args.insight.value(u"status") == QJsonValue(QStringLiteral("new"))) {
        auto* dot = new Dot({ .color = &AppTokens::muted, .size = 6 }, body);
        dot->setObjectName(QStringLiteral("insightNew"));
        head->addWidget(dot, 0, Qt::AlignVCenter);
    }
    column->addLayout(head);

    const QString text = str(m_args.insight.value(u"text"));
    if (isShort()) {
        // The markup is stripped first, since the preview is a plain text cut to three lines.
        auto* preview = new StyledText(markdownToPlain(text), textStyle(15, QFont::Normal, 22), body);
        preview->setObjectName(QStringLiteral("insightText"));
        preview->setWrap(true);
        preview->setMaxLines(3);
        preview->setColor(&AppTokens::ink);
        column->addWidget(preview);

        auto* links = new QHBoxLayout;
        links->setSpacing(AppSpace::lg);
        auto* open = new TextLink({ .label = t()->insightOpen(),
                                      .onTap =
                                          [this] {
                                              // Looked up on each tap, so a route set after the
                                              // card was made still counts. Without one, the shell
                                              // is asked for its life tab.
                                              if (openLife())
                                                  openLife()(this);
                                              else
                                                  tabRequest().setValue(Tabs::life);
                                          },
                                      .color = &AppTokens::accentColor },
            body);
        open->setObjectName(QStringLiteral("insightOpen"));
        links->addWidget(open);
        // Only runs the callback: the card neither removes itself nor records anything, which is
        // left to whoever gave it.
        auto* hide
            = new TextLink({ .label = t()->homeHide(), .onTap = m_args.onHide, .color = &AppTokens::muted }, body);
        hide->setObjectName(QStringLiteral("insightHide"));
        links->addWidget(hide);
        links->addStretch(1);
        column->addLayout(links);
    } else {
        auto* markdown = new MarkdownColumn({ .text = text }, body);
        markdown->setObjectName(QStringLiteral("insightMarkdown"));
        column->addWidget(markdown);
        // Trimmed, so a value of spaces alone counts as empty and can't leave a bare heading.
        const QString evidence = str(m_args.insight.value(u"evidence")).trimmed();
        const QString related = str(m_args.insight.value(u"related")).trimmed();
        if (!evidence.isEmpty() || !related.isEmpty()) {
            auto* basis = new BasisBlock(body);
            basis->setObjectName(QStringLiteral("insightBasis"));
            auto* lines = new QVBoxLayout(basis);
            lines->setContentsMargins(AppSpace::md, 0, 0, 0);
            lines->setSpacing(AppSpace::xs);
            lines->addWidget(new StyledText(t()->insightBasis(), textStyle(14, QFont::DemiBold, 20), basis));
            // Evidence comes before related. If only one is filled, the block has just that line
            // under its heading.
            for (const QString& line : { evidence, related }) {
                if (line.isEmpty())
                    continue;
                auto* label = new StyledText(line, textStyle(13, QFont::Normal, 18), basis);
                label->setWrap(true);
                label->setColor(&AppTokens::muted);
                lines->addWidget(label);
            }
            column->addWidget(basis);
        }
    }
    // The card takes the body once it is complete.
    setChild(body);
}
