/*
 * Lays out the workspace, with place() deriving what is shown from the tab index, the chat flag
 * and the window width. The constructor builds the widgets once; setState and each resize then
 * call place() again. Clicks leave the index and the flag alone: they go out through the callbacks
 * in Args, and new state comes in through setState. Pages are made at first use and kept, while
 * the single chat view is moved between the page area and the side panel.
 */
#include "shell_wide.h"

#include "features/chat/chat.h"
#include "l10n/l10n.h"
#include "nav.h"
#include "screens/growth.h"
#include "screens/growth_hub.h"
#include "screens/progress.h"
#include "screens/settings.h"
#include "shell_navigator.h"
#include "shell_placeholder.h"
#include "ui/icons.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"

#include <QtCore/QEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QFrame>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

#include <algorithm>

namespace {

// Destination rows of the sidebar, top to bottom; a divider goes before Time and before Settings.
constexpr int kSidebarOrder[] = { Tabs::today, Tabs::lists, Tabs::chat, Tabs::notes, Tabs::sections, Tabs::time,
    Tabs::growth, Tabs::health, Tabs::study, Tabs::money, Tabs::settings };

constexpr int kSidebarWide = 192;
constexpr int kSidebarNarrow = 156;
constexpr int kPanelMin = 308;
constexpr int kPanelMax = 368;
constexpr qreal kPanelShare = 0.26;
constexpr int kToolbarHeight = 50;
constexpr int kRowHeight = 40;

// Progress, Goals and Life live under Growth.
int highlightOf(int tab)
{
    // These tabs have no entry in kSidebarOrder, so without the mapping place() would find no row
    // to check and the sidebar would show nothing selected.
    if (tab == Tabs::progress || tab == Tabs::goals || tab == Tabs::life)
        return Tabs::growth;
    return tab;
}

QFrame* line(Qt::Orientation orientation, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setFrameShape(orientation == Qt::Vertical ? QFrame::VLine : QFrame::HLine);
    frame->setFrameShadow(QFrame::Plain);
    return frame;
}

QToolButton* sidebarButton(const QString& objectName, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(kRowHeight);
    return button;
}

void moveInto(QWidget* widget, QVBoxLayout* to)
{
    // place() runs on each resize, so a widget already in its layout is left alone.
    if (widget->parentWidget() == to->parentWidget() && to->indexOf(widget) >= 0)
        return;
    if (QWidget* from = widget->parentWidget(); from && from->layout())
        from->layout()->removeWidget(widget);
    to->addWidget(widget);
    // Qt hides a widget when its parent changes, so it has to be shown again.
    widget->show();
}

} // namespace

