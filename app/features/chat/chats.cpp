/*
 * Shows the chats as a scrolling page, with the archive as a second instance of the same class,
 * and lets a chat be picked, created, renamed, given a suggested name or moved in and out of the
 * archive. open() pushes a page and hands back the pick; close() writes it into a result that both
 * share, then pops the page. Actions run as coroutines: they wait for the server, change the
 * fields, and rebuild() then replaces all rows from m_chats. The page may be destroyed during a
 * wait, so code that touches it afterwards goes through a QPointer checked first. The two free
 * functions at the end do the naming and return nothing when no name came of it.
 */
#include "features/chat/chats.h"

#include "api.h"
#include "base/api_error.h"
#include "base/app_paths.h"
#include "features/chat/chat_state.h"
#include "features/chat/current_chat.h"
#include "format.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "screens/sections.h"
#include "ui/capped_field.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/markdown.h"
#include "ui/overlays.h"
#include "ui/overlays_extra.h"
#include "ui/page_navigator.h"
#include "ui/sliced_column.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <algorithm>

Q_LOGGING_CATEGORY(lcChats, "dorvo.chats")

namespace {

constexpr int kNameMax = 60;
// Milliseconds a press must last to count as a hold. A release before that stops the timer and
// remains an ordinary tap.
constexpr int kHoldMs = 500;
// Space under the last row, so the floating button covers nothing.
constexpr int kFabClearance = 56;

namespace Icons {
constexpr MaterialIcon chatBubbleOutline { 0xe0cb };
constexpr MaterialIcon archive { 0xe149 };
constexpr MaterialIcon unarchive { 0xe169 };
constexpr MaterialIcon edit { 0xe3c9 };
constexpr MaterialIcon sparkle { 0xe65f };
constexpr MaterialIcon addComment { 0xe266 };
} // namespace Icons

// A chat without the flag, or with a value that is not a boolean, counts as not main. The main
// chat takes its title from Persona and offers no actions.
bool isMain(const QJsonObject& chat)
{
    return chat.value(QStringLiteral("main")).toBool();
}

// One chat of the list: tap picks it; a held press (or the context menu) opens its actions.
// Chat tiles built together as one entry of the list.
constexpr qsizetype kTilesPerRun = 10;

// The row knows nothing of the chat it stands for: the caller fills content() and passes in what a
// tap and a hold do. An empty onHold turns off both the long press and the context menu.
class ChatRow : public TapSurface {
public:
    ChatRow(bool selected, std::function<void()> onTap, std::function<void()> onHold, QWidget* parent = nullptr)
        : TapSurface(parent)
        , m_selected(selected)
        , m_onHold(std::move(onHold))
        , m_hold(new QTimer(this))
        , m_content(new QWidget(this))
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Without this flag a parent layout would not ask heightForWidth(), and texts that wrap in
        // a narrow window would be given the wrong height.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setFeedbackShape(AppRadii::card);
        setFocusRing(true);
        setCursor(Qt::PointingHandCursor);
        m_hold->setSingleShot(true);
        m_hold->setInterval(kHoldMs);
        // The press may have ended without a click, so isDown() is checked again before the hold
        // counts. m_held is set before the callback, which may open a sheet while the button is
        // still down.
        connect(m_hold, &QTimer::timeout, this, [this] {
            if (isDown() && m_onHold) {
                m_held = true;
                m_onHold();
            }
        });
        // Each press starts with a clean mark. A hold whose release never became a tap would
        // otherwise leave m_held set and swallow the next real tap.
        connect(this, &QAbstractButton::pressed, this, [this] {
            m_held = false;
            if (m_onHold)
                m_hold->start();
        });
        connect(this, &QAbstractButton::released, m_hold, &QTimer::stop);
        setOnTap([this, tap = std::move(onTap)] {
            // A held press was the long press; its release is no tap.
            if (std::exchange(m_held, false))
                return;
            tap();
        });
    }
    bool selected() const { return m_selected; }
    // The immediate way to the actions, without the timer and without setting m_held, since there
    // is no tap to suppress here.
    void hold()
    {
        if (m_onHold)
            m_onHold();
    }
    // What the row shows; its layout goes here.
    QWidget* content() const { return m_content; }

