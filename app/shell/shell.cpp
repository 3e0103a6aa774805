#include "shell/shell.h"

#include "api.h"
#include "base/async.h"
#include "features/chat/chat.h"
#include "features/focus/focus.h"
#include "features/focus/focus_card.h"
#include "features/journal/calendar_view.h"
#include "features/journal/time.h"
#include "features/life/life_screen.h"
#include "features/tasks/list_task_edit.h"
#include "features/today/brief_task_row.h"
#include "features/today/evening_review.h"
#include "features/today/home.h"
#include "features/today/insight_card.h"
#include "nav.h"
#include "platform/host_channel.h"
#include "platform/platform_error.h"
#include "screens/money.h"
#include "screens/settings.h"
#include "screens/week.h"
#include "screens/week_decision_card.h"
#include "screens/week_plan_card.h"
#include "shell/shell_services.h"
#include "shell/shell_wide.h"
#include "ui/frame_mark.h"
#include "ui/overlays.h"
#include "ui/overlays_extra.h"
#include "ui/page_navigator.h"
#include "ui/placeholder_page.h"
#include "ui/scroll_memory.h"

#include <kit/messenger.h>
#include <kit/method_channel.h>

#include <QtCore/QLoggingCategory>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QShortcut>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>

Q_LOGGING_CATEGORY(lcShell, "dorvo.shell")

namespace {

const QString kDesktopChannel = QStringLiteral("brisko/desktop");
const QString kChatTarget = QStringLiteral("chat");
// How long after the shell's first frame the chat's screen is made when nothing asked for it: the
// first page's data usually lands and paints within this time.
constexpr int kChatAfterFirstFrameMs = 300;

// The chat's voice toggle runs on its own; its failures end here.
QCoro::Task<void> toggleVoiceOf(QPointer<ChatScreen> chat)
{
    try {
        co_await chat->toggleVoice();
    } catch (...) {
        qCWarning(lcShell) << "voice toggle failed";
    }
}

bool within(const QWidget* ancestor, const QObject* object)
{
    const auto* widget = qobject_cast<const QWidget*>(object);
    return widget && (widget == ancestor || ancestor->isAncestorOf(widget));
}

} // namespace

