/*
 * Shows the drafts as a row of cards to page through and sends the user's choice on one back to
 * the server. DraftCards holds the list and the busy mark and makes the requests; redraw() hands
 * both to DraftStack, which builds its cards anew. Taps go the other way, from a card or sheet
 * through onAct and onEdit to DraftCards::act() and edit(), whose replies carry the new list.
 * Sheets and requests can outlive the widgets that started them, so callbacks and coroutines hold
 * a QPointer and test it before touching the widget again. MainChatDrafts keeps the cards only
 * while the main chat is shown.
 */
#include "features/chat/draft_cards.h"

#include "api.h"
#include "base/api_error.h"
#include "base/async.h"
#include "base/json.h"
#include "features/chat/chat_state.h"
#include "features/chat/view/bubbles.h"
#include "features/chat/view/view_controls.h"
#include "l10n/l10n.h"
#include "prefs.h"
#include "push.h"
#include "ui/desktop_settings.h"
#include "ui/icons.h"
#include "ui/overlays.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"
#include "ui/tokens.h"

#include <QtCore/QJsonArray>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextLayout>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>

#include <array>
#include <cmath>

Q_LOGGING_CATEGORY(lcDrafts, "dorvo.chat.drafts")

namespace {

const QString kPath = QStringLiteral("/api/drafts");
constexpr MaterialIcon kOpenInFull { 0xe5d0 }; // fullscreen
constexpr int kCardGap = 8;
// Pixels the pointer must move sideways before a press turns into a drag: 7 is still a tap, 8
// moves the cards.
constexpr int kDragSlop = 8;

QString label(const QJsonObject& draft)
{
    return str(draft.value(QLatin1String("label")));
}

// A missing or null "file" means none; every other value counts as a file, even an empty string.
bool hasFile(const QJsonObject& draft)
{
    const QJsonValue file = draft.value(QLatin1String("file"));
    return !file.isUndefined() && !file.isNull();
}

// The button comes back without a parent; the layout or FittedPair it is put into takes it over.
QPushButton* button(const QString& text, bool filled, const QString& name)
{
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    if (!filled)
        b->setProperty("variant", QStringLiteral("text"));
    b->setCursor(Qt::PointingHandCursor);
    b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return b;
}

// Cancel and send at the end of a card's button row. In a card too narrow for both they scale down
// together, padding and words alike, instead of the row cutting their words off.
class FittedPair : public QWidget {
public:
    // Takes over both buttons. They are in no layout: place() sets their geometry by hand on each
    // resize.
    FittedPair(QPushButton* first, QPushButton* second)
        : m_buttons { first, second }
    {
        setObjectName(QStringLiteral("draftFittedPair"));
        for (QPushButton* b : m_buttons)
            b->setParent(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // Built on the natural sizes, never the scaled ones, so the hint stays the same however narrow
    // the pair has become.
    QSize sizeHint() const override
    {
        measure();
        return { m_natural[0].width() + kGap + m_natural[1].width(),
            qMax(m_natural[0].height(), m_natural[1].height()) };
    }
    // The row may give the pair less than it wants; the pair then scales down.
    QSize minimumSizeHint() const override { return { 0, sizeHint().height() }; }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        place();
    }

private:
    static constexpr int kGap = 4;
    static constexpr int kPadding = 20;
    static constexpr int kFontPx = 14;
    static constexpr int kMinFontPx = 9;

    // The buttons' sizes in the theme's own style, before any scaling of this pair.
    void measure() const
    {
        // Measured once and kept. The first call has to come before apply() sets a scaled sheet,
        // or the shrunken size would pass for the natural one; place() ensures that by asking for
        // sizeHint() first.
        if (!m_natural[0].isEmpty())
            return;
        for (int i = 0; i < 2; ++i) {
            m_buttons[i]->ensurePolished();
            m_natural[i] = m_buttons[i]->sizeHint();
        }
    }

    // Lays the pair out against the right edge. With enough room the buttons get their natural
    // widths and no sheet of their own; otherwise both are scaled and measured again until they
    // fit.
    void place()
    {
        const QSize wanted = sizeHint();
        std::array<int, 2> widths { m_natural[0].width(), m_natural[1].width() };
        if (width() >= wanted.width()) {
            apply(QString());
        } else {
            // Words and padding shrink by the same share; rounding may leave the words a pixel too
            // wide, so the font steps down until both fit.
            const qreal share = qreal(width()) / qMax(1, wanted.width());
            // With natural widths of 100 and 96 the pair wants 200 pixels; given 150, the share is
            // 0.75, so the font starts at int(10.5) = 10 and the padding at 15. If that is still
            // too wide, the next try is font 9 with padding 13.
            int font = qMax(kMinFontPx, int(kFontPx * share));
            int padding = qRound(kPadding * share);
            for (;;) {
                apply(QStringLiteral("min-width: 0px; padding: 0px %1px; font-size: %2px;").arg(padding).arg(font));
                widths = { m_buttons[0]->sizeHint().width(), m_buttons[1]->sizeHint().width() };
                // The smallest font ends the loop even when the words still do not fit, so it
                // cannot run on in a very narrow card.
                if (widths[0] + kGap + widths[1] <= width() || font <= kMinFontPx)
                    break;
                --font;
                padding = qMax(4, padding - 2);
            }
        }
        // Placed from right to left: the second button ends at the right edge, the first ends kGap
        // before it, and spare width stays on the left.
        int x = width();
        for (int i = 1; i >= 0; --i) {
            x -= widths[i];
            m_buttons[i]->setGeometry(x, (height() - m_natural[i].height()) / 2, widths[i], m_natural[i].height());
            x -= kGap;
        }
    }

    void apply(const QString& sheet)
    {
        // Setting a style sheet makes Qt style the button again, so an unchanged one is not set a
        // second time during a resize.
        for (QPushButton* b : m_buttons)
            if (b->styleSheet() != sheet)
                b->setStyleSheet(sheet);
    }

    std::array<QPushButton*, 2> m_buttons;
    mutable std::array<QSize, 2> m_natural;
};

StyledText* mutedText(const QString& text, qreal px, QWidget* parent)
{
    auto* line = new StyledText(text, textStyle(px, QFont::Normal, px + 5), parent);
    line->setColor(&AppTokens::muted);
    return line;
}

// The text a failed action shows: the server's error code for the editor, else the message.
QString failureText(const std::exception_ptr& failure, bool preferCode)
{
    // Rethrowing is how the type inside an exception_ptr is found. Only an ApiError is answered
    // here; a null pointer or another exception falls through to the chat's general error text.
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ApiError& error) {
        return preferCode && !error.error.isEmpty() ? error.error : error.message;
    } catch (...) {
    }
    return ChatScreenState::errorText(failure);
}

// As a free function this coroutine keeps its arguments in its own frame. The captures of a
// coroutine lambda would live only as long as the lambda object, which may be gone when the
// request returns.
QCoro::Task<std::optional<QString>> editThrough(
    QPointer<DraftCards> cards, QJsonObject draft, QString text, bool dropFile)
{
    if (!cards)
        co_return std::nullopt;
    co_return co_await cards->edit(std::move(draft), std::move(text), dropFile);
}

} // namespace

