/*
 * Builds the chat's screen (header, message list, cards, pending attachments, composer) and keeps
 * it in step with a view model. build() creates the widgets once; the model's changed signal then
 * runs rebuild(), whose refresh steps read the model again and adjust what differs. Entries become
 * row plans with signatures, and the list calls buildRow() for rows it has no widget for. Taps go
 * the other way, to the model or to the hooks in m_args. Row plans refer to entries by index, so
 * m_rows and m_entries must change together.
 */
#include "features/chat/view/conversation_view.h"

#include "api.h"
#include "base/async.h"
#include "chat_voice.h"
#include "features/chat/view/bubbles.h"
#include "features/chat/view/conversation_list.h"
#include "features/chat/view/view_controls.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "ui/controls.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/overlays_extra.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextLayout>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

namespace {

constexpr MaterialIcon kArrowDown { 0xe5db }; // arrow_downward
constexpr MaterialIcon kUnfold { 0xe5d7 }; // unfold_more
constexpr int kHeaderIcon = 20;

// Folds one more value into a running hash. The shifted seed makes the result depend on the order
// of the calls, so the same values mixed in another order generally give another signature. The
// sums are unsigned and simply wrap round.
quint64 mix(quint64 seed, quint64 value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// The list reuses a row's widget as long as its signature stays the same, so whatever changes how
// a bubble looks or acts has to be mixed in here. A field that is left out would keep the old
// bubble on screen after that field changed.
quint64 messageSignature(const ChatMessage& m, bool retryable)
{
    quint64 h = qHash(m.role);
    h = mix(h, qHash(m.content));
    for (const Attachment& a : m.att)
        h = mix(mix(mix(h, qHash(a.id)), qHash(a.kind)), qHash(a.name));
    // The added 1 keeps a status whose value is 0 apart from no status at all, which counts as 0.
    h = mix(h, m.sendStatus ? quint64(*m.sendStatus) + 1 : 0);
    h = mix(h, m.pos ? qHash(*m.pos) + 1 : 0);
    // The retry action is fixed when the bubble is built, so a queued message needs a new bubble
    // when sending starts or ends.
    h = mix(h, quint64(retryable));
    // Taken by address, not by content: another plan object gives another signature, and with it a
    // new receipt under the bubble.
    h = mix(h, quint64(reinterpret_cast<quintptr>(m.planChange.get())));
    h = mix(h, quint64(m.undoingPlan));
    return h;
}

// A rough height until the row is built: lines of about 70 characters at 26 px.
int estimateHeight(const ChatMessage& m)
{
    // A long message shows only its beginning and a "show all" line.
    const QString shown = ChatBubble::shownPart(m.content);
    // One line for the "show all" link when the text was cut, otherwise none.
    int lines = shown.size() < m.content.size() ? 1 : 0;
    for (const QStringView line : QStringView(shown).split(QLatin1Char('\n')))
        lines += 1 + int(line.size() / 70);
    // A single line of 150 characters counts as 1 + 150 / 70 = 3 lines, so 18 + 3 * 26 = 96; a
    // user's message gets 20 more below, 116 in all. The list replaces the figure with the
    // measured height once the row is built.
    int h = 18 + lines * 26;
    // A lone picture is counted with a large tile; several attachments, or one of another kind,
    // with a single lower row.
    if (!m.att.isEmpty())
        h += m.att.size() == 1 && m.att.first().kind == QLatin1String("image") ? 208 : 96;
    if (m.role == QLatin1String("user") || m.queued() || m.error())
        h += 20;
    return h;
}

// The to-latest button: a small floating disc with a down arrow and the unread count on top.
class FloatingButton : public TapSurface {
public:
    explicit FloatingButton(QWidget* parent)
        : TapSurface(parent)
    {
        setObjectName(QStringLiteral("toLatest"));
        setFeedbackShape(20, 20);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(40, 40);
    }

protected:
    void paintSurface(QPainter& p) override
    {
        const AppTokens& set = tokens(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(set.line, 1));
        p.setBrush(set.raised);
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    // The arrow is painted after the base class has finished, so it lies over the disc and
    // anything else the base draws.
    void paintEvent(QPaintEvent* e) override
    {
        TapSurface::paintEvent(e);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        AppIcon(kArrowDown).paint(p, QRectF(rect()), 20, tokens(this).ink);
    }
};

// The badge on the to-latest button.
class Badge : public StyledText {
public:
    explicit Badge(QWidget* parent)
        : StyledText(QString(), ::textStyle(11, QFont::DemiBold, 14), parent)
    {
        setObjectName(QStringLiteral("unreadBadge"));
        setColor(&AppTokens::onAccent);
        setWrap(false);
        setAlignment(Qt::AlignCenter);
        // The badge is a sibling lying over the button, not its child. Without this it would
        // swallow the taps on the corner it covers.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(tokens(this).accentColor);
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        // The base class opens a painter of its own on this widget, and Qt allows only one at a
        // time, so this one has to be closed first.
        p.end();
        StyledText::paintEvent(e);
    }
};

// The area under the header: loading, the error box or the list, with the to-latest button floating
// over the list's bottom right corner.
class Area : public QWidget {
public:
    using QWidget::QWidget;
    // Empty until build() sets it, so a resize before that does nothing more.
    std::function<void()> onResize;

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        if (onResize)
            onResize();
    }
};

// The remove badge of a pending attachment: a round disc of its own, so it is drawn over the tile
// it hangs on rather than under it.
class RemoveBadge : public RoundButton {
public:
    RemoveBadge(std::function<void()> onRemove, QWidget* parent)
        : RoundButton({ .icon = KevaGlyph::close,
                          .color = &AppTokens::onInverse,
                          .tooltip = QString(),
                          .onTap = std::move(onRemove),
                          .size = 20,
                          .iconSize = 12 },
            parent)
    {
        setObjectName(QStringLiteral("removeAttachment"));
    }

protected:
    void paintSurface(QPainter& p) override
    {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(tokens(this).inverse);
        p.drawEllipse(QRectF(rect()));
    }
};

// One pending attachment of the composer strip: its 64 tile and a round remove badge hanging over
// the tile's top right corner.
class PendingTile : public QWidget {
public:
    PendingTile(const Attachment& att, std::function<void()> onTap, std::function<void()> onRemove, QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("pendingAttachment"));
        // The extra 8 on each side is the room for the badge. The tile covers x 0 to 64 and y 8 to
        // 72; the badge of 20 covers x 52 to 72 and y 0 to 20, so it stands out by 8 at the top
        // and at the right.
        setFixedSize(64 + 8, 64 + 8);
        OpenImage open;
        // The tile hands over the picture's file, which is dropped here: the caller's action
        // already knows its attachment. Without an action `open` stays empty.
        if (onTap)
            open = [onTap](const QString&) { onTap(); };
        m_tile = new AttachmentTile({ att, 64, open }, this);
        m_tile->move(0, 8);
        m_remove = new RemoveBadge(std::move(onRemove), this);
        m_remove->move(64 + 8 - 20, 0);
        m_remove->raise();
    }
    RoundButton* removeButton() const { return m_remove; }

private:
    AttachmentTile* m_tile;
    RoundButton* m_remove;
};

// A row of the list holding a bubble with the plan receipt under it.
QWidget* stack(QWidget* top, QWidget* below)
{
    // The row has no parent yet; the list gives it one. Both widgets become the row's children, so
    // they go when the list deletes the row.
    auto* row = new QWidget;
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::sm);
    top->setParent(row);
    below->setParent(row);
    column->addWidget(top);
    column->addWidget(below);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    row->setSizePolicy(policy);
    return row;
}

} // namespace