// m_previousSection is read from m_args, which is declared before it and so already holds the
// moved value. Starting on the chat tab leaves no earlier page to keep, so Today stands in.
WideShell::WideShell(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_previousSection(m_args.index == Tabs::chat ? Tabs::today : m_args.index)
{
    setObjectName(QStringLiteral("wideShell"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_sidebar = buildSidebar();
    row->addWidget(m_sidebar);
    row->addWidget(line(Qt::Vertical, this));

    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    column->addWidget(buildToolbar());
    column->addWidget(line(Qt::Horizontal, this));
    // The stacks nest: m_area switches between the navigator and the chat slot, and the
    // navigator's first page is m_pages, which switches tabs. place() changes tabs below the
    // navigator, so a pushed page stays on top of a newly chosen tab until it is popped.
    m_area = new QStackedWidget(this);
    m_area->setObjectName(QStringLiteral("pageArea"));
    m_pages = new QStackedWidget;
    m_pages->setObjectName(QStringLiteral("tabPages"));
    m_navigator = new PageNavigator(m_pages, m_area);
    m_navigator->setObjectName(QStringLiteral("pageNavigator"));
    m_area->addWidget(m_navigator);
    m_chatSlot = new QWidget(m_area);
    m_chatSlot->setObjectName(QStringLiteral("chatSlot"));
    m_chatSlotLayout = new QVBoxLayout(m_chatSlot);
    m_chatSlotLayout->setContentsMargins(0, 0, 0, 0);
    m_area->addWidget(m_chatSlot);
    column->addWidget(m_area, 1);
    row->addLayout(column, 1);

    m_panelLine = line(Qt::Vertical, this);
    row->addWidget(m_panelLine);
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("chatPanel"));
    m_panelLayout = new QVBoxLayout(m_panel);
    m_panelLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_panel);

    retext();
    place();
}

QWidget* WideShell::buildSidebar()
{
    auto* sidebar = new QScrollArea(this);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFrameShape(QFrame::NoFrame);
    sidebar->setWidgetResizable(true);
    sidebar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(AppSpace::sm, AppSpace::md, AppSpace::sm, AppSpace::md);
    list->setSpacing(AppSpace::xxs);

    m_showChat = sidebarButton(QStringLiteral("showChat"), content);
    connect(m_showChat, &QToolButton::clicked, this, [this] {
        if (auto show = m_args.onShowChat)
            show();
    });
    list->addWidget(m_showChat);
    m_search = sidebarButton(QStringLiteral("sidebarSearch"), content);
    connect(m_search, &QToolButton::clicked, this, [this] {
        if (auto search = m_args.onSearch)
            search();
    });
    list->addWidget(m_search);
    list->addSpacing(AppSpace::sm);

    for (const int tab : kSidebarOrder) {
        if (tab == Tabs::time || tab == Tabs::settings)
            list->addWidget(line(Qt::Horizontal, content));
        auto* button = sidebarButton(QStringLiteral("sidebarRow_") + QLatin1String(tabTable()[tab].name), content);
        button->setCheckable(true);
        // A checkable button flips itself on a click before this handler runs; the check marks
        // match the tab again when place() next sets each row.
        connect(button, &QToolButton::clicked, this, [this, tab] {
            if (auto select = m_args.onSelect)
                select(tab);
        });
        m_rows[tab] = button;
        list->addWidget(button);
    }
    list->addStretch(1);
    sidebar->setWidget(content);
    return sidebar;
}

QWidget* WideShell::buildToolbar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("toolbar"));
    bar->setMinimumHeight(kToolbarHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(AppSpace::lg, 0, AppSpace::sm, 0);
    m_title = new StyledText(QString(), AppType(AppTokens::light).secondary(), bar);
    m_title->setObjectName(QStringLiteral("toolbarTitle"));
    m_title->setColor(&AppTokens::muted);
    row->addWidget(m_title, 1, Qt::AlignVCenter);
    m_profile = new QToolButton(bar);
    m_profile->setObjectName(QStringLiteral("profileButton"));
    m_profile->setAutoRaise(true);
    m_profile->setCursor(Qt::PointingHandCursor);
    auto* icon = new KevaIcon({ .glyph = KevaGlyph::profile, .size = 20 }, m_profile);
    auto* iconRow = new QHBoxLayout(m_profile);
    iconRow->setContentsMargins(AppSpace::sm, AppSpace::sm, AppSpace::sm, AppSpace::sm);
    iconRow->addWidget(icon, 0, Qt::AlignCenter);
    connect(m_profile, &QToolButton::clicked, this, [this] {
        if (auto profile = m_args.onProfile)
            profile();
    });
    row->addWidget(m_profile, 0, Qt::AlignVCenter);
    return bar;
}

void WideShell::setState(int index, bool chatOpen)
{
    // Runs before m_args.index is overwritten, since it needs the old tab. From Notes to chat it
    // keeps Notes; a second call with chat matches neither branch, so Notes is still kept; going
    // on to Money records Money.
    if (index == Tabs::chat && m_args.index != Tabs::chat)
        m_previousSection = m_args.index;
    else if (index != Tabs::chat)
        m_previousSection = index;
    m_args.index = index;
    m_args.chatOpen = chatOpen;
    place();
}

bool WideShell::split(const QWidget* context)
{
    const QWidget* window = context ? context->window() : nullptr;
    // Measures the whole window, not the widget: 1040 counts as split and 1039 does not. A null
    // context is never split.
    return window && window->width() >= kSplitWidth;
}