// ---- DraftStack -------------------------------------------------------------------------------

DraftStack::DraftStack(Args args, QWidget* parent)
    : QWidget(parent)
    , m_anim(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("draftStack"));
    m_anim->setEasingCurve(QEasingCurve::OutCubic);
    // The animation drives only m_shift, the distance of the strip from its resting place;
    // placeCards() turns it into positions.
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_shift = v.toReal();
        placeCards();
    });
    connect(&DesktopSettings::instance(), &DesktopSettings::changed, this, [this] { updateGeometry(); });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setArgs(std::move(args));
}

void DraftStack::setArgs(Args args)
{
    m_args = std::move(args);
    rebuild();
}

QString DraftStack::size(const QJsonValue& bytes)
{
    // A missing, non-numeric or negative size counts as 0 and reads "0 KB". Kilobytes round up, so
    // 1 byte is "1 KB" and 1536 bytes are "2 KB"; from 1048576 on it is megabytes with one
    // decimal, 1572864 being "1.5 MB".
    const double n = bytes.isDouble() && bytes.toDouble() > 0 ? bytes.toDouble() : 0;
    if (n >= 1048576)
        return QString::number(n / 1048576, 'f', 1) + QStringLiteral(" MB");
    return QString::number(qint64(std::ceil(n / 1024))) + QStringLiteral(" KB");
}

int DraftStack::boxHeight()
{
    const qreal scale = DesktopSettings::instance().textScale();
    // The box grows with the text scale but never below its base: scale 1.0 or less gives 168,
    // 1.25 gives d = 4 and 180, and 2.0 or more stops at d = 16 and 216.
    const qreal d = std::clamp(16 * scale - 16, 0.0, 16.0);
    return int(std::lround(168 + 3 * d));
}

QSize DraftStack::sizeHint() const
{
    return { 320, m_args.drafts.isEmpty() ? 0 : boxHeight() };
}

QSize DraftStack::minimumSizeHint() const
{
    return sizeHint();
}