Shell::Shell(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("shell"));
    // Every page below the shell, pushed ones included, keeps its scroll and folds here.
    new PageStore(this);
    for (ScrollController*& controller : m_scroll)
        controller = new ScrollController(this);

    // The home screen's week review opens the time screen on the week, above the home page.
    HomeScreen::Routes routes = HomeScreen::routes();
    routes.weekReview = [](QWidget* from) {
        auto* home = qobject_cast<HomeScreen*>(from);
        if (PageNavigator* navigator = PageNavigator::of(from))
            navigator->push(new TimeScreen({ .onOpenChat = home ? home->onOpenChat() : nullptr, .weekMode = true }));
    };
    routes.addTask = [](QWidget* from, QList<std::pair<QString, QString>> lists) {
        detach(addListTask(from, std::move(lists)), "add list task");
    };
    routes.planEditButton = [](QWidget* context, const QJsonObject& row) { return planEditButton(context, row, true); };
    routes.planCalendar = [](QWidget* from) { detach(pushPageAndWait(from, new PlanCalendar({})), "plan calendar"); };
    routes.eveningReview
        = [](QWidget* from, std::optional<QJsonObject> evening) { return showEvening(from, std::move(evening)); };
    HomeScreen::setRoutes(std::move(routes));
    // An insight's "Open" on Today shows the life screen above the page it sits on.
    InsightCard::setOpenLife([](QWidget* from) { detach(pushPageAndWait(from, new LifeScreen), "life screen"); });
    _EveningSheet::setEditors({
        .listTask =
            [](QWidget* context, std::optional<QString> due, qint64 index, QString itemKey, QString listId,
                QString text) {
                return editListTask(
                    context, std::move(due), index, std::move(itemKey), std::move(listId), std::move(text));
            },
        .planTask = [](QWidget* context, QJsonObject row) { return editPlanTask(context, std::move(row)); },
    });
    // The time screen shows the focus card and syncs the sessions while "exp_focus" is on; plans and
    // list tasks are edited through the one task editor wherever they show.
    TimeScreen::Hooks hooks = TimeScreen::hooks();
    hooks.focusCard = [](TimeScreen* screen, std::function<void()> onDelivered) -> QWidget* {
        return new FocusCard(std::move(onDelivered), screen);
    };
    hooks.focusSync = [] { FocusCtl::startSync(); };
    hooks.planEditButton = [](QWidget* context, const QJsonObject& block) { return planEditButton(context, block); };
    hooks.planCalendar
        = [](QWidget* context) { detach(pushPageAndWait(context, new PlanCalendar({})), "plan calendar"); };
    // The week cards; here the decision card gets no chat opener, so it never asks about last week.
    hooks.weekDecisionCard = [](const QJsonObject& week, TimeScreen::Hooks::WeekChanged onChanged) -> QWidget* {
        return new WeekDecisionCard({ .week = week, .onChanged = std::move(onChanged) });
    };
    hooks.weekPlanCard = [](const QJsonObject& week, TimeScreen::Hooks::WeekChanged onChanged,
                             std::function<void(std::optional<QString>)> onOpenChat) -> QWidget* {
        return new WeekPlanCard(
            { .week = week, .onChanged = std::move(onChanged), .onOpenChat = std::move(onOpenChat) });
    };
    hooks.pastDecisions = [](const QList<QJsonObject>& history) -> QWidget* { return new PastDecisions(history); };
    hooks.weekAnswered = [](QObject* context, TimeScreen::Hooks::WeekChanged onAnswer) {
        return QObject::connect(&weekAnswered(), &WeekAnswered::changed, context, std::move(onAnswer));
    };
    TimeScreen::setHooks(std::move(hooks));
    BriefTaskRow::setEditor(
        [](QWidget* context, std::optional<QString> due, qint64 index, QString itemKey, QString listId, QString text,
            std::function<void(const QJsonObject&)> onSaved, std::function<QWidget*()> options) {
            return editListTask(context, std::move(due), index, std::move(itemKey), std::move(listId), std::move(text),
                std::move(onSaved), std::move(options));
        });

    WideShell::Args args;
    args.index = m_tab;
    args.onSelect = [this](int tab) { _tapTab(tab); };
    auto openChatAction = [this](std::optional<QString> text) { openChat(std::move(text)); };
    args.pages = {
        { Tabs::today,
            [this, openChatAction](QWidget* parent) {
                return new HomeScreen(
                    { .onOpenChat = openChatAction, .scrollController = m_scroll[0], .activeTab = true }, parent);
            } },
        { Tabs::time,
            [this, openChatAction](QWidget* parent) {
                return new TimeScreen({ .onOpenChat = openChatAction, .scrollController = m_scroll[1] }, parent);
            } },
        { Tabs::money,
            [this](QWidget* parent) {
                return new MoneyScreen(
                    { .onAsk = [this](const QString& text) { openChat(text); }, .scrollController = m_scroll[2] },
                    parent);
            } },
    };
    args.chatOpen = m_chatBeside;
    args.onShowChat = [this] {
        m_chatBeside = true;
        sync();
    };
    args.onSearch = [this] { _searchSections(); };
    args.onProfile = [this] { _openProfile(); };
    // The navigator comes first and the workspace is made inside it: a tree moved under a new
    // parent is styled all over again.
    m_root = new PageNavigator(nullptr, this);
    m_root->setObjectName(QStringLiteral("rootNavigator"));
    m_wide = new WideShell(std::move(args), m_root);
    markStep("workspace");
    // Clicks anywhere in the workspace keep the shortcuts within reach.
    m_wide->setFocusPolicy(Qt::ClickFocus);
    m_root->addWidget(m_wide);
    connect(m_root, &PageNavigator::pagesChanged, this, [this] {
        if (m_root->currentWidget() == m_wide && !within(m_wide, QApplication::focusWidget()))
            m_wide->setFocus(Qt::OtherFocusReason);
    });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_root);

    bindShortcuts();
    initState();
    sync();
    // The chat's screen waits for the first frame of the shell unless it is wanted before.
    QPointer<Shell> self(this);
    afterFirstFrame(this, [self] {
        QTimer::singleShot(kChatAfterFirstFrameMs, self, [self] {
            if (self)
                self->chat();
        });
    });
}

