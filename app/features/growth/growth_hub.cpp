/*
 * Shows a short list of rows, each leading to a page that is created when its row is tapped and
 * pushed onto the surrounding navigator. The rows are rebuilt as a whole by build(), first from
 * the constructor and again on a language change, because their texts are copied from the
 * translations at that moment. No page is kept here between taps.
 */
#include "features/growth/growth_hub.h"

#include "features/growth/growth_screen.h"
#include "features/life/life_screen.h"
#include "l10n/l10n.h"
#include "screens/progress.h"
#include "ui/icons.h"
#include "ui/page_navigator.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include <QtCore/QEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QFrame>

namespace {

QWidget* divider()
{
    auto* line = new QFrame;
    line->setObjectName(QStringLiteral("hubDivider"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    return line;
}

} // namespace

GrowthHub::GrowthHub(QWidget* parent)
    : SubPage({ .title = t()->navGrowth() }, parent)
    , m_rows(new QWidget)
{
    setObjectName(QStringLiteral("growthHub"));
    m_rows->setObjectName(QStringLiteral("hubRows"));
    auto* layout = new QVBoxLayout(m_rows);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    addChild(m_rows);
    build();
}

void GrowthHub::build()
{
    // Clears the rows of an earlier run, so calling build() again replaces the list instead of
    // adding to it.
    clearLayout(m_rows->layout());
    const struct {
        QString label;
        QString detail;
        KevaGlyph glyph;
        std::function<QWidget*()> make;
    } rows[] = {
        { t()->navGoals(), t()->growthGoalsIntro(), KevaGlyph::goal, [] { return new GrowthScreen; } },
        { t()->navProgress(), t()->growthProgressIntro(), KevaGlyph::growth,
            [] { return new ProgressScreen({ .pushed = true }); } },
        { t()->homeShortcutLife(), t()->growthImprovementsIntro(), KevaGlyph::improve, [] { return new LifeScreen; } },
    };
    bool first = true;
    for (const auto& r : rows) {
        if (!first)
            m_rows->layout()->addWidget(divider());
        first = false;
        // The factory is copied into the handler, since the local `rows` array is gone by the time
        // a tap comes.
        m_rows->layout()->addWidget(new NavRow({ .label = r.label,
            .detail = r.detail,
            .leading = new KevaIcon({ .glyph = r.glyph, .color = &AppTokens::muted, .size = 20 }),
            .onTap = [this, make = r.make] { open(make); } }));
    }
}

void GrowthHub::open(const std::function<QWidget*()>& make)
{
    // The factory runs once a navigator has been found, so no page is created without an owner to
    // take it.
    if (PageNavigator* navigator = PageNavigator::of(this))
        navigator->push(make());
}

void GrowthHub::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        // The title belongs to the page header, which build() does not touch, so it is updated
        // separately.
        header()->titleText()->setText(t()->navGrowth());
        build();
    }
    SubPage::changeEvent(event);
}