ChatConversationView::ChatConversationView(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_model(m_args.model)
{
    setObjectName(QStringLiteral("chatConversation"));
    // Has to come before the connections, which use m_list and m_field.
    build();
    connect(m_model, &ChatViewModel::changed, this, &ChatConversationView::rebuild);
    connect(m_model, &ChatViewModel::scrollToNewest, m_list, [this] { m_list->animateToNewest(); });
    connect(m_model, &ChatViewModel::composerTextChanged, this, [this](const QString& text) {
        // Text that already matches is left alone. Otherwise a change that began in the field
        // would come back, set the text again and throw the cursor to the end while the user types
        // in the middle.
        if (m_field->toPlainText() != text) {
            m_field->setPlainText(text);
            m_field->moveCursor(QTextCursor::End);
        }
        refreshSend();
    });
    // Only the subtitle and the composer's hint depend on the connection, so the rows are not gone
    // through again.
    connect(&Api::instance(), &Api::offlineChanged, this, [this] {
        refreshHeader();
        refreshComposer();
    });
    connect(&ChatVoice::instance(), &ChatVoice::enabledChanged, this, &ChatConversationView::refreshHeader);
    connect(&ChatVoice::instance(), &ChatVoice::speakingChanged, this, &ChatConversationView::refreshHeader);
    // The persona carries the language: every text may change.
    connect(&Persona::instance(), &Persona::dataChanged, this, &ChatConversationView::rebuild);
    // The list reports only when the offset or the extent differs from its last report, so a
    // rebuild that moves nothing does not send the model another position.
    connect(m_list, &ConversationList::scrolled, this, [this](double offset, double maxExtent) {
        if (m_model)
            m_model->_onScroll(offset, maxExtent);
    });
    // The field already reports its changes, but this text equals the model's, so it is not
    // written back.
    m_field->setPlainText(m_model->composerText());
    rebuild();
}

ChatConversationView::~ChatConversationView()
{
    // The list goes with the view: the model hears that there is no position any more.
    disconnect(m_list, nullptr, this, nullptr);
    // The factory captures this view. The list is a child and is destroyed only after this body
    // has run, so a layout in between must not call back into the view; without a factory the list
    // makes empty widgets.
    m_list->setFactory({});
    if (m_model)
        m_model->_onScroll(std::nullopt, 0);
}

// Runs once, from the constructor. Texts that depend on the language or the state are left empty
// here and filled by the refresh methods. The button handlers look up their hook at the moment of
// the tap, so setHooks() reaches them without new buttons, and a hook that is not set makes the
// tap do nothing.
void ChatConversationView::build()
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("conversationBody"));
    body->setMaximumWidth(kMaxWidth);
    // The body takes all the width up to kMaxWidth; beyond that the rest is shared by the two side
    // stretches, which keeps it centred.
    outer->addStretch(0);
    outer->addWidget(body, 1);
    outer->addStretch(0);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(AppSpace::lg, AppSpace::sm, AppSpace::lg, AppSpace::sm);
    column->setSpacing(AppSpace::sm);

    // Header.
    auto* header = new QWidget(body);
    header->setObjectName(QStringLiteral("chatHeader"));
    m_headerRow = new QHBoxLayout(header);
    m_headerRow->setContentsMargins(0, 0, 0, 0);
    m_headerRow->setSpacing(AppSpace::xs);
    m_brand = new KevaIcon({ .glyph = KevaGlyph::brand, .color = &AppTokens::ink, .size = 22 }, header);
    m_brand->setObjectName(QStringLiteral("brandGlyph"));
    m_headerRow->addWidget(m_brand);
    auto* titleBlock = new QWidget;
    auto* titles = new QVBoxLayout(titleBlock);
    titles->setContentsMargins(AppSpace::xs, AppSpace::xs, AppSpace::xs, AppSpace::xs);
    titles->setSpacing(0);
    m_title = new StyledText(QString(), textStyle(17, QFont::DemiBold, 22), titleBlock);
    m_title->setObjectName(QStringLiteral("chatTitle"));
    m_title->setMaxLines(1);
    m_title->setWrap(false);
    m_title->setHeading(true);
    m_subtitle = new StyledText(QString(), textStyle(12.5, QFont::Normal, 16), titleBlock);
    m_subtitle->setObjectName(QStringLiteral("chatSubtitle"));
    m_subtitle->setColor(&AppTokens::muted);
    m_subtitle->setMaxLines(1);
    m_subtitle->setWrap(false);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    auto* press = new KevaPress({ .child = titleBlock,
                                    .onTap =
                                        [this] {
                                            if (m_args.hooks.openChats)
                                                m_args.hooks.openChats();
                                        },
                                    .scale = 0.98 },
        header);
    press->setObjectName(QStringLiteral("titleButton"));
    press->setMinimumHeight(48);
    m_headerRow->addWidget(press, 1);
    m_voice = new RoundButton({ .icon = KevaGlyph::mute,
                                  .onTap =
                                      [this] {
                                          if (m_args.hooks.switchReadAloud)
                                              m_args.hooks.switchReadAloud();
                                      },
                                  .iconSize = kHeaderIcon },
        header);
    m_voice->setObjectName(QStringLiteral("readAloud"));
    m_headerRow->addWidget(m_voice);
    m_chats = new RoundButton({ .icon = KevaGlyph::chats,
                                  .onTap =
                                      [this] {
                                          if (m_args.hooks.openChats)
                                              m_args.hooks.openChats();
                                      },
                                  .iconSize = kHeaderIcon },
        header);
    m_chats->setObjectName(QStringLiteral("chatsButton"));
    m_headerRow->addWidget(m_chats);
    m_hide = new RoundButton({ .icon = KevaGlyph::panel,
                                 .onTap =
                                     [this] {
                                         if (m_args.onHide)
                                             m_args.onHide();
                                     },
                                 .iconSize = kHeaderIcon },
        header);
    m_hide->setObjectName(QStringLiteral("hideChat"));
    m_headerRow->addWidget(m_hide);
    m_more = new RoundButton({ .icon = KevaGlyph::more, .iconSize = kHeaderIcon }, header);
    m_more->setObjectName(QStringLiteral("chatMore"));
    m_more->setOnTap([this] {
        if (m_args.hooks.openMenu)
            m_args.hooks.openMenu(m_more);
    });
    m_headerRow->addWidget(m_more);
    column->addWidget(header);

    // Conversation area.
    auto* area = new Area(body);
    // The area has no layout. Its children overlap and are placed by hand in placeFloating(),
    // which therefore has to run on each resize.
    m_area = area;
    m_area->setObjectName(QStringLiteral("conversationArea"));
    m_loadingView = new Loading(m_area);
    m_list = new ConversationList(m_area);
    // The index is the list's row number, newest first, which is also the index into m_rows. It is
    // not an index into m_entries.
    m_list->setFactory([this](int index) { return buildRow(index); });
    auto* toLatest = new FloatingButton(m_area);
    m_toLatest = toLatest;
    m_toLatest->setOnTap([this] {
        if (m_model)
            m_model->_toBottom(true);
    });
    m_badge = new Badge(m_area);
    // The cards depend on the area too: their room is worked out from its height and their
    // wrapping from its width.
    area->onResize = [this] {
        placeFloating();
        fitCards();
    };
    // The area and the cards share one cell: the box is never hidden (its cards must still lay
    // out and ask for room), so an empty one takes no height and no spacing.
    auto* areaAndCards = new QVBoxLayout;
    areaAndCards->setContentsMargins(0, 0, 0, 0);
    areaAndCards->setSpacing(0);
    areaAndCards->addWidget(m_area, 1);
    column->addLayout(areaAndCards, 1);

    // Cards under the list, in a box that scrolls once they would take the conversation's half.
    m_cardsBox = new QScrollArea(body);
    m_cardsBox->setObjectName(QStringLiteral("chatCardsBox"));
    m_cardsBox->setFrameShape(QFrame::NoFrame);
    m_cardsBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_cardsBox->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_cardsBox->setWidgetResizable(true);
    auto* cards = new QWidget;
    cards->setObjectName(QStringLiteral("chatCards"));
    cards->setAutoFillBackground(false);
    m_cards = new QVBoxLayout(cards);
    m_cards->setContentsMargins(0, AppSpace::sm, 0, 0);
    m_cards->setSpacing(AppSpace::sm);
    m_cardsBox->setWidget(cards);
    m_cardsBox->viewport()->setAutoFillBackground(false);
    // Takes no room until fitCards() finds a card that is not hidden.
    m_cardsBox->setFixedHeight(0);
    // A card that appears, goes or grows asks its box for room again.
    cards->installEventFilter(this);
    areaAndCards->addWidget(m_cardsBox);

    // Pending attachments.
    auto* strip = new QScrollArea(body);
    strip->setObjectName(QStringLiteral("attachmentStrip"));
    strip->setFrameShape(QFrame::NoFrame);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setWidgetResizable(true);
    // The 72 of a PendingTile and 4 more.
    strip->setFixedHeight(64 + 8 + 4);
    auto* stripBody = new QWidget;
    stripBody->setAutoFillBackground(false);
    m_stripRow = new QHBoxLayout(stripBody);
    m_stripRow->setContentsMargins(0, 0, 0, 0);
    m_stripRow->setSpacing(AppSpace::sm);
    // This stretch stays the last item for good: refreshStrip() inserts the tiles before it and
    // clears the row down to this one item.
    m_stripRow->addStretch(1);
    strip->setWidget(stripBody);
    strip->viewport()->setAutoFillBackground(false);
    m_strip = strip;
    m_strip->hide();
    column->addWidget(m_strip);

    // Composer row.
    auto* frame = new ComposerFrame(body);
    m_frame = frame;
    keepClearOfToasts(frame);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(AppSpace::xs, AppSpace::xs, AppSpace::xs, AppSpace::xs);
    row->setSpacing(AppSpace::xxs);
    m_attach = new RoundButton({ .icon = KevaGlyph::attach,
                                   .onTap =
                                       [this] {
                                           if (m_args.hooks.attach)
                                               m_args.hooks.attach();
                                       } },
        frame);
    m_attach->setObjectName(QStringLiteral("attach"));
    m_field = new ComposerField(frame);
    m_field->setFont(appFont(15));
    m_field->installEventFilter(this);
    m_field->setExtraMenu([this](QMenu* menu) {
        // Looked up each time the menu opens. While dictation listens or its words are being
        // recognised, the menu gets no photo entry.
        if (!m_model || m_model->listening() || m_model->recognizing())
            return;
        menu->addSeparator();
        QAction* paste = menu->addAction(t()->chatPastePhoto());
        connect(paste, &QAction::triggered, this, [this] {
            if (m_args.hooks.pastePhoto)
                m_args.hooks.pastePhoto(false);
        });
    });
    auto* mic = new RoundButton({ .icon = KevaGlyph::mic,
                                    .onTap =
                                        [this] {
                                            if (m_args.hooks.toggleVoice)
                                                m_args.hooks.toggleVoice();
                                        } },
        frame);
    mic->setObjectName(QStringLiteral("mic"));
    // The long press leads to the settings only while dictation is idle. During listening the
    // button means stop, and a slow press must not open something else.
    mic->setLongPress([this] {
        if (m_model && !m_model->listening() && !m_model->recognizing() && m_args.hooks.openSettings)
            m_args.hooks.openSettings();
    });
    m_mic = mic;
    // The layout is there only to keep the spinner in the middle of the button, where it stands in
    // for the icon during recognition.
    auto* micLayout = new QHBoxLayout(mic);
    micLayout->setContentsMargins(0, 0, 0, 0);
    m_micSpinner = new Spinner({ .size = 18, .color = &AppTokens::muted }, mic);
    micLayout->addWidget(m_micSpinner, 0, Qt::AlignCenter);
    m_micSpinner->hide();
    m_send = new RoundButton(
        { .icon = KevaGlyph::send, .onTap = [this] { sendNow(); }, .filled = true, .size = 40, .iconSize = 20 }, frame);
    m_send->setObjectName(QStringLiteral("send"));
    row->addWidget(m_attach, 0, Qt::AlignBottom);
    row->addWidget(m_field, 1, Qt::AlignVCenter);
    row->addWidget(m_mic, 0, Qt::AlignBottom);
    row->addWidget(m_send, 0, Qt::AlignBottom);
    connect(m_field, &ComposerField::focusChanged, frame, &ComposerFrame::setFocused);
    // Typed text goes to the model only when it differs from what the model holds. Together with
    // the check in composerTextChanged this ends the circle between the two: model sets field,
    // field reports, texts are equal, nothing more is sent.
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_field->toPlainText();
        if (m_model && text != m_model->composerText())
            m_model->setComposerText(text);
        // Needed even when the model already has the text, because the send button looks at the
        // field itself.
        refreshSend();
    });
    column->addWidget(frame);

    // Dictation line and model line.
    m_dictation = new StyledText(QString(), textStyle(12.5, QFont::Normal, 16), body);
    m_dictation->setObjectName(QStringLiteral("dictationLine"));
    m_dictation->hide();
    column->addWidget(m_dictation);
    m_modelLine = new StyledText(QString(), textStyle(12, QFont::Normal, 16), body);
    m_modelLine->setObjectName(QStringLiteral("modelLine"));
    m_modelLine->setColor(&AppTokens::muted);
    m_modelLine->setMaxLines(1);
    m_modelLine->setWrap(false);
    m_modelLine->setAlignment(Qt::AlignHCenter);
    auto* modelPress = new KevaPress({ .child = m_modelLine,
                                         .onTap =
                                             [this] {
                                                 if (m_args.hooks.openModelSheet)
                                                     m_args.hooks.openModelSheet();
                                             },
                                         .scale = 1.0 },
        body);
    modelPress->setObjectName(QStringLiteral("modelLineButton"));
    column->addWidget(modelPress);
}