ChatScreen* Shell::chat()
{
    if (!m_chat) {
        m_chat = new ChatScreen({ .docked = false, .onHide = {}, .inShell = true });
        markStep("chat");
        // The shell tells it where it is from now on (sync); it starts undocked.
        m_chatDocked = false;
        m_wide->setChat(m_chat);
    }
    return m_chat;
}

Shell::~Shell()
{
    qApp->removeEventFilter(this);
    // Sheets and dialogs sit on the window, not in the shell: they must not outlive what opened them.
    // A shell already taken off screen had its overlays closed with it, and the window may have new ones.
    if (isVisible())
        closeWindowOverlays(window());
    ShellServices::current().setForeground(false);
}

void Shell::initState()
{
    AppLifecycle& lifecycle = AppLifecycle::instance();
    connect(&lifecycle, &AppLifecycle::stateChanged, this, &Shell::onLifecycle);
    ShellServices::current().setForeground(lifecycle.resumed());
    connect(&tabRequest(), &RequestNotifier::changed, this, &Shell::_onTabRequest);
    if (kit::BinaryMessenger* messenger = HostChannel::messenger()) {
        m_desktop = std::make_unique<kit::MethodChannel>(kDesktopChannel, messenger);
        m_desktop->setMethodCallHandler(
            [this](const kit::MethodCall& call, kit::MethodResultPtr result) { onDesktopCall(call, result); });
        detach(takeOpen(), "desktop open target");
    }
}

void Shell::bindShortcuts()
{
    const std::pair<QKeySequence, std::function<void()>> table[] = {
        { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Space), [this] { _say(); } },
        { QKeySequence(Qt::CTRL | Qt::Key_K), [this] { _searchSections(); } },
        { QKeySequence(Qt::CTRL | Qt::Key_J), [this] { _focusComposer(); } },
        { QKeySequence(Qt::CTRL | Qt::Key_1), [this] { _tapTab(Tabs::today); } },
        { QKeySequence(Qt::CTRL | Qt::Key_2), [this] { _tapTab(Tabs::time); } },
        { QKeySequence(Qt::CTRL | Qt::Key_3), [this] { _tapTab(Tabs::chat); } },
        { QKeySequence(Qt::CTRL | Qt::Key_4), [this] { _tapTab(Tabs::growth); } },
        { QKeySequence(Qt::CTRL | Qt::Key_Comma), [this] { _tapTab(Tabs::settings); } },
    };
    for (const auto& [keys, action] : table) {
        // Only while focus is inside the workspace: a page pushed above it has its own keys.
        auto* shortcut = new QShortcut(keys, m_wide);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        shortcut->setAutoRepeat(true);
        connect(shortcut, &QShortcut::activated, this, action);
        m_boundKeys.append(keys);
    }
    // Text fields claim some of these keys for editing (Control+K deletes to the line's end); the
    // workspace's bindings come first.
    qApp->installEventFilter(this);
}

bool Shell::isBoundKey(const QKeyEvent* event) const
{
    const QKeyCombination pressed(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key()));
    for (const QKeySequence& keys : m_boundKeys)
        if (keys.count() == 1 && keys[0] == pressed)
            return true;
    return false;
}