    // The list measures every row at two widths each time a slice of rows is added: through a layout
    // of the row's own, a thousand rows were laid out anew each time and the list got slower the
    // further it was scrolled. The content sits in a child instead, its height kept per width until
    // it asks for a new layout.
    QSize sizeHint() const override { return m_content->sizeHint(); }
    QSize minimumSizeHint() const override { return m_content->minimumSizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    // The cache is mutable because Qt asks for the height through a const method. The list's two
    // measuring widths give two entries, so repeated passes cost a hash lookup and not a layout
    // run.
    int heightForWidth(int width) const override
    {
        auto it = m_heights.constFind(width);
        if (it == m_heights.cend())
            it = m_heights.insert(width, m_content->heightForWidth(width));
        return *it;
    }
    bool event(QEvent* e) override
    {
        // The content's layout reports a changed size to its parent, this row, as a layout
        // request. Every cached height may then be wrong, so all are dropped before
        // updateGeometry() makes the list measure again; in the other order it could read old
        // heights.
        if (e->type() == QEvent::LayoutRequest) {
            m_heights.clear();
            updateGeometry();
        }
        return TapSurface::event(e);
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        TapSurface::resizeEvent(e);
        // The row has no layout, so nothing else would size the content; it has to follow the row
        // by hand.
        m_content->setGeometry(rect());
    }
    void paintSurface(QPainter& painter) override
    {
        // The selection is filled before the base class paints, so that whatever the base draws
        // lies on top of it and not underneath.
        if (m_selected) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(tokens(this).selection);
            painter.drawRoundedRect(QRectF(rect()), AppRadii::card, AppRadii::card);
        }
        TapSurface::paintSurface(painter);
    }
    void contextMenuEvent(QContextMenuEvent*) override { hold(); }

private:
    bool m_selected;
    std::function<void()> m_onHold;
    QTimer* m_hold;
    bool m_held = false;
    QWidget* m_content;
    // Height by width, valid until the next layout request.
    mutable QHash<int, int> m_heights;
};

// The name question: a field of at most 60 characters with its counter, Cancel and Save.
class RenameDialog : public ModalOverlay {
public:
    RenameDialog(QWidget* window, const QString& title)
        : ModalOverlay(window, AppRadii::sheet, AppRadii::sheet)
    {
        setObjectName(QStringLiteral("renameChat"));
        const auto texts = t();
        auto* column = new QVBoxLayout(panel());
        column->setContentsMargins(AppSpace::xl, AppSpace::xl, AppSpace::xl, AppSpace::xl);
        column->setSpacing(0);
        auto* heading = new StyledText(texts->chatRenameTitle(), textStyle(20, QFont::DemiBold, 26), panel());
        heading->setHeading(true);
        column->addWidget(heading);
        column->addSpacing(AppSpace::lg);
        auto* field = new CappedLineEdit(kNameMax, panel());
        m_field = field;
        m_field->setObjectName(QStringLiteral("name"));
        m_field->setText(title);
        column->addWidget(m_field);
        m_counter = lengthCounter(field, panel());
        m_counter->setObjectName(QStringLiteral("counter"));
        column->addWidget(m_counter);
        column->addSpacing(AppSpace::lg);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(AppSpace::sm);
        buttons->addStretch(1);
        auto* cancel = new QPushButton(texts->actionCancel(), panel());
        cancel->setObjectName(QStringLiteral("cancel"));
        cancel->setProperty("variant", QStringLiteral("text"));
        auto* save = new QPushButton(texts->chatRenameSave(), panel());
        save->setObjectName(QStringLiteral("save"));
        buttons->addWidget(cancel);
        buttons->addWidget(save);
        column->addLayout(buttons);
        connect(m_field, &QLineEdit::returnPressed, this, [this] { finish(m_field->text()); });
        // finish() without a value gives an invalid QVariant, which is how a cancel differs from
        // saving an empty field.
        connect(cancel, &QPushButton::clicked, this, [this] { finish(); });
        connect(save, &QPushButton::clicked, this, [this] { finish(m_field->text()); });
    }
    QLineEdit* field() const { return m_field; }
    // Called after open(). The old name is selected whole, so typing replaces it at once.
    void focusField()
    {
        m_field->setFocus();
        m_field->selectAll();
    }

protected:
    QRect panelRect(const QSize& window) const override
    {
        // Leaves 80 pixels beside the panel, within 280 to 440, but never wider than the window: a
        // window of 1000 gives 440, one of 400 gives 320, one of 300 gives 280, and one of 250
        // gives 250.
        const int w = std::min(window.width(), std::clamp(window.width() - 80, 280, 440));
        const int wanted = panel()->hasHeightForWidth() ? panel()->heightForWidth(w) : panel()->sizeHint().height();
        // A low window caps the height, keeping the xl margin above and below the centred panel.
        const int h = std::min(wanted, window.height() - 2 * AppSpace::xl);
        return QRect((window.width() - w) / 2, (window.height() - h) / 2, w, h);
    }

private:
    QLineEdit* m_field;
    StyledText* m_counter;
};