void ChatConversationView::setDocked(bool docked, std::function<void()> onHide)
{
    m_args.docked = docked;
    // Outside the dock the callback is dropped even if one was passed. The hide button shows only
    // while there is a callback, so it goes with it.
    m_args.onHide = docked ? std::move(onHide) : std::function<void()>();
    refreshHeader();
}

void ChatConversationView::setHooks(ChatViewHooks hooks)
{
    m_args.hooks = std::move(hooks);
    rebuild();
}

void ChatConversationView::focusComposer()
{
    m_field->setFocus(Qt::OtherFocusReason);
}

ChatConversationView::RowKind ChatConversationView::rowKind(int index) const
{
    // An index outside the rows counts as an entry here, while rowEntry() answers null for it. Use
    // rowEntry() to find out whether there is an entry.
    return m_rows.value(index, RowPlan { RowKind::entry }).kind;
}

const ChatEntry* ChatConversationView::rowEntry(int index) const
{
    const RowPlan row = m_rows.value(index, RowPlan { RowKind::top });
    if (row.kind != RowKind::entry || row.entry < 0 || row.entry >= m_entries.size())
        return nullptr;
    // Points into m_entries, which refreshArea() replaces, so the pointer must not be kept past
    // the next rebuild.
    return &m_entries[row.entry];
}

