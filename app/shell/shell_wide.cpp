/*
 * Arranges the workspace and keeps it in step with the shell's tab, the chat flag and the window
 * width. State changes and resizes end in place(), which works out the arrangement again from the
 * current arguments. A tab's page is rebuilt when another tab is shown, with its scroll offsets
 * kept in the store, while the one chat widget is moved between the page area and the side panel.
 * Loading and opening sections are coroutines that may resume after the workspace is gone or after
 * a newer request, so they check a guarded pointer and a counter before touching anything.
 */
#include "shell/shell_wide.h"

#include "api.h"
#include "base/async.h"
#include "features/chat/chat.h"
#include "format.h"
#include "nav.h"
#include "shell/shell_pages.h"
#include "shell/sidebar.h"
#include "ui/page_navigator.h"
#include "ui/tokens.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QKeySequence>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QShortcut>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStackedWidget>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kPanelMin = 308;
constexpr int kPanelMax = 368;
constexpr qreal kPanelShare = 0.26;

// A 1-pixel line in the token colour.
class Rule : public QWidget {
public:
    explicit Rule(QWidget* parent)
        : QWidget(parent)
    {
        setFixedWidth(1);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), tokens(this).line); }
};

// A surface in one token colour.
class Fill : public QWidget {
public:
    // The colour is held as a pointer to a token member and looked up at each paint, so a repaint
    // uses whatever tokens the widget has then.
    Fill(QColor AppTokens::*colour, QWidget* parent)
        : QWidget(parent)
        , m_colour(colour)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), tokens(this).*m_colour); }

private:
    QColor AppTokens::*m_colour;
};

// isAncestorOf() is false for the widget itself, hence the separate comparison. With nothing
// focused the answer is false.
bool holdsFocus(const QWidget* scope)
{
    const QWidget* focused = QApplication::focusWidget();
    return focused && (focused == scope || scope->isAncestorOf(focused));
}

} // namespace

// The page area: every visible child centred, at most the page width wide, all of the height.
class PageArea : public QWidget {
public:
    using QWidget::QWidget;
    // Children are placed by hand on one shared box, so visibility decides whether the navigator
    // or the chat is seen. Hidden children are sized as well, which means the one shown next
    // already has its place. An area narrower than the limit is filled from edge to edge; a wider
    // one splits the spare width between both sides.
    void relayout()
    {
        const int w = std::min(width(), WideShell::kPageMaxWidth);
        const QRect box((width() - w) / 2, 0, w, height());
        for (QObject* child : children())
            if (auto* widget = qobject_cast<QWidget*>(child);
                widget && !widget->isWindow() && widget->geometry() != box)
                widget->setGeometry(box);
    }

protected:
    void resizeEvent(QResizeEvent*) override { relayout(); }
    void childEvent(QChildEvent* event) override
    {
        // A widget that gets this area as its parent receives its box at once; otherwise it would
        // keep its default size until the next resize.
        QWidget::childEvent(event);
        if (event->added())
            relayout();
    }
};