QString errorTextOf(const std::exception_ptr& failure)
{
    return ChatScreenState::errorText(failure);
}

} // namespace

// ---- The chats page -------------------------------------------------------------------------------

ChatsScreen::ChatsScreen(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_result(std::make_shared<std::optional<ChatPick>>())
{
    setObjectName(m_args.archived ? QStringLiteral("chatsArchive") : QStringLiteral("chatsScreen"));
    const auto texts = t();
    // Only the main list can create chats. In the archive m_new is not created here, and later
    // code tests it for null.
    if (!m_args.archived) {
        m_new = new QPushButton(texts->chatNewChat());
        m_new->setObjectName(QStringLiteral("newChat"));
        m_new->setCursor(Qt::PointingHandCursor);
        m_new->setMinimumHeight(48);
        // The pixmap is made in physical pixels and then told its ratio, so painting stays in
        // logical units: at a ratio of 2 it is 40 by 40 pixels, yet is drawn on as 20 by 20.
        // Without this the icon would blur on dense screens.
        QPixmap glyph(QSize(20, 20) * devicePixelRatioF());
        glyph.setDevicePixelRatio(devicePixelRatioF());
        glyph.fill(Qt::transparent);
        {
            QPainter painter(&glyph);
            AppIcon(Icons::addComment).paint(painter, QRectF(0, 0, 20, 20), 20, tokens(this).onAccent);
        }
        m_new->setIcon(QIcon(glyph));
        connect(m_new, &QPushButton::clicked, this, [this] { newChat(); });
        // A notice about a chat (archived, renamed) stands above the button rather than over it.
        keepClearOfToasts(m_new);
    }
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("chatsList"));
    m_list = new QVBoxLayout(m_content);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(AppSpace::xs);
    m_page = new SubPage({ .title = m_args.archived ? texts->chatArchiveList() : texts->chatChats(),
                             .children = { m_content },
                             .onRefresh = [this] { return pullRefresh(); },
                             .floatingButton = m_new },
        this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_page);
    // The first rebuild() shows the page's starting state while load() waits for the reply. The
    // layout and m_page must exist by now, as both calls work on them.
    rebuild();
    load();
}

ChatsScreen::~ChatsScreen() = default;

// Resolves once the page has left the navigator. No value means the user went back without
// picking. The strings are taken by value because the coroutine outlives the call that started it.
QCoro::Task<std::optional<ChatPick>> ChatsScreen::open(QWidget* context, QString current, bool archived)
{
    auto* page = new ChatsScreen({ .current = current, .archived = archived });
    // Taken before the wait, since the page may already be deleted when the wait ends. The shared
    // pointer keeps the pick alive without it.
    const std::shared_ptr<std::optional<ChatPick>> result = page->m_result;
    co_await pushPageAndWait(context, page);
    const std::optional<ChatPick> pick = *result;
    co_return pick;
}

// The pick is stored before the pop, because the pop is what lets open() go on and read it.
void ChatsScreen::close(std::optional<ChatPick> pick)
{
    *m_result = std::move(pick);
    PageNavigator* navigator = PageNavigator::of(this);
    // Only the page on top leaves; the archive over it closes first.
    if (navigator && navigator->top() == this)
        navigator->pop();
}