bool WideShell::docked() const
{
    return split(this) && m_args.chatOpen && m_args.index != Tabs::chat;
}

QWidget* WideShell::page(int tab) const
{
    // Keys are the numbers pageTabFor returned, so a tab it maps elsewhere finds nothing under its
    // own number.
    const auto it = m_made.find(tab);
    return it == m_made.end() ? nullptr : it->second;
}

QWidget* WideShell::currentPage() const
{
    return m_pages->currentWidget();
}

// Each page is made once and stays in m_made as a plain pointer while m_pages owns it, so nothing
// else may delete it. A factory in Args wins over the built-in page, and an empty one falls
// through to createExtraPage. A factory must not return null, because the result is used at once.
QWidget* WideShell::pageFor(int tab)
{
    const int shown = pageTabFor(tab);
    if (QWidget* made = page(shown))
        return made;
    QWidget* created = nullptr;
    if (const auto it = m_args.pages.find(shown); it != m_args.pages.end() && it->second)
        created = it->second();
    else
        created = createExtraPage(shown);
    created->setProperty("shellTab", shown);
    m_made[shown] = created;
    m_pages->addWidget(created);
    return created;
}

QWidget* WideShell::createExtraPage(int tab)
{
    switch (tab) {
    case Tabs::progress:
        return new ProgressScreen;
    case Tabs::settings:
        return new SettingsScreen;
    case Tabs::goals:
        return new GrowthScreen;
    case Tabs::growth:
        return new GrowthHub;
    default:
        // Health, study, lists, life, notes and sections hold their place until their screens land.
        return new TabPlaceholder(tab);
    }
}

void WideShell::place()
{
    const int index = m_args.index;
    const bool chatTab = index == Tabs::chat;
    const bool isDocked = docked();
    const bool isSplit = split(this);

    m_pages->setCurrentWidget(pageFor(chatTab ? m_previousSection : index));
    // Undocked chat waits in its slot even when another tab is shown, hidden by m_area rather than
    // destroyed. The move makes it a descendant of this shell, so it is deleted with the shell
    // unless taken out first.
    if (ChatScreen* chat = m_args.chat) {
        moveInto(chat, isDocked ? m_panelLayout : m_chatSlotLayout);
    }
    m_area->setCurrentWidget(chatTab ? m_chatSlot : static_cast<QWidget*>(m_navigator));
    m_panel->setVisible(isDocked);
    m_panelLine->setVisible(isDocked);
    // Truncated, then clamped: a window 1040 wide gives 270 and is raised to 308, 1210 gives 314,
    // and 1500 gives 390 and is cut to 368.
    if (isDocked)
        m_panel->setFixedWidth(std::clamp(int(window()->width() * kPanelShare), kPanelMin, kPanelMax));

    // This limit is 1000, below the 1040 of split(), so a window 1020 wide has the wide sidebar
    // but no chat panel.
    m_sidebar->setFixedWidth(window()->width() >= kWideSidebarWidth ? kSidebarWide : kSidebarNarrow);
    m_showChat->setVisible(isSplit && !chatTab && !m_args.chatOpen);
    const int highlight = highlightOf(index);
    for (const auto& [tab, button] : m_rows)
        button->setChecked(tab == highlight);
    m_title->setText(tabTitle(index));
}

void WideShell::retext()
{
    const auto texts = t();
    for (const auto& [tab, button] : m_rows)
        button->setText(tabTitle(tab));
    m_search->setText(texts->workspaceSearch());
    m_showChat->setText(texts->actionChat());
    m_showChat->setToolTip(texts->workspaceShowChat());
    m_profile->setToolTip(texts->sovelProfileTitle());
    m_title->setText(tabTitle(m_args.index));
}

void WideShell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void WideShell::changeEvent(QEvent* event)
{
    // The widgets hold finished strings, so a language change has to fetch them again.
    if (event->type() == QEvent::LanguageChange)
        retext();
    QWidget::changeEvent(event);
}