// A workspace that starts on the chat tab has no earlier page to keep beneath the chat, so Today
// stands in. This way m_previousSection never holds the chat tab.
WideShell::WideShell(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_previousSection(m_args.index == Tabs::chat ? Tabs::today : m_args.index)
{
    setObjectName(QStringLiteral("wideShell"));
    // The shell's store when there is one; a workspace on its own keeps its own.
    m_store = PageStore::of(this);
    if (!m_store)
        m_store = new PageStore(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_sidebar = new KevaSidebar({
                                    .index = m_args.index,
                                    .wide = windowWidth() >= kWideSidebarWidth,
                                    .onSelect = [this](int tab) { _select(tab); },
                                    .onSearch =
                                        [this] {
                                            if (m_args.onSearch)
                                                m_args.onSearch();
                                        },
                                    .onShowChat =
                                        [this] {
                                            if (m_args.onShowChat)
                                                m_args.onShowChat();
                                        },
                                    .onSection = [this](const QJsonObject& section) { _selectSection(section); },
                                },
        this);
    row->addWidget(m_sidebar);
    row->addWidget(new Rule(this));

    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    m_toolbar = new WorkspaceToolbar(
        [this] {
            if (m_args.onProfile)
                m_args.onProfile();
        },
        this);
    column->addWidget(m_toolbar);
    m_area = new PageArea(this);
    m_area->setObjectName(QStringLiteral("pageArea"));
    // The stack is the navigator's first route, so a page pushed over it leaves the tab's page
    // loaded underneath.
    m_pages = new QStackedWidget;
    m_pages->setObjectName(QStringLiteral("tabPages"));
    m_navigator = new PageNavigator(m_pages, m_area);
    m_navigator->setObjectName(QStringLiteral("pageNavigator"));
    column->addWidget(m_area, 1);
    row->addLayout(column, 1);

    m_panelLine = new Rule(this);
    row->addWidget(m_panelLine);
    m_panel = new Fill(&AppTokens::surface, this);
    m_panel->setObjectName(QStringLiteral("chatPanel"));
    m_panelLayout = new QVBoxLayout(m_panel);
    m_panelLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_panel);
    m_panel->hide();
    m_panelLine->hide();

    // The system's back key closes the page area's top page through the navigator's own key, which
    // listens only while the navigator shows (not while the chat fills the page area).

    place();

    // Either signal starts a fresh load without cancelling one under way; the counter in
    // _loadSections() drops the outdated reply.
    connect(&Api::instance(), &Api::sectionsBumped, this, [this] { detach(_loadSections(), "sidebar sections"); });
    connect(&Api::instance(), &Api::retriesChanged, this, [this] { detach(_loadSections(), "sidebar sections"); });
    detach(_loadSections(), "sidebar sections");
}

int WideShell::windowWidth() const
{
    return window()->width();
}

// Measures the whole window, not the context widget. A null context is never split, and a width of
// exactly 1040 is.
bool WideShell::split(const QWidget* context)
{
    const QWidget* window = context ? context->window() : nullptr;
    return window && window->width() >= kSplitWidth;
}

int WideShell::sidebarWidth(int windowWidth)
{
    return windowWidth >= kWideSidebarWidth ? KevaSidebar::kWideWidth : KevaSidebar::kNarrowWidth;
}

// The share is rounded first and then limited: a window of 1040 gives 270 and is raised to 308,
// 1300 gives 338 as it stands, and 1600 gives 416 and is cut to 368.
int WideShell::panelWidth(int windowWidth)
{
    return std::clamp(int(std::lround(windowWidth * kPanelShare)), kPanelMin, kPanelMax);
}

bool WideShell::docked() const
{
    return split(this) && m_args.chatOpen && m_args.index != Tabs::chat;
}

void WideShell::setState(int index, bool chatOpen)
{
    // Compared before m_args.index is overwritten. Going from Notes to the chat remembers Notes, a
    // repeated call for the chat keeps it, and any other tab replaces it.
    if (index == Tabs::chat && m_args.index != Tabs::chat)
        m_previousSection = m_args.index;
    else if (index != Tabs::chat)
        m_previousSection = index;
    m_args.index = index;
    m_args.chatOpen = chatOpen;
    place();
}

// place() gives the chat a parent inside the workspace, so the two are destroyed together unless
// the chat is moved out first. The pointer does not clear itself: whoever deletes the chat earlier
// has to pass null here before the next place().
void WideShell::setChat(ChatScreen* chat)
{
    m_args.chat = chat;
    place();
}

QWidget* WideShell::page(int tab) const
{
    return m_pageKey == tab ? m_page.data() : nullptr;
}

// Every step only changes what differs, so a resize touches the widths and little else.
void WideShell::place()
{
    // A page or chat that goes or hides takes the focus with it; it stays in the workspace, with its keys.
    const bool focusHeld = holdsFocus(this);
    const int index = m_args.index;
    const int width = windowWidth();
    const bool chatTab = index == Tabs::chat;
    const bool isDocked = docked();

    // The chat tab never becomes a page key. showPage() gets the tab beneath it, whose page
    // therefore survives a visit to the chat.
    showPage(chatTab ? m_previousSection : index);
    m_navigator->setVisible(!chatTab);
    if (ChatScreen* chat = m_args.chat) {
        if (isDocked && chat->parentWidget() != m_panel) {
            m_panelLayout->addWidget(chat);
        } else if (!isDocked && chat->parentWidget() != m_area) {
            m_panelLayout->removeWidget(chat);
            chat->setParent(m_area);
            m_area->relayout();
        }
        // Has to follow the moves above, since changing a widget's parent hides it.
        chat->setVisible(isDocked || chatTab);
    }
    // The minimum is tested along with the width because a width can match by chance before it has
    // been fixed.
    if (isDocked) {
        const int panel = panelWidth(width);
        if (m_panel->width() != panel || m_panel->minimumWidth() != panel)
            m_panel->setFixedWidth(panel);
    }
    m_panel->setVisible(isDocked);
    m_panelLine->setVisible(isDocked);

    m_sidebar->setWide(width >= kWideSidebarWidth);
    m_sidebar->setIndex(index);
    // Away from the sections tab only the mark in the sidebar is withheld; m_selectedSection
    // itself is left as it is.
    m_sidebar->setSelectedSection(index == Tabs::sections ? m_selectedSection : std::nullopt);
    m_sidebar->setChatButtonShown(split(this) && !chatTab && !m_args.chatOpen);
    m_toolbar->setTitle(workspaceDestinationLabel(index));
    // The chat may not have been made yet, or the target may not be visible; then the workspace
    // itself takes the focus, so that keyPressEvent() still gets the keys.
    if (focusHeld && !holdsFocus(this)) {
        QWidget* shown = chatTab ? static_cast<QWidget*>(m_args.chat) : m_page.data();
        (shown && shown->isVisible() ? shown : this)->setFocus(Qt::OtherFocusReason);
    }
}

void WideShell::showPage(int key)
{
    // m_page clears itself if the page was destroyed elsewhere, so the same key then builds a new
    // page instead of stopping here.
    if (m_page && m_pageKey == key)
        return;
    if (QWidget* old = m_page) {
        // The old page goes with its state; only where its lists stood is kept for its next time.
        m_store->scrolls().save(m_pageKey, old);
        m_pages->removeWidget(old);
        old->hide();
        // Later: the request to switch may come from inside the old page.
        old->deleteLater();
    }
    QWidget* page = makePage(key);
    page->setProperty("shellTab", key);
    m_pages->addWidget(page);
    m_pages->setCurrentWidget(page);
    m_page = page;
    m_pageKey = key;
    // Restored once the new page is in the stack and current. The offsets are filed under the key
    // because the widget is a different one each time.
    m_store->scrolls().restore(key, page);
}

// The factory is chosen by pageTabFor(key), while showPage() records the page under the key
// itself. Factories given by the shell come first; an entry with an empty function falls through
// to the shared set just as a missing one does.
QWidget* WideShell::makePage(int key)
{
    const int tab = pageTabFor(key);
    // Made inside the stack it goes into, so its tree is styled once.
    if (const auto it = m_args.pages.find(tab); it != m_args.pages.end() && it->second)
        return it->second(m_pages);
    ShellPages& pages = ShellPages::current();
    if (tab == Tabs::sections)
        return pages.sections([this](int n) { _select(n); }, m_pages);
    return pages.page(tab, m_pages);
}

void WideShell::_select(int tab)
{
    // Clearing the id also tells a section opening still in flight that its selection is over, so
    // its end changes nothing here.
    if (m_selectedSection) {
        m_selectedSection.reset();
        place();
    }
    if (m_args.onSelect)
        m_args.onSelect(tab);
}

QCoro::Task<void> WideShell::_selectSection(QJsonObject section)
{
    if (!m_navigator)
        co_return;
    const QString id = section.value(QStringLiteral("id")).toString();
    // The tab goes first, because place() marks the section's row only while the sections tab is
    // current.
    if (m_args.onSelect)
        m_args.onSelect(Tabs::sections);
    m_selectedSection = id;
    // If section A takes number 1 and B then takes 2, the end of A finds 2 and leaves B's mark
    // alone. The id alone would not do, since the same section can be opened twice.
    const quint64 opening = ++m_openings;
    place();

    // The workspace may be destroyed during the wait, so self is tested before any member is read.
    const QPointer<WideShell> self(this);
    // Copied into the coroutine, so replacing the shared member while the page is open does not
    // destroy the function being awaited.
    const auto open = ShellPages::current().openSection;
    // A failed opening is treated like a closed page: the selection is cleared below in both
    // cases.
    try {
        co_await open(m_navigator, section);
    } catch (...) {
    }
    // Another section or destination chosen meanwhile has its own selection.
    if (!self || opening != m_openings || m_selectedSection != id)
        co_return;
    m_selectedSection.reset();
    place();
}

QCoro::Task<void> WideShell::_loadSections()
{
    // If load 2 starts before the reply to load 1 is in, that first reply is dropped whichever
    // arrives first, and even when load 2 fails.
    const quint64 load = ++m_loads;
    const QPointer<WideShell> self(this);
    QJsonObject reply;
    try {
        reply = co_await Api::instance().sections();
    } catch (...) {
        // The sidebar keeps the list it has.
        co_return;
    }
    if (!self || load != m_loads)
        co_return;
    QList<QJsonObject> visible;
    for (const QJsonObject& section : mapsOf(reply.value(QStringLiteral("sections")))) {
        // Only a literal true hides a section; a missing value or one of another type leaves it
        // visible.
        if (section.value(QStringLiteral("hidden")) == QJsonValue(true))
            continue;
        // The sidebar needs both as strings, the id to match the selection and the title to label
        // the row. Empty strings pass this test.
        if (!section.value(QStringLiteral("id")).isString() || !section.value(QStringLiteral("title")).isString())
            continue;
        visible << section;
    }
    m_sections = visible;
    m_sidebar->setSections(visible);
}

// Does nothing on the chat tab, where the navigator is hidden and a pop would close a page out of
// sight.
void WideShell::back()
{
    if (m_args.index != Tabs::chat && m_navigator->canPop())
        m_navigator->pop();
}

void WideShell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void WideShell::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::BackButton) {
        back();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

// Escape with the focus in the workspace but outside the page (the sidebar, the toolbar) closes the
// page area's top page too; in the chat beside it, it stays the chat's.
void WideShell::keyPressEvent(QKeyEvent* event)
{
    // These conditions include those of back(), so an Escape with nothing to close goes on to the
    // base class instead of being swallowed.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && m_args.index != Tabs::chat
        && m_navigator->canPop() && !m_panel->isAncestorOf(QApplication::focusWidget())) {
        back();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void WideShell::changeEvent(QEvent* event)
{
    // The toolbar holds just the string it was given, so the translated title has to be handed
    // over again. The sidebar renews its own texts.
    if (event->type() == QEvent::LanguageChange)
        m_toolbar->setTitle(workspaceDestinationLabel(m_args.index));
    QWidget::changeEvent(event);
}