bool Shell::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride && m_wide->isVisible() && within(m_wide, watched)
        && isBoundKey(static_cast<QKeyEvent*>(event))) {
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool Shell::docked() const
{
    return WideShell::split(this) && m_chatBeside && m_tab != Tabs::chat;
}

PageNavigator* Shell::pageNavigator() const
{
    return m_wide->navigator();
}

ScrollController* Shell::scrollController(int tab) const
{
    switch (tab) {
    case Tabs::today:
        return m_scroll[0];
    case Tabs::time:
        return m_scroll[1];
    case Tabs::money:
        return m_scroll[2];
    default:
        return nullptr;
    }
}

void Shell::sync()
{
    const bool isDocked = docked();
    if (isDocked || m_tab == Tabs::chat)
        chat();
    // The chat hears of a change only, not of every resize.
    if (m_chat && isDocked != m_chatDocked) {
        m_chatDocked = isDocked;
        m_chat->setDocked(isDocked, [this] {
            m_chatBeside = false;
            sync();
        });
    }
    m_wide->setState(m_tab, m_chatBeside);
}

void Shell::_tapTab(int tab)
{
    if (PageNavigator* navigator = pageNavigator(); navigator && navigator->canPop())
        navigator->popToFirst();
    if (tab != m_tab) {
        m_tab = tab;
        sync();
        if (tab == Tabs::money)
            ShellServices::current().openTileSeen(QStringLiteral("money"));
    } else if (tab == Tabs::chat) {
        chat()->scrollToLatest();
    } else if (ScrollController* controller = scrollController(tab); controller && controller->hasClients()) {
        controller->animateTo(0);
    }
}

void Shell::_onTabRequest()
{
    Request<int>& request = tabRequest();
    if (!request.value())
        return;
    const int tab = *request.value();
    request.setValue(std::nullopt);
    closeOverlays();
    m_root->popToFirst();
    _tapTab(tab);
}

void Shell::closeOverlays()
{
    if (QWidget* top = window())
        for (ModalOverlay* overlay : top->findChildren<ModalOverlay*>())
            if (!overlay->isFinished())
                overlay->finish();
}

void Shell::openChat(std::optional<QString> text)
{
    if (!WideShell::split(this)) {
        _tapTab(Tabs::chat);
    } else if (!m_chatBeside && m_tab != Tabs::chat) {
        m_chatBeside = true;
        sync();
    }
    if (text)
        chat()->prefill(*text);
}

void Shell::_openProfile()
{
    m_root->push(new SettingsScreen);
}

void Shell::_searchSections()
{
    QPointer<Shell> self(this);
    SectionSearchArgs args;
    args.onPick = [self](int tab) {
        if (self)
            self->_tapTab(tab);
    };
    ShellServices::current().showSectionSearch(this, std::move(args));
}

void Shell::_focusComposer()
{
    openChat();
    // After the chat has moved to where openChat put it.
    QTimer::singleShot(0, this, [this] { chat()->focusComposer(); });
}

void Shell::_say()
{
    openChat();
    QTimer::singleShot(0, this, [this] {
        if (!ShellServices::current().chatVoice() || chat()->liveRecognition())
            return;
        toggleVoiceOf(chat());
    });
}

void Shell::onDesktopCall(const kit::MethodCall& call, std::shared_ptr<kit::MethodResult> result)
{
    if (call.method == QLatin1String("say"))
        _say();
    else if (call.method == QLatin1String("open") && call.arguments.typeId() == QMetaType::QString
        && call.arguments.toString() == kChatTarget)
        _focusComposer();
    result->success();
}

QCoro::Task<void> Shell::takeOpen()
{
    QPointer<Shell> self(this);
    QVariant target;
    try {
        target = co_await HostChannel::call(kDesktopChannel, QStringLiteral("takeOpen"));
    } catch (const PlatformError&) {
        co_return;
    }
    if (!self)
        co_return;
    if (target.typeId() == QMetaType::QString && target.toString() == kChatTarget)
        _focusComposer();
}

void Shell::onLifecycle(AppLifecycle::State state)
{
    const bool resumed = state == AppLifecycle::State::resumed;
    ShellServices& services = ShellServices::current();
    services.setForeground(resumed);
    if (!resumed)
        return;
    services.refreshDeviceZone();
    if (Api::instance().offline())
        Api::instance().retry();
    services.loadPrefs();
}

void Shell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The split test follows the window's width.
    sync();
}

void Shell::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_focusGiven) {
        m_focusGiven = true;
        m_wide->setFocus(Qt::OtherFocusReason);
    }
}