// Runs on each change the model reports, so the steps under it avoid needless work: rows with the
// same signature keep their widgets, and the strip is left alone while its attachments are the
// same. The check of the model here also covers refreshArea(), refreshRows() and refreshStrip(),
// which use it without one of their own.
void ChatConversationView::rebuild()
{
    if (!m_model)
        return;
    if (const QString language = textLanguage(); language != m_language) {
        m_language = language;
        // The salt is mixed into the signature of every row. A new value makes them all differ
        // from the widgets the list holds, so the rows are built again with the new language's
        // texts.
        ++m_textSalt;
    }
    refreshHeader();
    refreshArea();
    refreshStrip();
    refreshComposer();
    // Another chat's cards start at their top, never at the place scrolled to in the last one.
    if (m_model->chat() != m_cardsChat) {
        m_cardsChat = m_model->chat();
        m_cardsBox->verticalScrollBar()->setValue(0);
    }
}

// Also connected directly to the voice and offline signals, outside rebuild(), hence its own check
// of the model.
void ChatConversationView::refreshHeader()
{
    if (!m_model)
        return;
    const auto texts = t();
    const bool docked = m_args.docked;
    m_brand->setVisible(docked);
    QString title;
    // A chat other than the main one shows its title, or the text for a new chat while it has
    // none. The main chat shows the persona's name when docked and the general chat label
    // otherwise.
    if (m_model->chat() != QLatin1String("main"))
        title = m_model->chatTitle().isEmpty() ? texts->chatNewChat() : m_model->chatTitle();
    else
        title = docked ? Persona::instance().nameIn(QStringLiteral("nom")) : texts->actionChat();
    m_title->setText(title);
    QString subtitle;
    // An awaited reply wins over being offline. With neither, the line is hidden and takes no
    // height.
    if (m_model->sending() || m_model->replyPending())
        subtitle = texts->chatThinking();
    else if (Api::instance().offline())
        subtitle = texts->chatOffline();
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());

    ChatVoice& voice = ChatVoice::instance();
    auto* readAloud = static_cast<RoundButton*>(m_voice);
    // Speaking is tested first, so while a text is read aloud the button shows stop. Otherwise the
    // icon tells whether reading aloud is switched on.
    const KevaGlyph glyph = voice.speaking() ? KevaGlyph::stop : voice.enabled() ? KevaGlyph::sound : KevaGlyph::mute;
    readAloud->setIcon(glyph, voice.enabled() ? ColorRef(&AppTokens::ink) : ColorRef(&AppTokens::muted));
    const QString tip = voice.enabled() ? texts->chatVoiceOff() : texts->chatVoiceOn();
    m_voice->setToolTip(tip);
    m_voice->setAccessibleName(tip);
    m_voice->setVisible(!docked);
    m_chats->setToolTip(texts->chatChats());
    m_chats->setAccessibleName(texts->chatChats());
    m_chats->setVisible(!docked);
    m_hide->setToolTip(texts->workspaceHideChat());
    m_hide->setAccessibleName(texts->workspaceHideChat());
    m_hide->setVisible(bool(m_args.onHide));
}