QCoro::Task<void> ChatsScreen::pullRefresh()
{
    // Nothing to pull while a load runs or the error box stands in for the list.
    if (m_loading || (m_error && m_chats.isEmpty()))
        co_return;
    co_await load();
}

// Fetches the list and shows it. It does not set m_loading again, so a refresh leaves the old rows
// in place until the reply is there.
QCoro::Task<void> ChatsScreen::load()
{
    QPointer<ChatsScreen> self(this);
    const bool archived = m_args.archived;
    // Kept aside so that success and failure both pass the check on self before any member is
    // touched.
    std::exception_ptr failure;
    QJsonObject reply;
    try {
        reply = co_await Api::instance().chats(archived);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // m_chats stays as it was. A failed refresh therefore keeps the rows already shown, and
        // the error box appears only when there are none.
        self->m_error = failure;
    } else {
        self->m_chats = mapsOf(reply.value(QStringLiteral("chats")));
        self->m_error = nullptr;
    }
    self->m_loading = false;
    self->rebuild();
}

// Asks the server for a new chat and closes the page with it as the pick. m_creating blocks a
// second request while the first one runs, and rebuild() greys out the button to match.
QCoro::Task<void> ChatsScreen::newChat()
{
    if (m_creating)
        co_return;
    QPointer<ChatsScreen> self(this);
    m_creating = true;
    rebuild();
    // Stays empty if the request throws. Every failure gets the same message, so the exception
    // itself is not kept.
    std::optional<QString> id;
    try {
        id = co_await Api::instance().newChat();
    } catch (...) {
    }
    if (!self)
        co_return;
    if (id) {
        self->close(ChatPick { *id, QString() });
        co_return;
    }
    self->m_creating = false;
    self->rebuild();
    toast(self, t()->chatNewChatOffline());
}

// Moves a chat into or out of the archive. The chat is passed by value, because a reference could
// dangle across the wait.
QCoro::Task<void> ChatsScreen::setArchived(QJsonObject chat, bool archived)
{
    QPointer<ChatsScreen> self(this);
    const QString id = str(chat.value(QStringLiteral("id")));
    std::exception_ptr failure;
    try {
        co_await Api::instance().archiveChat(id, archived);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        toast(self, t()->chatFailed(errorTextOf(failure)));
        co_return;
    }
    toast(self, archived ? t()->chatArchived() : t()->chatUnarchived());
    // The list is fetched again and not edited in place, so the rows show what the server now
    // holds.
    co_await self->load();
}

// Opens the action sheet for a chat and carries out the choice. The main chat never gets here,
// since _tile() gives it no hold action.
QCoro::Task<void> ChatsScreen::showActions(QJsonObject chat)
{
    QPointer<ChatsScreen> self(this);
    const auto texts = t();
    // Read from the chat itself and not from the page, this flag decides the label and icon as
    // well as the direction of the move further down.
    const bool archived = chat.value(QStringLiteral("archived")).toBool();
    struct Row {
        QString key;
        AppIcon icon;
        QString label;
    };
    const QList<Row> rows { { QStringLiteral("rename"), Icons::edit, texts->chatRename() },
        { QStringLiteral("suggest"), Icons::sparkle, texts->chatSuggestName() },
        { QStringLiteral("archive"), archived ? Icons::unarchive : Icons::archive,
            archived ? texts->chatUnarchive() : texts->chatArchive() } };
    // The rows are captured by value, so the builder does not depend on this function's locals.
    // Each tap ends the sheet with its row's key, which makes the order of the rows free to
    // change.
    SheetBuilder builder = [rows](AppSheet* sheet) -> QWidget* {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("chatActions"));
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, AppSpace::lg);
        column->setSpacing(0);
        for (const Row& row : rows) {
            auto* nav = new NavRow({ .label = row.label,
                .leading = new IconView(row.icon, 22, &AppTokens::muted),
                .trailing = new QWidget,
                .onTap = [sheet, key = row.key] { sheet->finish(key); },
                .inset = QMargins(AppSpace::xl, AppSpace::md, AppSpace::xl, AppSpace::md) });
            nav->setObjectName(QStringLiteral("action_") + row.key);
            column->addWidget(nav);
        }
        return content;
    };
    const QVariant chosen = co_await showAppSheet(this, builder);
    // An invalid value means the sheet was closed without a choice.
    if (!self || !chosen.isValid())
        co_return;
    const QString key = chosen.toString();
    const QString id = str(chat.value(QStringLiteral("id")));
    if (key == u"archive") {
        co_await self->setArchived(chat, !archived);
        co_return;
    }
    std::optional<QString> title;
    if (key == u"rename") {
        const QString current = str(chat.value(QStringLiteral("title")));
        title = co_await renameChat(self, id, current);
    } else if (key == u"suggest") {
        title = co_await suggestChatName(self, id);
    }
    // Both naming functions return no value on failure, and renaming also does on cancel; the list
    // is then unchanged and needs no reload.
    if (self && title)
        co_await self->load();
}