void DraftStack::rebuild()
{
    // A tap on a card's button can lead here through onAct and redraw() while that button is still
    // handling its click, so the cards are hidden now and deleted later from the event loop.
    for (QWidget* card : std::as_const(m_cards)) {
        if (card) {
            card->hide();
            card->deleteLater();
        }
    }
    // One slot a draft; only the cards near the page shown are built (`placeCards`), so a stack of
    // thousands costs a handful of cards.
    const int n = int(m_args.drafts.size());
    m_cards = QList<QWidget*>(n, nullptr);
    // The page survives a new list where it can: on page 2 of three drafts, sending one leaves two
    // and the page becomes 1. An empty list gives page 0.
    m_page = std::clamp(m_page, 0, qMax(0, n - 1));
    m_shift = 0;
    // A single card has nothing to turn to, so the stack takes keyboard focus only from two drafts
    // on.
    setFocusPolicy(n > 1 ? Qt::StrongFocus : Qt::NoFocus);
    setVisible(n > 0);
    setFixedHeight(n > 0 ? boxHeight() : 0);
    updateGeometry();
    placeCards();
}

void DraftStack::changeEvent(QEvent* e)
{
    // The cards' own words are in the persona's language; a new language builds them again on the same page.
    if (e->type() == QEvent::LanguageChange)
        rebuild();
    QWidget::changeEvent(e);
}

// The distance between the left edges of two neighbouring cards. A card itself is kCardGap
// narrower, which leaves the space between them.
int DraftStack::pageStep() const
{
    return int(std::lround(width() * kPageWidth));
}

QRect DraftStack::cardRect(int index) const
{
    // A lone draft fills the whole stack, with no room kept for a neighbour to peek in.
    if (m_cards.size() == 1)
        return rect();
    const int step = pageStep();
    // With a step of 300, page 1 shown and no shift, card 0 lies at -300, card 1 at 0 and card 2
    // at 300, each 292 wide. A shift of -50 moves all three 50 pixels left.
    const int x = int(std::lround((index - m_page) * step + m_shift));
    return QRect(x, 0, step - kCardGap, height());
}

// Runs for each animation value, drag move and resize. It keeps cards only for the slots around
// the page, builds missing ones, and drops those that have moved out of range.
void DraftStack::placeCards()
{
    const int n = int(m_cards.size());
    // The page, its neighbours that peek in or slide in with a drag, and one more each side.
    const int from = std::max(0, m_page - kBuiltAround);
    const int to = std::min(n - 1, m_page + kBuiltAround);
    for (int i = 0; i < n; ++i) {
        // A reference to the slot itself, so that clearing or filling `card` below changes
        // m_cards.
        QWidget*& card = m_cards[i];
        if (i < from || i > to) {
            if (card) {
                card->hide();
                card->deleteLater();
                card = nullptr;
            }
            continue;
        }
        if (!card) {
            card = _card(m_args.drafts.at(i), i, n);
            card->setParent(this);
            // The filter goes onto the children that exist at this moment, so the card has to be
            // complete before this call.
            watch(card);
            // A widget given a parent that is already visible stays hidden until it is shown
            // explicitly.
            card->show();
        }
        card->setGeometry(cardRect(i));
    }
}

// Turns to a page, clamped to the cards there are; asking for one past the end lets the strip
// settle back on the last.
void DraftStack::setPage(int page, bool animate)
{
    page = std::clamp(page, 0, qMax(0, int(m_cards.size()) - 1));
    // Changing the page alone would make the cards jump, so the shift takes up the difference.
    // From page 0 to 1 with a step of 300 it grows by 300: card 1 is still drawn at 300 and then
    // eases to 0 with the shift.
    m_shift += (page - m_page) * pageStep();
    m_page = page;
    m_anim->stop();
    const auto duration = AppMotion::duration(this, std::chrono::milliseconds(250));
    // With no animation wanted, a motion duration of zero, or less than a pixel to go, the cards
    // are put in their final place at once.
    if (!animate || duration.count() == 0 || std::abs(m_shift) < 1) {
        m_shift = 0;
        placeCards();
        return;
    }
    m_anim->setDuration(int(duration.count()));
    m_anim->setStartValue(m_shift);
    m_anim->setEndValue(0.0);
    m_anim->start();
}

void DraftStack::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    placeCards();
}

void DraftStack::wheelEvent(QWheelEvent* e)
{
    if (m_cards.size() < 2) {
        // An ignored wheel event goes on to the parent, so the surrounding view still scrolls with
        // the pointer over the cards.
        e->ignore();
        return;
    }
    // The vertical wheel scrolls what holds the cards; sideways, or with a modifier, it turns them.
    const QPoint delta = e->angleDelta();
    const bool sideways = std::abs(delta.x()) > std::abs(delta.y());
    const bool turning = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (!sideways && !turning) {
        e->ignore();
        return;
    }
    // Fine-grained wheels and touchpads send many small deltas; they add up until they reach 120,
    // one notch of an ordinary wheel. A negative sum turns to the next card, a positive one to the
    // previous, and the count starts again from zero.
    m_wheel += sideways ? delta.x() : delta.y();
    if (std::abs(m_wheel) >= 120) {
        setPage(m_page + (m_wheel < 0 ? 1 : -1));
        m_wheel = 0;
    }
    e->accept();
}