// Shows one of three things: the loading view, the error box or the list. The entries are copied
// from the model first, because both the choice and the rows rest on them. Must be called with a
// live model.
void ChatConversationView::refreshArea()
{
    const bool loading = m_model->loading();
    const std::exception_ptr error = m_model->loadError();
    m_entries = m_model->_grouped();
    // An error takes over the area only when there is nothing else to show. With entries present
    // the list stays, whatever the last load returned.
    const bool failed = !loading && error && m_entries.isEmpty();
    m_loadingView->setVisible(loading);
    // Exception pointers are equal only when they refer to the same exception object, so a new
    // failure gets a new box, and repeated refreshes for the same failure keep the one on screen.
    if (failed && m_errorBox && m_errorShown != error) {
        m_errorBox->hide();
        m_errorBox->deleteLater();
        m_errorBox = nullptr;
    }
    m_errorShown = failed ? error : nullptr;
    if (failed) {
        if (!m_errorBox) {
            m_errorBox = new ErrorBox(
                error,
                [this] {
                    if (m_model)
                        detach(m_model->load(), "chat reload");
                },
                m_area);
            m_errorBox->setObjectName(QStringLiteral("loadError"));
            m_errorBox->show();
        }
    } else if (m_errorBox) {
        // Hidden at once but deleted later: the refresh may have been started by the box's own
        // retry tap, and its handler must be able to return first.
        m_errorBox->hide();
        m_errorBox->deleteLater();
        m_errorBox = nullptr;
    }
    const bool showList = !loading && !failed;
    m_list->setVisible(showList);
    refreshRows();
    const bool away = showList && m_model->away();
    m_toLatest->setVisible(away);
    m_toLatest->setToolTip(t()->chatToBottom());
    m_toLatest->setAccessibleName(t()->chatToBottom());
    const int unread = m_model->unread();
    // Set even when the badge stays hidden, and before placeFloating(), which takes the badge's
    // width from this text.
    m_badge->setText(QString::number(unread));
    m_badge->setVisible(away && unread > 0);
    placeFloating();
}