// Opens the archive over this page. The archive shows no archive entry of its own, so the nesting
// ends there.
QCoro::Task<void> ChatsScreen::openArchive()
{
    QPointer<ChatsScreen> self(this);
    const std::optional<ChatPick> pick = co_await open(this, m_args.current, true);
    if (!self)
        co_return;
    // A pick made in the archive is passed on as this page's own. By now the archive has left, so
    // this page can be on top and close() can pop it.
    if (pick) {
        self->close(pick);
        co_return;
    }
    // Chats may have come back from the archive.
    co_await self->load();
}

QString ChatsScreen::_title(const QJsonObject& chat)
{
    if (isMain(chat))
        return Persona::instance().nameIn(QStringLiteral("nom"));
    const QString title = str(chat.value(QStringLiteral("title"))).trimmed();
    // A title of only spaces counts as missing and gets the text for a new chat, so no row is left
    // without a name.
    return title.isEmpty() ? t()->chatNewChat() : title;
}

// Builds the short text under the title. The order matters: the photo text replaces only an empty
// message, the prefix for the user's own messages comes next, and the text for an empty chat is
// the last resort.
QString ChatsScreen::preview(const QJsonObject& chat)
{
    constexpr qsizetype kPreviewSource = 2000;
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    const QJsonObject last = asMap(chat.value(QStringLiteral("last")));
    // One line shows: a huge message is not converted whole for it.
    QString text = markdownToPlain(str(last.value(QStringLiteral("content"))).left(kPreviewSource));
    text.replace(spaces, QStringLiteral(" "));
    const QJsonValue count = last.value(QStringLiteral("attachments"));
    // The count is read as a number, so a missing, null, zero or non-numeric value adds nothing. A
    // user's message with no text and a count of 2 shows the photo text with the prefix before it.
    if (text.isEmpty() && !count.isUndefined() && !count.isNull() && count.toDouble() != 0)
        text = t()->chatAttachPhoto();
    if (str(last.value(QStringLiteral("role"))) == u"user" && !text.isEmpty())
        text = t()->chatYou() + QStringLiteral(": ") + text;
    if (text.isEmpty())
        text = t()->chatEmpty();
    return text;
}

// Gives the clock time for today, a weekday for the days just before, and a date for older times.
// An unreadable time gives an empty string.
QString ChatsScreen::_when(const QString& at, const QDateTime& now)
{
    QDateTime when = QDateTime::fromString(at, Qt::ISODateWithMs);
    if (!when.isValid())
        return {};
    // Both times are made local before their dates are compared; in UTC, a message sent shortly
    // after local midnight could fall on the wrong day.
    when = when.toLocalTime();
    const QDateTime here = now.toLocalTime();
    if (when.date() == here.date())
        return when.toString(QStringLiteral("HH:mm"));
    const QLocale locale = Persona::instance().locale();
    // Whole spans of 24 hours, rounded down, not calendar days. On a Friday at 10:00, last
    // Saturday at 12:00 is 5 full days back and shows its weekday, while Saturday at 09:00 is 6
    // and shows the date. The limit keeps a past weekday from being the same as today's.
    const qint64 days = when.msecsTo(here) / (24 * 60 * 60 * 1000);
    if (days > 5)
        return locale.toString(when, QStringLiteral("d MMM"));
    return locale.toString(when, QStringLiteral("ddd"));
}