void DraftStack::keyPressEvent(QKeyEvent* e)
{
    // Left and right are used up here even on the first or last card, where setPage() clamps and
    // the page stays.
    if (m_cards.size() > 1 && (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right)) {
        setPage(m_page + (e->key() == Qt::Key_Right ? 1 : -1));
        return;
    }
    QWidget::keyPressEvent(e);
}

// Mouse and key events go first to the child under the pointer or with the focus, so the stack has
// to listen on each of them to notice a drag that starts on a button or a text.
void DraftStack::watch(QWidget* widget)
{
    widget->installEventFilter(this);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->installEventFilter(this);
}

bool DraftStack::eventFilter(QObject* watched, QEvent* e)
{
    if (m_cards.size() < 2)
        return QWidget::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(e);
        // Taken before the focused child sees it; a push button would otherwise use the arrow keys
        // to move the focus.
        if (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) {
            setPage(m_page + (key->key() == Qt::Key_Right ? 1 : -1));
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(e);
        if (mouse->button() == Qt::LeftButton) {
            // Kept in global coordinates because the cards move with the drag: a position relative
            // to the card would change under a resting pointer.
            m_press = mouse->globalPosition();
            m_dragging = false;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(e);
        if (!m_press || !(mouse->buttons() & Qt::LeftButton))
            break;
        const qreal dx = mouse->globalPosition().x() - m_press->x();
        // Only sideways movement counts, and only until the drag has begun. After that the pointer
        // may come back within the slop and the cards still follow it.
        if (!m_dragging && std::abs(dx) < kDragSlop)
            break;
        if (!m_dragging) {
            m_dragging = true;
            m_anim->stop();
            // A drag is no tap: the pressed button lets go without clicking.
            if (auto* pressed = qobject_cast<QAbstractButton*>(watched))
                pressed->setDown(false);
        }
        m_shift = dx;
        placeCards();
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (m_dragging) {
            // More than a fifth of a step turns one page, less springs back. With a step of 300
            // the limit is 60: a shift of -70 goes to the next card, -50 stays. However long the
            // drag, it turns one page at most.
            const int step = qMax(1, pageStep());
            int page = m_page;
            if (m_shift < -step * 0.2)
                page = m_page + 1;
            else if (m_shift > step * 0.2)
                page = m_page - 1;
            m_dragging = false;
            m_press.reset();
            // The strip eases from where the drag left it.
            setPage(page);
            // The release is kept from the widget under the pointer, so the end of a drag does not
            // reach it as the end of a tap.
            return true;
        }
        m_press.reset();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, e);
}

// Builds one card without a parent; placeCards() gives it one. The callbacks hold their own copy
// of the draft, so a later list does not change what they act on.
QWidget* DraftStack::_card(const QJsonObject& draft, int index, int count)
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::xs);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(AppSpace::sm);
    // Labels, texts and file names are the server's: plain text, never markup.
    auto* title = new StyledText(t()->draftCardTitle(label(draft)), textStyle(16, QFont::Medium, 22), content);
    title->setObjectName(QStringLiteral("draftTitle"));
    title->setMaxLines(1);
    titleRow->addWidget(title, 1);
    if (count > 1) {
        // The index counts from 0 and the text from 1: index 1 of 5 reads "2 / 5".
        auto* position = mutedText(QStringLiteral("%1 / %2").arg(index + 1).arg(count), 13, content);
        position->setObjectName(QStringLiteral("draftPosition"));
        position->setWrap(false);
        titleRow->addWidget(position, 0, Qt::AlignVCenter);
    }
    column->addLayout(titleRow);

    const bool file = hasFile(draft);
    auto* text = new StyledText(str(draft.value(QLatin1String("text"))), textStyle(14, QFont::Normal, 20), content);
    text->setObjectName(QStringLiteral("draftText"));
    // The box height is the same for every draft, so a file row takes the place of one line of
    // text.
    text->setMaxLines(file ? 2 : 3);
    column->addWidget(text, 0, Qt::AlignTop);
    column->addStretch(1);
    if (file)
        column->addWidget(_file(draft));
    QPointer<DraftStack> self(this);
    column->addWidget(_buttons(draft, false, [self, draft] {
        if (self)
            detach(self->_showAll(draft), "draft show all");
    }));

    // A tap on the card opens the same sheet as the button for the full view.
    auto* card = new GlassCard({ .child = content,
        .inset = QMargins(AppSpace::md, AppSpace::md, AppSpace::md, AppSpace::sm),
        .onTap = [self, draft] {
            if (self)
                detach(self->_showAll(draft), "draft show all");
        } });
    card->setObjectName(QStringLiteral("draftCard"));
    card->setAccessibleName(title->text());
    return card;
}