// Turns the entries into the list's rows. The model keeps entries oldest first and the list wants
// the newest first, so they are walked backwards. With entries A, B, C, a reply awaited and older
// pages to fetch, the rows are: typing, C (entry 2), B (1), A (0), top.
void ChatConversationView::refreshRows()
{
    const bool typing = m_model->sending() || m_model->replyPending();
    // The top row is there for one of two reasons: an older page can be fetched, or some messages
    // are hidden and not being shown.
    const bool top = m_model->older().has_value() || (m_model->hasHidden() && !m_model->showAll());
    const bool retryable = !m_model->sending();
    QList<RowPlan> rows;
    QList<ConversationList::Row> listRows;
    const int n = int(m_entries.size());
    rows.reserve(n + 2);
    listRows.reserve(n + 2);
    if (typing) {
        rows.append({ RowKind::typing });
        listRows.append({ mix(1, m_textSalt), 50 });
    }
    for (int i = n - 1; i >= 0; --i) {
        const ChatEntry& e = m_entries[i];
        rows.append({ RowKind::entry, i });
        if (e.group) {
            // A folded run is known by its key, its count, the text of its last item and the time
            // of its first. When one of these changes, as when a message joins the run, its line
            // is built again. Missing items or times count as 0.
            quint64 h = mix(qHash(e.key), quint64(e.items.size()));
            h = mix(h, e.items.isEmpty() ? 0 : qHash(e.items.last().content));
            h = mix(h, e.items.isEmpty() || !e.items.first().at ? 0 : qHash(*e.items.first().at));
            listRows.append({ mix(mix(h, 0x6707), m_textSalt), 52 });
        } else {
            // Has to be the same condition buildMessage() uses for the retry action. If they
            // differed, a bubble kept by the list could show a retry that no longer applies, or
            // lack one that does.
            const bool canRetry = e.message.queued() && retryable;
            listRows.append({ mix(messageSignature(e.message, canRetry), m_textSalt), estimateHeight(e.message) });
        }
    }
    if (top) {
        // One number for each face of the top row, tested in the order of the branches in
        // buildTopRow(). They start at 2 because the typing row uses 1, so no two of these rows
        // are mixed from the same number.
        const quint64 state = m_model->loadingOlder() ? 2 : m_model->older() ? 3 : 4;
        rows.append({ RowKind::top });
        listRows.append({ mix(state, m_textSalt), 48 });
    }
    // Before setRows(), which lays out at once and calls buildRow() with indexes into the new
    // m_rows.
    m_rows = std::move(rows);
    m_list->setShrinkWrap(n <= kShortChat && !m_model->older());
    m_list->setRows(std::move(listRows));
}

// The list's factory. It is called only for rows the list has no widget for, from inside its
// layout. The widget is returned without a parent and the list takes it over.
QWidget* ChatConversationView::buildRow(int index)
{
    // The list may still lay out after the model has gone; it then gets an empty widget.
    if (!m_model)
        return new QWidget;
    const RowPlan row = m_rows.value(index);
    switch (row.kind) {
    case RowKind::typing:
        return new Typing;
    case RowKind::top:
        return buildTopRow();
    case RowKind::entry:
        break;
    }
    const ChatEntry& e = m_entries[row.entry];
    if (e.group) {
        // Copied out of the entry: the widget can outlive this copy of m_entries, so its callback
        // must not hold a reference into it.
        const QString key = e.key;
        return new FoldedRun({ e.items, [model = QPointer<ChatViewModel>(m_model), key] {
                                  // Later: the run's own tap must not rebuild the list under it.
                                  QTimer::singleShot(0, model, [model, key] {
                                      // Tested again because the model may go between the tap and
                                      // the next turn of the event loop.
                                      if (model)
                                          model->setExpanded(key, true);
                                  });
                              } });
    }
    return buildMessage(e.message);
}

// Shows a spinner while an older page loads, else the link that fetches one, else the button for
// the hidden messages. The row is not updated in place: each of the three has its own signature,
// so a change of state makes the list ask for a new one.
QWidget* ChatConversationView::buildTopRow()
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("topRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, AppSpace::xs, 0, AppSpace::xs);
    layout->setSpacing(AppSpace::xs);
    layout->addStretch(1);
    const auto texts = t();
    if (m_model->loadingOlder()) {
        auto* spinner = new Spinner({ .size = 20 }, row);
        spinner->setObjectName(QStringLiteral("olderSpinner"));
        layout->addWidget(spinner);
    } else if (m_model->older()) {
        auto* earlier = new TextLink({ .label = texts->chatEarlier(),
                                         .onTap =
                                             [this] {
                                                 if (m_model)
                                                     detach(m_model->_loadOlder(), "older chat page");
                                             } },
            row);
        earlier->setObjectName(QStringLiteral("earlier"));
        layout->addWidget(earlier);
    } else {
        auto* box = new QWidget;
        auto* inner = new QHBoxLayout(box);
        inner->setContentsMargins(AppSpace::sm, 0, AppSpace::xs, 0);
        inner->setSpacing(AppSpace::xs);
        inner->addWidget(new IconView(kUnfold, 18, &AppTokens::ink, box));
        auto* label = new StyledText(texts->chatHiddenShow(), textStyle(14, QFont::DemiBold, 18), box);
        label->setWrap(false);
        inner->addWidget(label);
        auto* show = new KevaPress({ .child = box,
                                       .onTap =
                                           [this] {
                                               // Setting it reads the first page again.
                                               if (m_model)
                                                   m_model->setShowAll(true);
                                           },
                                       .scale = 0.98 },
            row);
        show->setObjectName(QStringLiteral("showHidden"));
        show->setAccessibleName(texts->chatHiddenShow());
        show->setMinimumHeight(40);
        layout->addWidget(show);
    }
    layout->addStretch(1);
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return row;
}