// Builds one row. The callbacks hold the page weakly and the chat's data by value, so they rely
// neither on m_chats nor on the page still being there.
QWidget* ChatsScreen::_tile(const QJsonObject& chat)
{
    const bool main = isMain(chat);
    const QString id = str(chat.value(QStringLiteral("id")));
    QPointer<ChatsScreen> self(this);
    std::function<void()> onHold;
    if (!main)
        onHold = [self, chat] {
            if (self)
                self->showActions(chat);
        };
    // The main chat is handed over without a title, as its name does not come from the chat. Other
    // titles are passed on as stored, without the fallback that _title() adds for display.
    const ChatPick pick { id, main ? QString() : str(chat.value(QStringLiteral("title"))) };
    auto* row = new ChatRow(
        id == m_args.current,
        [self, pick] {
            if (self)
                self->close(pick);
        },
        onHold);
    row->setObjectName(QStringLiteral("chatRow"));
    row->setProperty("chatId", id);

    QWidget* body = row->content();
    auto* line = new QHBoxLayout(body);
    line->setContentsMargins(AppSpace::md, AppSpace::sm, AppSpace::md, AppSpace::sm);
    line->setSpacing(AppSpace::md);
    // The cast gives both branches one common type; the two pointer types are unrelated and would
    // not compile without it.
    QWidget* leading = main
        ? static_cast<QWidget*>(new BrandAvatar({ .size = 40 }, body))
        : new IconBadge({ .icon = Icons::chatBubbleOutline, .color = &AppTokens::muted, .size = 40 }, body);
    leading->setObjectName(QStringLiteral("leading"));
    line->addWidget(leading, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(AppSpace::xxs);
    auto* top = new QHBoxLayout;
    top->setSpacing(AppSpace::sm);
    auto* title = new StyledText(_title(chat), textStyle(15, QFont::DemiBold, 20), body);
    title->setObjectName(QStringLiteral("title"));
    title->setMaxLines(1);
    top->addWidget(title, 1);
    const QJsonObject last = asMap(chat.value(QStringLiteral("last")));
    QString at = str(last.value(QStringLiteral("at")));
    // A chat without messages has no last time, so it shows when it was created.
    if (at.isEmpty())
        at = str(chat.value(QStringLiteral("created")));
    auto* when = new StyledText(_when(at), textStyle(13, QFont::Normal, 18), body);
    when->setObjectName(QStringLiteral("when"));
    when->setColor(&AppTokens::muted);
    top->addWidget(when, 0, Qt::AlignTop);
    texts->addLayout(top);
    auto* subtitle = new StyledText(preview(chat), textStyle(13, QFont::Normal, 18), body);
    subtitle->setObjectName(QStringLiteral("preview"));
    subtitle->setColor(&AppTokens::muted);
    subtitle->setMaxLines(2);
    texts->addWidget(subtitle);
    line->addLayout(texts, 1);
    return row;
}

// Replaces the whole list from the fields. Loading and a failure with nothing to show each end
// early, so neither shows the archive entry. Any change to m_loading, m_error, m_chats or
// m_creating needs a call here to become visible.
void ChatsScreen::rebuild()
{
    // The old rows are hidden as they go: until they are deleted they would still show, and be
    // clicked, at their old places.
    clearLayout(m_list);
    if (m_new)
        m_new->setEnabled(!m_creating);
    const auto texts = t();
    if (m_loading) {
        m_list->addWidget(new Loading(m_content));
        return;
    }
    if (m_error && m_chats.isEmpty()) {
        QPointer<ChatsScreen> self(this);
        auto* box = new ErrorBox(
            m_error,
            [self] {
                if (self)
                    self->load();
            },
            m_content);
        box->setObjectName(QStringLiteral("chatsError"));
        m_list->addWidget(box);
        return;
    }
    if (m_chats.isEmpty()) {
        auto* empty = new EmptyLine({ .text = texts->chatArchiveEmpty(), .centred = true }, m_content);
        empty->setObjectName(QStringLiteral("chatsEmpty"));
        m_list->addWidget(empty);
    }
    // A thousand chats are built a slice at a time, as the list is scrolled. Each showing of a new
    // entry lays the whole column out again, so the entries are runs of tiles, not single ones.
    if (!m_chats.isEmpty()) {
        const int spacing = m_list->spacing();
        // Rounds up, so a last, partly filled run is counted: 23 chats give (23 + 9) / 10 = 3
        // runs, the third holding indexes 20 to 22.
        const qsizetype runs = (m_chats.size() + kTilesPerRun - 1) / kTilesPerRun;
        auto* column = new SlicedColumn(
            runs,
            [this, chats = m_chats, spacing](qsizetype run) -> QWidget* {
                auto* tiles = new QWidget;
                auto* rows = new QVBoxLayout(tiles);
                rows->setContentsMargins(0, 0, 0, 0);
                rows->setSpacing(spacing);
                const qsizetype end = qMin(chats.size(), (run + 1) * kTilesPerRun);
                for (qsizetype i = run * kTilesPerRun; i < end; ++i)
                    rows->addWidget(_tile(chats.at(i)));
                return tiles;
            },
            spacing, m_content, 3);
        // Only the chats near the view are kept: a list scrolled to its end is left as fast as it opened.
        column->setDropsFarRows(true);
        column->setObjectName(QStringLiteral("chatTiles"));
        m_list->addWidget(column);
    }
    if (!m_args.archived) {
        QPointer<ChatsScreen> self(this);
        auto* archive = new NavRow({ .label = texts->chatArchiveList(),
                                       .leading = new IconView(Icons::archive, 22, &AppTokens::muted),
                                       .onTap =
                                           [self] {
                                               if (self)
                                                   self->openArchive();
                                           },
                                       .inset = QMargins(AppSpace::md + 9, AppSpace::md, AppSpace::md, AppSpace::md) },
            m_content);
        archive->setObjectName(QStringLiteral("openArchive"));
        archive->labelText()->setColor(&AppTokens::muted);
        m_list->addWidget(archive);
    }
    // Added last, after the archive entry too, so that the list can be scrolled clear of the
    // button.
    m_list->addSpacing(kFabClearance);
}

// ---- Naming -----------------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> renameChat(QWidget* context, QString id, QString title)
{
    QPointer<QWidget> caller(context);
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        co_return std::nullopt;
    auto* dialog = new RenameDialog(window, title);
    dialog->open();
    dialog->focusField();
    const QVariant answer = co_await dialog->outcome();
    if (!answer.isValid())
        co_return std::nullopt;
    // Only a cancel stops here. An empty name is a valid answer and is still sent.
    const QString name = answer.toString().trimmed();
    std::exception_ptr failure;
    QString stored;
    try {
        stored = co_await Api::instance().renameChat(id, name);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The caller may have gone during either wait; the failure is then returned without a
        // message.
        if (caller)
            toast(caller, t()->chatFailed(errorTextOf(failure)));
        co_return std::nullopt;
    }
    co_return stored;
}

// Lets the server name the chat and returns that name, or no value on failure. Without a context
// the request still runs, just without messages.
QCoro::Task<std::optional<QString>> suggestChatName(QWidget* context, QString id)
{
    // The messages go to the window found now, even when the caller has gone meanwhile.
    QPointer<QWidget> window(context ? context->window() : nullptr);
    // Held weakly, because the notice may disappear by itself before the reply comes.
    QPointer<Toast> thinking;
    if (window)
        thinking = toast(window, t()->chatNaming());
    std::exception_ptr failure;
    QString title;
    try {
        title = co_await Api::instance().nameChat(id);
    } catch (...) {
        failure = std::current_exception();
    }
    // Taken down before the outcome is looked at, so that it goes on success and failure alike and
    // does not stand beside the next message.
    if (thinking)
        thinking->dismiss();
    if (failure) {
        if (window)
            toast(window, t()->chatFailed(errorTextOf(failure)));
        co_return std::nullopt;
    }
    // An empty name is not announced, but it is still returned as a value, so showActions()
    // reloads the list in that case too.
    if (!title.isEmpty() && window)
        toast(window, t()->chatNamed(title));
    co_return title;
}