QWidget* DraftStack::_file(const QJsonObject& draft)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("draftFile"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(AppSpace::sm);
    line->addWidget(
        new KevaIcon({ .glyph = KevaGlyph::attach, .color = &AppTokens::muted, .size = 18 }, row), 0, Qt::AlignVCenter);
    auto* name = mutedText(str(draft.value(QLatin1String("file"))), 13, row);
    name->setObjectName(QStringLiteral("draftFileName"));
    name->setMaxLines(1);
    line->addWidget(name, 1, Qt::AlignVCenter);
    auto* bytes = mutedText(size(draft.value(QLatin1String("file_size"))), 13, row);
    bytes->setObjectName(QStringLiteral("draftFileSize"));
    bytes->setWrap(false);
    line->addWidget(bytes);
    return row;
}

// The button row of both a card and the full-text sheet. An empty `showAll` leaves out the button
// for the full view, as the sheet already shows it.
QWidget* DraftStack::_buttons(const QJsonObject& draft, bool inSheet, std::function<void()> showAll)
{
    // The busy state is read once, when the row is built. A change reaches the cards because
    // setArgs() builds them again.
    const bool enabled = !m_args.busy.has_value();
    const auto texts = t();
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("draftButtons"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(AppSpace::xs);
    QPointer<DraftStack> self(this);
    // In the sheet each action first closes it, then acts.
    const auto act = [self, inSheet, row](std::function<void(DraftStack*)> what) {
        return [self, inSheet, row, what] {
            if (inSheet)
                if (AppSheet* sheet = AppSheet::of(row))
                    sheet->finish();
            if (self)
                what(self);
        };
    };

    auto* edit = new RoundButton({ .icon = KevaGlyph::edit,
                                     .tooltip = texts->draftEdit(),
                                     .onTap = act([draft](DraftStack* s) { detach(s->_edit(draft), "draft edit"); }),
                                     .size = 36,
                                     .iconSize = 18 },
        row);
    edit->setObjectName(QStringLiteral("draftEdit"));
    edit->setEnabled(enabled);
    line->addWidget(edit);
    if (showAll) {
        auto* all = new RoundButton(
            { .icon = kOpenInFull, .tooltip = texts->draftShowAll(), .onTap = showAll, .size = 36, .iconSize = 20 },
            row);
        all->setObjectName(QStringLiteral("draftShowAll"));
        line->addWidget(all);
    }
    line->addStretch(1);
    auto* drop = button(texts->draftDrop(), false, QStringLiteral("draftDrop"));
    auto* send = button(texts->draftSend(), true, QStringLiteral("draftSend"));
    // The two strings travel unchanged through onAct into the "action" field that
    // DraftCards::act() posts.
    for (auto [b, action] :
        { std::pair { drop, QStringLiteral("drop") }, std::pair { send, QStringLiteral("send") } }) {
        b->setEnabled(enabled);
        const auto tap = act([draft, action](DraftStack* s) {
            if (s->m_args.onAct)
                s->m_args.onAct(draft, action);
        });
        QObject::connect(b, &QPushButton::clicked, row, tap);
    }
    line->addWidget(new FittedPair(drop, send));
    return row;
}

QCoro::Task<void> DraftStack::_showAll(QJsonObject draft)
{
    QPointer<DraftStack> self(this);
    // The builder captures a QPointer and a copy of the draft, so the sheet goes on showing the
    // draft as it was when opened. If the stack is gone, the text is still built, without the file
    // row and the buttons.
    SheetBuilder builder = [self, draft](AppSheet*) -> QWidget* {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("draftSheet"));
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(AppSpace::sheet.left(), 0, AppSpace::sheet.right(), AppSpace::lg);
        column->setSpacing(0);

        auto* title = new StyledText(t()->draftCardTitle(label(draft)), textStyle(16, QFont::DemiBold, 22), content);
        title->setHeading(true);
        column->addWidget(title);
        column->addSpacing(10);
        // The text scrolls in a view that lays out only the lines it shows: a megabyte opens at once.
        QPlainTextEdit* text = wholeTextView(str(draft.value(QLatin1String("text"))), content);
        text->setObjectName(QStringLiteral("draftFullText"));
        text->setFont(appFont(15));
        text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        text->viewport()->setAutoFillBackground(false);
        column->addWidget(text, 1);
        if (hasFile(draft) && self) {
            column->addSpacing(14);
            column->addWidget(self->_file(draft));
        }
        if (self)
            column->addWidget(self->_buttons(draft, true, {}));
        return content;
    };
    const SheetOptions options { .maxHeight = 0.95, .initialHeight = 0.8, .minHeight = 0.4 };
    co_await showAppSheet(this, builder, options);
}