// Gives the bubble only the actions that apply, since an empty callback is how it knows not to
// offer one. The callbacks hold the message by value, because the list may keep the bubble after
// m_entries has been replaced.
QWidget* ChatConversationView::buildMessage(const ChatMessage& message)
{
    ChatBubble::Args args { .message = message };
    const ChatViewHooks& hooks = m_args.hooks;
    if (!message.error() && hooks.messageMenu)
        args.onMenu = [menu = hooks.messageMenu, message] { menu(message); };
    // Needs a position: a message without one gives no point to hide from.
    if (message.pos && hooks.hideAbove)
        args.onHideAbove = [hide = hooks.hideAbove, message] { hide(message); };
    // Not while a send is running; the signature in refreshRows() follows the same rule, so the
    // bubble is built again when that changes.
    if (message.queued() && !m_model->sending())
        args.onRetry = [model = QPointer<ChatViewModel>(m_model)] {
            if (model)
                model->_retryOutbox();
        };
    if (hooks.openImage)
        args.onOpenImage = hooks.openImage;
    auto* bubble = new ChatBubble(std::move(args));
    if (message.planChange && hooks.planReceipt)
        if (QWidget* receipt = hooks.planReceipt(message))
            return stack(bubble, receipt);
    return bubble;
}

// Places the area's children by hand. Runs after a resize and at the end of refreshArea(), since a
// new unread count can change the badge's width and an error box may just have been made.
void ChatConversationView::placeFloating()
{
    const QRect r = m_area->rect();
    m_loadingView->setGeometry(r);
    m_list->setGeometry(r);
    if (m_errorBox) {
        // At most 520 wide and centred: an area 700 wide gives x = (700 - 520) / 2 = 90. In a
        // lower area the height is cut to what there is.
        const int w = qMin(r.width(), 520);
        const int h = qMin(r.height(), m_errorBox->sizeHint().height());
        m_errorBox->setGeometry((r.width() - w) / 2, AppSpace::lg, w, h);
    }
    const QSize b = m_toLatest->size();
    m_toLatest->move(r.width() - b.width() - AppSpace::md, r.height() - b.height() - AppSpace::md);
    // At least 18 wide, so a single digit sits in a circle; longer numbers stretch it. With a text
    // 14 wide the badge is 24, and for a button at x = 600 it starts at 600 + 40 - 24 + 4 = 620,
    // which is 4 past the button's right edge.
    const QSize badge(qMax(18, m_badge->sizeHint().width() + 10), 18);
    m_badge->setGeometry(
        m_toLatest->x() + b.width() - badge.width() + 4, m_toLatest->y() - 6, badge.width(), badge.height());
    // The button goes above the list first and the badge above the button second; the other way
    // round the disc would cover the number.
    m_toLatest->raise();
    m_badge->raise();
}

void ChatConversationView::refreshStrip()
{
    const QList<Attachment> atts = m_model->attachments();
    m_strip->setVisible(!atts.isEmpty());
    // Most changes of the model do not touch the attachments. Keeping the tiles spares looking up
    // and decoding their pictures again and leaves the strip scrolled where it was.
    if (m_stripBuilt && atts == m_stripShown)
        return;
    m_stripBuilt = true;
    m_stripShown = atts;
    while (m_stripRow->count() > 1) {
        // takeAt() hands over the layout item but leaves the widget a child of the strip. So the
        // item is deleted here, and the tile is hidden at once and deleted later.
        QLayoutItem* item = m_stripRow->takeAt(0);
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    int at = 0;
    for (const Attachment& att : atts) {
        std::function<void()> onTap;
        // Only pictures can be edited. A tile of another kind gets an empty action and does not
        // react to a tap.
        if (att.kind == QLatin1String("image"))
            onTap = [this, att] {
                if (m_args.hooks.editAttachment)
                    m_args.hooks.editAttachment(att);
            };
        auto onRemove = [model = QPointer<ChatViewModel>(m_model), att] {
            // Later: the badge that was tapped goes with the strip's rebuild.
            QTimer::singleShot(0, model, [model, att] {
                if (!model)
                    return;
                // Read at the moment of removal, not when the tile was built, so attachments added
                // since then are kept. removeOne() takes out the first equal one, so of two equal
                // attachments one stays.
                QList<Attachment> left = model->attachments();
                left.removeOne(att);
                model->setAttachments(left);
            });
        };
        m_stripRow->insertWidget(at++, new PendingTile(att, onTap, onRemove, m_strip));
    }
}

// Sets the composer's enabled states, texts and icons from the model. Recognising is tested before
// listening in the hint, the mic's icon, its tip and the dictation line, so it wins should both be
// reported.
void ChatConversationView::refreshComposer()
{
    if (!m_model)
        return;
    const auto texts = t();
    const bool listening = m_model->listening();
    const bool recognizing = m_model->recognizing();
    m_attach->setEnabled(!listening && !recognizing && !m_model->attaching());
    m_attach->setToolTip(texts->chatAttach());
    m_attach->setAccessibleName(texts->chatAttach());

    QString hint;
    if (recognizing)
        hint = texts->chatRecognizing();
    else if (listening)
        hint = m_model->voiceOnDevice() ? texts->chatListeningPhrases() : texts->chatListening();
    else
        hint = Api::instance().offline() ? texts->chatHintOffline() : texts->chatHint();
    m_field->setHint(hint);

    auto* mic = static_cast<RoundButton*>(m_mic);
    m_micSpinner->setVisible(recognizing);
    if (recognizing)
        mic->setIcon({}, {});
    else if (listening)
        mic->setIcon(KevaGlyph::stop, Hue::rose);
    else
        mic->setIcon(KevaGlyph::mic, &AppTokens::muted);
    const QString micTip = recognizing ? texts->chatRecognizing()
        : listening                    ? texts->dictationStop()
                                       : texts->webDictate();
    mic->setToolTip(micTip);
    mic->setAccessibleName(micTip);
    // Stays enabled while listening, because the same button then stops the recording.
    mic->setEnabled(!recognizing && !m_model->voiceStarting());

    m_send->setToolTip(texts->chatSend());
    m_send->setAccessibleName(texts->chatSend());
    refreshSend();

    const bool dictating = listening || recognizing;
    m_dictation->setVisible(dictating);
    if (dictating) {
        const QString line = recognizing ? texts->chatRecognizing() : texts->dictationRecording();
        m_dictation->setText(line);
        m_dictation->setColor(listening ? ColorRef(Hue::rose) : ColorRef(&AppTokens::muted));
        m_dictation->setAccessibleName(line);
        // Announced as it changes, like a live region.
        if (QAccessible::isActive()) {
            QAccessibleEvent event(m_dictation, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&event);
        }
    }
    // Only a missing value gives the default text; an empty string is shown as it is.
    m_modelLine->setText(m_model->modelLine().value_or(texts->chatModelDefault()));
}

// Called on each change of the text as well as from refreshComposer(), since it depends on both
// the field and the model.
void ChatConversationView::refreshSend()
{
    if (!m_model)
        return;
    const ChatViewModel& m = *m_model;
    const bool busy = m.sending() || m.flushing() || m.recognizing() || m.queueing() || m.attaching();
    // Text of spaces or line breaks alone does not count. Listening does, so the button can be
    // pressed during dictation while the field is still empty.
    const bool hasContent = !m_field->toPlainText().trimmed().isEmpty() || !m.attachments().isEmpty() || m.listening();
    m_send->setEnabled(!busy && hasContent);
}

// Makes no check for a running send: refreshSend() disables the button, and composerKey() tests
// before it calls.
void ChatConversationView::sendNow()
{
    if (m_model)
        detach(m_model->send(), "chat send");
}

// Decides about a key before the field sees it. True swallows the key; false lets the field handle
// it as usual.
bool ChatConversationView::composerKey(QKeyEvent* e)
{
    if (!m_model)
        return false;
    // Ctrl+V also looks for a picture; the field still pastes any text.
    if (e->matches(QKeySequence::Paste)) {
        if (m_args.hooks.pastePhoto)
            m_args.hooks.pastePhoto(true);
        return false;
    }
    if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter)
        return false;
    // Left to the field, which breaks the line. This is the way to write several lines.
    if (e->modifiers() & Qt::ShiftModifier)
        return false;
    // An input method is composing: Enter confirms the composition, nothing is sent.
    if (const QTextLayout* layout = m_field->textCursor().block().layout();
        layout && !layout->preeditAreaText().isEmpty()) {
        // The commit carries an empty composition, so the field replaces the unfinished text with
        // the same text as final. Tested before sending, otherwise Enter would send the message
        // without the word being composed.
        QInputMethodEvent commit;
        commit.setCommitString(layout->preeditAreaText());
        QCoreApplication::sendEvent(m_field, &commit);
        return true;
    }
    const ChatViewModel& m = *m_model;
    // During one of these the Enter is swallowed without effect and the text stays in the field.
    if (!m.sending() && !m.flushing() && !m.recognizing() && !m.queueing())
        sendNow();
    // A plain Enter never inserts a line break.
    return true;
}

// Gives the cards the height they ask for, up to the room left. It runs when the cards ask for
// layout and when the area is resized.
void ChatConversationView::fitCards()
{
    QWidget* cards = m_cardsBox->widget();
    bool any = false;
    // isHidden() asks whether the card itself was hidden. isVisible() would also be false while
    // the view is not on screen yet, and the box would then stay closed.
    for (int i = 0; i < m_cards->count() && !any; ++i)
        any = m_cards->itemAt(i)->widget() && !m_cards->itemAt(i)->widget()->isHidden();
    // The area and the box share what the header and the composer leave; the area keeps half the view.
    const int room = m_area->height() + m_cardsBox->height() - (height() + 1) / 2;
    const int width = m_area->width();
    // Cards that wrap have no single height, so they are asked for the one at the present width.
    const int natural = cards->hasHeightForWidth() ? cards->heightForWidth(width) : cards->sizeHint().height();
    const int h = any ? qBound(0, natural, room) : 0;
    // Setting the height resizes the area, which calls this again. The second call finds the same
    // height and stops here.
    if (m_cardsBox->height() != h || m_cardsBox->maximumHeight() != h)
        m_cardsBox->setFixedHeight(h);
}

bool ChatConversationView::eventFilter(QObject* watched, QEvent* e)
{
    // Not swallowed: the event goes on to the cards, whose own layout still has to act on it.
    if (watched == m_cardsBox->widget() && e->type() == QEvent::LayoutRequest)
        fitCards();
    if (watched == m_field && e->type() == QEvent::KeyPress)
        return composerKey(static_cast<QKeyEvent*>(e));
    return QWidget::eventFilter(watched, e);
}

void ChatConversationView::changeEvent(QEvent* e)
{
    // rebuild() compares the language itself and changes the salt, so the rows are made again too
    // and not only the fixed texts.
    if (e->type() == QEvent::LanguageChange)
        rebuild();
    QWidget::changeEvent(e);
}