QCoro::Task<void> DraftStack::_edit(QJsonObject draft)
{
    // Copied out of m_args, which setArgs() replaces with each new list, so an open editor keeps a
    // callback it can call.
    const auto onEdit = m_args.onEdit;
    const bool file = hasFile(draft);
    SheetBuilder builder = [draft, onEdit, file](AppSheet*) -> QWidget* {
        return new DraftEditor({ .draft = draft, .hasFile = file, .onEdit = onEdit });
    };
    // At most 90 % of the window, the handle included.
    const int windowHeight = qMax(1, window()->height());
    // The limit is a share of the window, so the handle's pixels become a share too: a handle of
    // 40 in a window of 800 would leave 0.9 - 0.05 = 0.85. The floor of 0.1 keeps a tiny window
    // from giving a zero or negative height.
    const SheetOptions options { .maxHeight = qMax(0.1, 0.9 - qreal(AppSheet::kHandleArea) / windowHeight) };
    co_await showAppSheet(this, builder, options);
}

// ---- DraftEditor ------------------------------------------------------------------------------

DraftEditor::DraftEditor(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("draftEditor"));
    const auto texts = t();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(AppSpace::sheet.left(), 0, AppSpace::sheet.right(), AppSpace::lg);
    column->setSpacing(0);

    auto* title = new StyledText(texts->draftCardTitle(label(m_args.draft)), textStyle(16, QFont::Bold, 22), this);
    title->setHeading(true);
    column->addWidget(title);
    column->addSpacing(10);

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("draft-edit"));
    m_text->setPlainText(str(m_args.draft.value(QLatin1String("text"))));
    m_text->setTabChangesFocus(true);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Sets the field's height from its wrapped lines, so that the sheet scrolls and not the field.
    // A paragraph wrapped to four lines plus an empty one count as five; a block not laid out yet
    // counts as one.
    const auto fit = [this] {
        // At least three lines, then as many as the text has; the sheet scrolls beyond its limit.
        int lines = 0;
        for (QTextBlock b = m_text->document()->begin(); b.isValid(); b = b.next())
            lines += qMax(1, b.layout() ? b.layout()->lineCount() : 1);
        lines = qMax(3, lines);
        const int h = lines * m_text->fontMetrics().lineSpacing() + 2 * int(m_text->document()->documentMargin())
            + 2 * m_text->frameWidth() + 16;
        // A new height can lay the document out again and bring a signal that calls this once
        // more; leaving an equal height alone ends that circle.
        if (m_text->height() != h)
            m_text->setFixedHeight(h);
    };
    // The first signal covers typing, the second a change in the laid-out size, such as lines
    // wrapping differently at another width.
    connect(m_text->document(), &QTextDocument::contentsChanged, this, fit);
    connect(m_text->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, fit);
    column->addWidget(m_text);

    m_error = new StyledText(QString(), textStyle(12.5, QFont::Normal, 17), this);
    m_error->setObjectName(QStringLiteral("draftEditError"));
    m_error->setColor(&AppTokens::danger);
    m_error->setMaxLines(3);
    m_error->hide();
    column->addSpacing(AppSpace::xs);
    column->addWidget(m_error);

    if (m_args.hasFile) {
        column->addSpacing(10);
        m_fileRow = new QWidget(this);
        auto* row = new QHBoxLayout(m_fileRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(AppSpace::sm);
        m_fileLine = new QWidget(m_fileRow);
        m_fileLine->setObjectName(QStringLiteral("draftFileLine"));
        auto* line = new QHBoxLayout(m_fileLine);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(AppSpace::sm);
        line->addWidget(
            new KevaIcon({ .glyph = KevaGlyph::attach, .color = &AppTokens::muted, .size = 18 }), 0, Qt::AlignVCenter);
        auto* name = mutedText(str(m_args.draft.value(QLatin1String("file"))), 13, m_fileLine);
        name->setMaxLines(1);
        line->addWidget(name, 1, Qt::AlignVCenter);
        line->addWidget(mutedText(DraftStack::size(m_args.draft.value(QLatin1String("file_size"))), 13, m_fileLine), 0,
            Qt::AlignVCenter);
        // refresh() reaches this effect through a static_cast to fade the line, so it must stay a
        // QGraphicsOpacityEffect.
        m_fileLine->setGraphicsEffect(new QGraphicsOpacityEffect(m_fileLine));
        row->addWidget(m_fileLine, 1, Qt::AlignVCenter);
        m_fileButton = button(QString(), false, QStringLiteral("draftFileToggle"));
        connect(m_fileButton, &QPushButton::clicked, this, [this] {
            // Only marks the file and can be undone by a second click; the choice goes out with
            // the text when the user saves.
            m_dropFile = !m_dropFile;
            refresh();
        });
        row->addWidget(m_fileButton);
        column->addWidget(m_fileRow);
    }

    column->addSpacing(6);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(AppSpace::xs);
    actions->addStretch(1);
    m_discard = button(texts->draftEditCancel(), false, QStringLiteral("draftDiscard"));
    connect(m_discard, &QPushButton::clicked, this, [this] {
        if (AppSheet* sheet = AppSheet::of(this))
            sheet->finish();
    });
    actions->addWidget(m_discard);
    m_save = button(texts->draftEditSave(), true, QStringLiteral("draftSave"));
    connect(m_save, &QPushButton::clicked, this, [this] { detach(_save(), "draft save"); });
    actions->addWidget(m_save);
    column->addLayout(actions);

    // The text was set before the signals were connected, so the first height has to be worked out
    // here. refresh() then gives the file button its words, as it was made without any.
    fit();
    refresh();
}

// The zero timer runs on a later pass of the event loop. The text field is its context object, so
// nothing is called if the editor has been destroyed by then.
void DraftEditor::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // After the sheet has taken the focus for itself.
    QTimer::singleShot(0, m_text, [text = m_text] {
        text->setFocus(Qt::OtherFocusReason);
        text->moveCursor(QTextCursor::End);
    });
}

// Brings the buttons, the error line and the file row in step with m_saving, m_errorShown and
// m_dropFile; whoever changes one of these calls it afterwards.
void DraftEditor::refresh()
{
    m_discard->setEnabled(!m_saving);
    m_save->setEnabled(!m_saving);
    m_error->setText(m_errorShown.value_or(QString()));
    m_error->setVisible(m_errorShown.has_value());
    // The button and the line it fades exist together, and only for a draft with a file.
    if (m_fileButton) {
        m_fileButton->setText(m_dropFile ? t()->draftFileKeep() : t()->draftFileRemove());
        static_cast<QGraphicsOpacityEffect*>(m_fileLine->graphicsEffect())->setOpacity(m_dropFile ? 0.4 : 1.0);
    }
}

// Sends the edited text through onEdit and closes the sheet, or shows why it failed. No text back
// means success; a returned text and a thrown exception both end as the error shown.
QCoro::Task<void> DraftEditor::_save()
{
    // A second click while the first request is still running does nothing.
    if (m_saving)
        co_return;
    m_saving = true;
    m_errorShown.reset();
    refresh();
    QPointer<DraftEditor> self(this);
    // Everything the request needs is copied before the wait, as the sheet can be closed and the
    // editor deleted while it runs.
    const auto onEdit = m_args.onEdit;
    const QJsonObject draft = m_args.draft;
    const QString text = m_text->toPlainText();
    const bool dropFile = m_dropFile;
    std::optional<QString> failed;
    try {
        if (onEdit)
            failed = co_await onEdit(draft, text, dropFile);
    } catch (...) {
        failed = ChatScreenState::errorText(std::current_exception());
    }
    // From here on members are used again, so the editor must still exist.
    if (!self)
        co_return;
    // m_saving stays set after a success, so the buttons stay disabled while the sheet closes.
    if (!failed) {
        if (AppSheet* sheet = AppSheet::of(this))
            sheet->finish(true);
        co_return;
    }
    // The sheet stays with the text as typed.
    m_saving = false;
    m_errorShown = failed;
    refresh();
}

// ---- DraftCards -------------------------------------------------------------------------------

DraftCards::DraftCards(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("draftCards"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_stack = new DraftStack({}, this);
    column->addWidget(m_stack);
    // The stack was made with empty arguments; this gives it its callbacks and hides the widget
    // until drafts arrive.
    redraw();

    connect(&Api::instance(), &Api::retriesChanged, this, [this] { detach(load(), "drafts on retry"); });
    connect(&AppPrefs::instance(), &AppPrefs::stateChanged, this, [this] { detach(load(), "drafts on settings"); });
    connect(&Push::instance(), &Push::foregroundChanged, this, [this] { _onPush(); });
    detach(load(), "drafts");
}

void DraftCards::setDrafts(const QJsonValue& list)
{
    m_drafts = mapsOf(list);
    redraw();
}

// Each call hands the stack a complete new set of arguments, which makes it build its cards again.
// The callbacks can be kept by an open editor, so they hold a QPointer and not `this`.
void DraftCards::redraw()
{
    DraftStack::Args args { .drafts = m_drafts, .busy = m_busy };
    QPointer<DraftCards> self(this);
    args.onAct = [self](QJsonObject draft, QString action) {
        if (self)
            detach(self->act(std::move(draft), std::move(action)), "draft action");
    };
    args.onEdit = [self](QJsonObject draft, QString text, bool dropFile) {
        return editThrough(self, std::move(draft), std::move(text), dropFile);
    };
    m_stack->setArgs(std::move(args));
    // With no drafts the widget hides itself, which MainChatDrafts picks up to give its own space
    // back.
    setVisible(!m_drafts.isEmpty());
}

QCoro::Task<void> DraftCards::load()
{
    QPointer<DraftCards> self(this);
    ApiGetOptions options;
    options.cached = false;
    try {
        const QString path = kPath;
        const QJsonObject reply = co_await Api::instance().get(path, std::move(options));
        if (self)
            self->setDrafts(reply.value(QLatin1String("drafts")));
    } catch (...) {
        // The cards shown stay.
        qCDebug(lcDrafts) << "drafts read failed";
    }
}

// The message only says that something changed: one tagged "draft" leads to a fresh read of the
// list, and other messages are ignored.
void DraftCards::_onPush()
{
    const std::optional<QVariantMap>& message = Push::instance().foreground();
    if (!message)
        return;
    if (str(message->value(QStringLiteral("data")).toMap().value(QStringLiteral("tag"))) == u"draft")
        detach(load(), "drafts on push");
}

// Drops or sends a draft. Only one such action runs at a time: m_busy is set before the request
// and the redraw disables the edit, drop and send buttons of all cards until it is done.
QCoro::Task<void> DraftCards::act(QJsonObject draft, QString action)
{
    if (m_busy)
        co_return;
    QPointer<DraftCards> self(this);
    m_busy = str(draft.value(QLatin1String("id")));
    redraw();
    QJsonObject body { { QStringLiteral("id"), str(draft.value(QLatin1String("id"))) },
        { QStringLiteral("action"), action } };
    // The version the user saw goes back exactly as it came.
    if (draft.contains(QLatin1String("revision")))
        body.insert(QStringLiteral("revision"), draft.value(QLatin1String("revision")));
    std::exception_ptr failure;
    const QString path = kPath;
    try {
        const QJsonObject reply = co_await Api::instance().post(path, body);
        if (self) {
            // Stored without a redraw, because the one at the end shows the new list and the
            // enabled buttons in a single rebuild.
            self->m_drafts = mapsOf(reply.value(QLatin1String("drafts")));
            self->tell(str(reply.value(QLatin1String("result"))));
        }
    } catch (...) {
        // Kept until the widget is known to be alive, since the toast needs it.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        toast(this, failureText(failure, false));
    // Reached after success and failure alike; leaving it set would block every later action.
    // After a failure the old list is still there, so the user can try again.
    m_busy.reset();
    redraw();
}

// Stores an edited draft and returns none on success or the text for the editor to show. It leaves
// m_busy alone, since the editor guards against a double save itself.
QCoro::Task<std::optional<QString>> DraftCards::edit(QJsonObject draft, QString text, bool dropFile)
{
    QPointer<DraftCards> self(this);
    QJsonObject body { { QStringLiteral("id"), str(draft.value(QLatin1String("id"))) },
        { QStringLiteral("action"), QStringLiteral("edit") }, { QStringLiteral("text"), text },
        { QStringLiteral("drop_file"), dropFile } };
    // Inserted as the JSON value that came and not through str(), so a number stays a number.
    if (draft.contains(QLatin1String("revision")))
        body.insert(QStringLiteral("revision"), draft.value(QLatin1String("revision")));
    const QString path = kPath;
    try {
        const QJsonObject reply = co_await Api::instance().post(path, body);
        if (self) {
            self->setDrafts(reply.value(QLatin1String("drafts")));
            self->tell(str(reply.value(QLatin1String("result"))));
        }
        co_return std::nullopt;
    } catch (...) {
        // Returned and not shown in a toast, so that the editor can put it under the text. An
        // ApiError without a code gives its message instead.
        co_return failureText(std::current_exception(), true);
    }
}

void DraftCards::tell(const QString& text)
{
    // A result without words gives nothing to show.
    if (!text.isEmpty())
        toast(this, text);
}

// ---- MainChatDrafts ---------------------------------------------------------------------------

MainChatDrafts::MainChatDrafts(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("mainChatDrafts"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    hide();
}

// Creates the cards on entering the main chat and drops them on leaving; a call that changes
// nothing returns at once, so the cards are not loaded again.
void MainChatDrafts::setMainChat(bool main)
{
    if (main == bool(m_cards))
        return;
    if (m_cards) {
        m_cards->hide();
        m_cards->deleteLater();
        m_cards = nullptr;
        // Cards that were hidden already send no event for the filter to follow, so the widget is
        // hidden explicitly.
        hide();
        return;
    }
    m_cards = new DraftCards(this);
    m_cards->installEventFilter(this);
    layout()->addWidget(m_cards);
    // The cards set their visibility in their constructor, before the filter was installed, so it
    // is copied once by hand. isVisible() would be false here while this widget itself is hidden;
    // isVisibleTo() leaves that out.
    setVisible(m_cards->isVisibleTo(this));
}

// The ToParent events arrive even while this widget is hidden. A plain Show event would not, and
// the cards could then never bring it back.
bool MainChatDrafts::eventFilter(QObject* watched, QEvent* e)
{
    // No drafts, no space: this follows the cards' own visibility.
    if (watched == m_cards && (e->type() == QEvent::ShowToParent || e->type() == QEvent::HideToParent))
        setVisible(e->type() == QEvent::ShowToParent);
    return QWidget::eventFilter(watched, e);
}
