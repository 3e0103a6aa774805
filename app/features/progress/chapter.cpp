/*
 * Shows a month's chapter as a card, a sideways line of months and closed chapters. Tiles and the
 * own-text field write into a ChapterState, whose changed() signal makes the card rebuild when
 * another face is due and otherwise refresh in place. Saving and rewording are coroutines that
 * outlive the widget that started them, so after each wait they touch only locals and guarded
 * pointers. A card never alters its chapter: a saved reply goes to the callback, and new
 * intentions need a new card. The line keeps entries apart from widgets, building and deleting
 * columns as the view moves.
 */
#include "features/progress/chapter.h"

#include "api.h"
#include "base/api_error.h"
#include "base/async.h"
#include "base/json.h"
#include "l10n/l10n.h"
#include "levels.h"
#include "theme.h"
#include "ui/assistant_name.h"
#include "ui/capped_field.h"
#include "ui/controls.h"
#include "ui/markdown_column.h"
#include "ui/sliced_column.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <utility>

namespace {

constexpr MaterialIcon kBook { 0xe666 }; // auto_stories
constexpr MaterialIcon kArrow { 0xe5c8 }; // arrow_forward
constexpr MaterialIcon kChecked { 0xe86c }; // check_circle
constexpr MaterialIcon kUnchecked { 0xe836 }; // radio_button_unchecked
constexpr MaterialIcon kEdit { 0xe3c9 }; // edit
// Limits the picks and the own text together, because count() adds them up.
constexpr int kMaxPicks = 3;
constexpr int kOwnMax = 120;

StyledText* label(const QString& text, qreal px, int weight, ColorRef color = {})
{
    auto* l = new StyledText(text, textStyle(px, weight, 0));
    if (color.isSet())
        l->setColor(color);
    return l;
}

// Rethrows the stored exception to get its type back. ApiError is tried first so that its own
// message is used; a null pointer or an exception of a foreign type gives an empty text.
QString errorText(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ApiError& e) {
        return e.message;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return {};
}

// A missing or empty title falls back to the name of the month, so an untitled chapter still has a
// heading.
QString titleOf(const QJsonObject& chapter)
{
    const QString title = str(chapter.value(u"title"));
    return title.isEmpty() ? levels::monthTitle(str(chapter.value(u"month"))) : title;
}

// A column with a bar filled with the tokens' gradient along its left edge.
class BarredColumn : public QWidget {
public:
    static constexpr int kBar = 4;
    BarredColumn()
    {
        // BookChapter fetches this layout with a static_cast, so it has to stay a QVBoxLayout. The
        // left margin includes the bar's width, which keeps the texts clear of what paintEvent
        // draws.
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(kBar + AppSpace::md, 0, 0, 0);
        column->setSpacing(AppSpace::xs);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Taken from the current height at every paint, so the gradient spans the whole column
        // however tall its texts make it.
        const QRectF bar(0, 0, kBar, height());
        QLinearGradient g(bar.topLeft(), bar.bottomLeft());
        g.setColorAt(0, tokens(this).gradient.begin);
        g.setColorAt(1, tokens(this).gradient.end);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(bar, 2, 2);
    }
};

} // namespace

// ---- state

ChapterState::ChapterState(QString month, QWidget* context)
    : QObject(context)
    , m_month(std::move(month))
    , m_context(context)
{
}

// Picks {0, 2} with the own text "walk" give 3; with an own text of blanks they give 2.
int ChapterState::count() const
{
    return int(picks.size()) + (own.trimmed().isEmpty() ? 0 : 1);
}

// Unpicking works even over the limit, which is reachable: three picks plus a typed own text count
// 4. A pick refused for lack of room returns early and emits nothing.
void ChapterState::toggle(int index)
{
    if (picks.contains(index))
        picks.removeAll(index);
    else if (count() < kMaxPicks)
        picks.append(index);
    else
        return;
    emit changed();
}

// An empty result is how askReword reports a cancelled dialog, so it leaves everything alone.
// Otherwise rewording also picks the proposal if there is room. With three already chosen the edit
// is kept but unpicked, and save() leaves it out until the proposal is picked.
void ChapterState::reword(int index, const QString& proposed, const QString& result)
{
    if (result.isEmpty())
        return;
    const int before = count();
    if (result == proposed)
        edits.remove(index);
    else
        edits.insert(index, result);
    if (!picks.contains(index) && before < kMaxPicks)
        picks.append(index);
    emit changed();
}

// The arguments are taken by value because the card that passed them may be gone before the reply
// arrives.
QCoro::Task<void> ChapterState::save(QJsonObject chapter, SavedCallback onSaved)
{
    QPointer<ChapterState> self(this);
    // Set and announced before the first wait, so the card disables its button and a second save
    // can't start from it meanwhile.
    saving = true;
    emit changed();
    const QString month = str(chapter.value(u"month"));
    // Picks are kept in the order of tapping; a sorted copy is sent and the state's own list stays
    // as it is. Tapping 2, then 0, sends 0, 2.
    QList<int> sorted = picks;
    std::sort(sorted.begin(), sorted.end());
    QList<qint64> sentPicks;
    QMap<qint64, QString> sentEdits;
    for (int i : sorted) {
        sentPicks.append(i);
        // Only edits of picked proposals go out, keyed by the same index as the pick.
        if (edits.contains(i))
            sentEdits.insert(i, edits.value(i));
    }
    // Every proposal's text goes along in document order, picked or not, so that each index sent
    // can be matched to the text the user saw.
    QStringList proposed;
    for (const QJsonObject& p : mapsOf(chapter.value(u"proposed")))
        proposed.append(str(p.value(u"text")));
    const QString custom = own.trimmed();
    try {
        QJsonObject reply = co_await Api::instance().chooseIntentions(month, sentPicks, custom, sentEdits, proposed);
        // The callback runs before the state is touched again. It may replace the page's content
        // and the state with it, which is why self is tested after it and not just after the wait.
        if (onSaved)
            onSaved(reply);
        // Cleared only on success: after a failure the choice face stays open with its picks,
        // edits and own text, ready for another try.
        if (self)
            changing = false;
    } catch (...) {
        if (self && m_context)
            toast(m_context, t()->progressNotSaved(errorText(std::current_exception())));
    }
    // Reached after success and failure alike, so the button comes back either way. If changing
    // was just cleared on a chapter that has intentions, this signal also turns the card back to
    // them.
    if (self) {
        saving = false;
        emit changed();
    }
}

// ---- reword dialog

ChapterRewordDialog::ChapterRewordDialog(QWidget* window, const QString& text)
    : ModalOverlay(window, AppRadii::sheet, AppRadii::sheet)
{
    setObjectName(QStringLiteral("reword"));
    auto* column = new QVBoxLayout(panel());
    column->setContentsMargins(AppSpace::xl, AppSpace::xl, AppSpace::xl, AppSpace::xl);
    column->setSpacing(AppSpace::lg);
    auto* title = new StyledText(t()->lifeRewordTitle(), textStyle(20, QFont::DemiBold, 26), panel());
    title->setHeading(true);
    column->addWidget(title);
    m_field = new CappedTextEdit(kMaxLength, panel());
    m_field->setObjectName(QStringLiteral("rewordField"));
    m_field->setPlainText(text);
    m_field->setFixedHeight(96);
    column->addWidget(m_field);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(AppSpace::sm);
    buttons->addStretch(1);
    m_cancel = new QPushButton(t()->actionCancel(), panel());
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setProperty("variant", QStringLiteral("text"));
    m_save = new QPushButton(t()->actionSave(), panel());
    m_save->setObjectName(QStringLiteral("save"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, [this] { finish(); });
    // A field left blank finishes with an empty text, which ChapterState::reword treats just like
    // a cancel.
    connect(m_save, &QPushButton::clicked, this, [this] { finish(m_field->toPlainText().trimmed()); });
}

QRect ChapterRewordDialog::panelRect(const QSize& window) const
{
    // The width is the window's less 80, held between 280 and 480 but never wider than the window:
    // 1000 gives 480, 400 gives 320, 300 gives 280 and 250 gives 250.
    const int w = std::min(window.width(), std::clamp(window.width() - 80, 280, 480));
    const int h = std::min(panel()->sizeHint().height(), window.height() - 2 * AppSpace::xl);
    return { (window.width() - w) / 2, (window.height() - h) / 2, w, h };
}

// Without a context there is no window to cover, and the result is empty at once. After the wait
// neither the dialog nor the context is used, so both may be gone by then.
QCoro::Task<QString> askReword(QWidget* context, QString text)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        co_return QString();
    auto* dialog = new ChapterRewordDialog(window, text);
    dialog->open();
    dialog->field()->setFocus();
    dialog->field()->moveCursor(QTextCursor::End);
    const QVariant answer = co_await dialog->outcome();
    // Only a string counts as saved; any other outcome becomes the empty text.
    co_return answer.typeId() == QMetaType::QString ? answer.toString() : QString();
}

// ---- the card

ChapterCard::ChapterCard(QJsonObject chapter, ChapterState* state, SavedCallback onSaved, QWidget* parent)
    : QWidget(parent)
    , m_chapter(std::move(chapter))
    , m_state(state)
    , m_onSaved(std::move(onSaved))
    , m_proposed(mapsOf(m_chapter.value(u"proposed")))
{
    // The proposals were read from m_chapter in the initialiser list, which works only while
    // m_chapter is declared before m_proposed.
    setObjectName(QStringLiteral("chapterCard"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Without a page to keep it, the card keeps its own choice.
    if (!state)
        m_state = state = new ChapterState(str(m_chapter.value(u"month")), this);
    // Rebuilding only on a change of face keeps the own-text field and its cursor alive while the
    // user types, since each keystroke arrives here too. The card is the connection's context, so
    // the link ends with the card even when the state lives on.
    connect(state, &ChapterState::changed, this, [this] {
        if (faceNow() != m_face)
            build();
        else
            refresh();
    });
    build();
}

const QList<QJsonObject>& ChapterCard::proposed() const
{
    return m_proposed;
}

// Proposals without intentions give the choice. With both, the intentions show until changing is
// set. Without proposals, changing has no effect: the card shows its intentions, or just the
// heading if there are none.
ChapterCard::Face ChapterCard::faceNow() const
{
    if (m_chapter.isEmpty())
        return Face::notOpened;
    const bool hasIntentions = !mapsOf(m_chapter.value(u"intentions")).isEmpty();
    const bool hasProposals = !proposed().isEmpty();
    if ((!hasIntentions || (m_state && m_state->changing)) && hasProposals)
        return Face::choice;
    return hasIntentions ? Face::intentions : Face::heading;
}

// An edit wins over the proposed text. An index outside the list yields an empty object and so an
// empty text, not a failure.
QString ChapterCard::tileText(int index) const
{
    if (m_state && m_state->edits.contains(index))
        return m_state->edits.value(index);
    return str(proposed().value(index).value(u"text"));
}

// The order matters: the focus is taken from the old content before it is replaced and handed to
// the new content once that exists.
void ChapterCard::build()
{
    m_focus.takeFocus(m_content);
    buildContent();
    m_focus.giveFocus(m_content);
}

void ChapterCard::buildContent()
{
    m_face = faceNow();
    ++m_generation;
    // These pointers lead into the content about to be deleted, so they are cleared before
    // anything can refresh through them.
    m_tiles.clear();
    m_tileTexts.clear();
    m_checks.clear();
    m_own = nullptr;
    m_take = nullptr;
    m_change = nullptr;
    if (m_content) {
        // A rebuild can start inside a click on one of this content's own buttons, such as the one
        // that reopens the choice, so deleting it at once would destroy the sender during its
        // signal. Hiding takes it out of the layout until the event loop deletes it.
        m_content->hide();
        m_content->deleteLater();
    }

    if (m_face == Face::notOpened) {
        auto* empty = new EmptyState({ .icon = kBook,
            .title = t()->progressNoChapterTitle(),
            .text = t()->progressNoChapterText(assistantNameIn(QStringLiteral("nom"))) });
        empty->setObjectName(QStringLiteral("chapterNotOpened"));
        m_content = empty;
        m_layout->addWidget(m_content);
        return;
    }

    const QString month = str(m_chapter.value(u"month"));
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::sm);
    auto* date = label(levels::monthTitle(month).toUpper(), 12, QFont::Bold, Hue::violet);
    date->setObjectName(QStringLiteral("chapterMonth"));
    column->addWidget(date);
    auto* title = label(titleOf(m_chapter), 19, QFont::Bold);
    title->setObjectName(QStringLiteral("chapterTitle"));
    title->setHeading(true);
    column->addWidget(title);
    const QString line = str(m_chapter.value(u"line"));
    if (!line.isEmpty())
        column->addWidget(label(line, 14, QFont::Normal, &AppTokens::muted));

    if (m_face == Face::intentions) {
        column->addSpacing(AppSpace::xs);
        column->addWidget(label(t()->progressIntentions(), 13, QFont::DemiBold));
        const QList<QJsonObject> intentions = mapsOf(m_chapter.value(u"intentions"));
        column->addWidget(new SlicedColumn(
            intentions.size(),
            [intentions](qsizetype i) {
                const QJsonObject& intention = intentions.at(i);
                auto* row = new QWidget;
                row->setObjectName(QStringLiteral("intention"));
                auto* h = new QHBoxLayout(row);
                h->setContentsMargins(0, 0, 0, 0);
                h->setSpacing(AppSpace::sm);
                h->addWidget(
                    new IconView(kArrow, 18, Cat::sphere(str(intention.value(u"sphere"))).hue), 0, Qt::AlignTop);
                h->addWidget(label(str(intention.value(u"text")), 14, QFont::Normal), 1);
                return row;
            },
            AppSpace::sm));
        // Offered only when there are proposals, as faceNow() would otherwise stay on the
        // intentions.
        if (!proposed().isEmpty()) {
            m_change = new QPushButton(t()->progressChange());
            m_change->setObjectName(QStringLiteral("chapterChange"));
            m_change->setProperty("variant", QStringLiteral("text"));
            connect(m_change, &QPushButton::clicked, this, [this] {
                if (!m_state)
                    return;
                // The flag must be set before the signal, because the card's handler compares
                // faces as soon as it is notified.
                m_state->changing = true;
                m_state->notify();
            });
            column->addWidget(m_change, 0, Qt::AlignLeft);
        }
    }

    if (m_face == Face::choice) {
        column->addSpacing(AppSpace::xs);
        column->addWidget(label(t()->progressChoosePrompt(), 14, QFont::Normal, &AppTokens::muted));
        // 36 by 36 device pixels at a ratio of 2, so the painting below works in 18 by 18 units
        // and stays sharp on dense screens. The painter has its own block because it must finish
        // before the pixmap is copied into the icon.
        QPixmap pixmap(QSize(18, 18) * 2);
        pixmap.setDevicePixelRatio(2);
        pixmap.fill(Qt::transparent);
        {
            QPainter p(&pixmap);
            AppIcon(kEdit).paint(p, QRectF(0, 0, 18, 18), 18, tokens(this).muted);
        }
        const QIcon editIcon(pixmap);
        // Tiles are built in order, so a built tile's index is its proposal's; the rest follow as the page
        // is scrolled, each drawn from the choice as it stands then.
        const int generation = m_generation;
        column->addWidget(new SlicedColumn(
            m_proposed.size(),
            [this, editIcon, generation](qsizetype index) -> QWidget* {
                // A tile from an old column would be appended to lists that now describe the new
                // content, and positions would no longer match proposal indexes.
                if (generation != m_generation)
                    return nullptr;
                const int i = int(index);
                const ColorRef color = Cat::sphere(str(m_proposed[i].value(u"sphere"))).hue;
                auto* row = new QWidget;
                auto* h = new QHBoxLayout(row);
                h->setContentsMargins(0, 0, 0, 0);
                h->setSpacing(AppSpace::sm);
                auto* check = new IconView(kUnchecked, 20, &AppTokens::muted);
                h->addWidget(check, 0, Qt::AlignVCenter);
                auto* text = label(QString(), 14, QFont::Normal);
                h->addWidget(text, 1, Qt::AlignVCenter);
                auto* edit = new QToolButton;
                edit->setObjectName(QStringLiteral("rewordButton"));
                edit->setToolTip(t()->weekEditOption());
                edit->setAccessibleName(t()->weekEditOption());
                edit->setAutoRaise(true);
                edit->setCursor(Qt::PointingHandCursor);
                edit->setFixedSize(28, 28);
                edit->setIcon(editIcon);
                connect(edit, &QToolButton::clicked, this, [this, i] { detach(reword(i), "chapter reword"); });
                h->addWidget(edit, 0, Qt::AlignVCenter);
                auto* tile = new OptionTile({ .child = row, .color = color, .onTap = [this, i] {
                                                 if (m_state)
                                                     m_state->toggle(i);
                                             } });
                tile->setObjectName(QStringLiteral("proposal"));
                // The three lists grow together and before refreshTile, which looks up index i in
                // each of them.
                m_tiles.append(tile);
                m_tileTexts.append(text);
                m_checks.append(check);
                refreshTile(i);
                return tile;
            },
            AppSpace::sm));
        m_own = new CappedLineEdit(kOwnMax);
        m_own->setObjectName(QStringLiteral("ownIntention"));
        m_own->setPlaceholderText(t()->progressOwnIntention());
        // Filled before textChanged is connected: a signal here would lead to refresh() while
        // m_take is still null.
        if (m_state)
            m_own->setText(m_state->own);
        connect(m_own, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (!m_state)
                return;
            m_state->own = text;
            m_state->notify();
        });
        column->addWidget(m_own);
        m_take = new QPushButton;
        m_take->setObjectName(QStringLiteral("chapterTake"));
        connect(m_take, &QPushButton::clicked, this, [this] {
            // The saving flag is tested again here, so a click during a save does nothing. The
            // chapter and callback are copied into the coroutine, which can then finish without
            // the card.
            if (m_state && !m_state->saving)
                detach(m_state->save(m_chapter, m_onSaved), "chapter save");
        });
        column->addWidget(m_take, 0, Qt::AlignLeft);
    }

    auto* card = new GlassCard({ .child = box, .tint = Hue::violet });
    m_content = card;
    m_layout->addWidget(m_content);
    // Gives the take button its first text and enabled state; on the other faces it returns at
    // once.
    refresh();
}

// Covers only the tiles built so far; later ones read the state when they are built.
void ChapterCard::refresh()
{
    if (m_face != Face::choice || !m_state)
        return;
    for (int i = 0; i < m_tiles.size(); ++i)
        refreshTile(i);
    // Written only when it differs, since setText moves the cursor to the end. After a keystroke
    // the two are already equal, so typing is undisturbed and no signal loop starts.
    if (m_own && m_own->text() != m_state->own)
        m_own->setText(m_state->own);
    const int count = m_state->count();
    m_take->setText(m_state->saving ? t()->progressSaving() : t()->progressTake());
    // Nothing chosen gives 0 and three picks with an own text give 4; both keep the button
    // disabled.
    const bool canTake = !m_state->saving && count >= 1 && count <= kMaxPicks;
    // A focused button that is disabled passes the keyboard on, and the page scrolls to where it lands.
    if (!canTake && m_take->hasFocus())
        m_take->clearFocus();
    m_take->setEnabled(canTake);
}

void ChapterCard::refreshTile(int i)
{
    if (!m_state)
        return;
    const bool picked = m_state->picks.contains(i);
    m_tiles[i]->setSelected(picked);
    m_tileTexts[i]->setText(tileText(i));
    // The list holds plain QWidget pointers, but only IconView objects are ever added to it, which
    // the cast relies on.
    auto* check = static_cast<IconView*>(m_checks[i]);
    check->setIcon(picked ? kChecked : kUnchecked);
    check->setColor(
        picked ? ColorRef(Cat::sphere(str(m_proposed[i].value(u"sphere"))).hue) : ColorRef(&AppTokens::muted));
}

// The state is held in a guarded local because the card may be replaced while the dialog is open.
// After the wait only locals are used, so the answer still reaches a state that outlived its card.
QCoro::Task<void> ChapterCard::reword(int index)
{
    QPointer<ChapterState> state = m_state;
    const QString proposedText = str(proposed().value(index).value(u"text"));
    const QString start = state && state->edits.contains(index) ? state->edits.value(index) : proposedText;
    const QString result = co_await askReword(this, start);
    if (!state)
        co_return;
    state->reword(index, proposedText, result);
}

// ---- the line of chapters

ChapterColumn::ChapterColumn(const QJsonObject& entry, bool current, bool last, QWidget* parent)
    : QWidget(parent)
    , m_current(current)
    , m_last(last)
{
    setObjectName(QStringLiteral("chapterColumn"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    // The top margin leaves room for the dot, which paintEvent draws between y 2 and y 14.
    column->setContentsMargins(0, 24, AppSpace::md, 0);
    column->setSpacing(AppSpace::xs);
    const QString month = levels::monthTitle(str(entry.value(u"month")));
    m_date = label(current ? month + QStringLiteral(" · ") + t()->progressNow() : month, 12, QFont::DemiBold,
        current ? ColorRef(Hue::violet) : ColorRef(&AppTokens::muted));
    m_title = label(titleOf(entry), 14, QFont::Medium);
    // Limits how tall one long title can make the whole row, as every column takes the tallest
    // one's height.
    m_title->setMaxLines(3);
    column->addWidget(m_date);
    column->addWidget(m_title);
    column->addStretch(1);
}

void ChapterColumn::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTokens& set = tokens(this);
    const QPointF dot(7, 8);
    const qreal r = 6;
    if (!m_last) {
        p.setPen(QPen(set.line, 2));
        // Runs from x 17, a gap of 4 after the dot, to the right edge, where the next column's dot
        // follows. The last column draws none, so the line ends at its dot.
        p.drawLine(QPointF(dot.x() + r + 4, dot.y()), QPointF(width(), dot.y()));
    }
    if (m_current) {
        p.setPen(QPen(set.hue(Hue::violet), 2));
        p.setBrush(Qt::NoBrush);
        // A radius of 5 with half of the 2-pixel pen outside it reaches 6, so the ring is as large
        // as the filled dots.
        p.drawEllipse(dot, r - 1, r - 1);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(set.gradient.brush(QRectF(dot - QPointF(r, r), QSizeF(2 * r, 2 * r))));
        p.drawEllipse(dot, r, r);
    }
}

ChapterLine::ChapterLine(const QJsonArray& book, const QJsonObject& chapter, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("chapterLine"));
    const QList<QJsonObject> closed = mapsOf(book);
    m_entries.reserve(closed.size() + 1);
    for (auto it = closed.crbegin(); it != closed.crend(); ++it)
        m_entries.append({ *it, str(it->value(u"month")), false });
    // Added last so that the stable sort puts the current chapter after a closed one of the same
    // month.
    if (!chapter.isEmpty())
        m_entries.append({ chapter, str(chapter.value(u"month")), true });
    // Months are compared as text, which follows the calendar only for forms like 2024-09 and
    // 2024-10, with the year first and padded months.
    std::stable_sort(
        m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) { return a.month < b.month; });
    // A widget is at most QWIDGETSIZE_MAX wide: beyond that many columns, the newest months stay.
    constexpr qsizetype kMaxColumns = QWIDGETSIZE_MAX / ChapterColumn::kWidth;
    // The limit is 16777215 / 168 = 99864 columns, so 100000 entries lose the first 136. This must
    // follow the sort, which puts the oldest in front.
    if (m_entries.size() > kMaxColumns)
        m_entries.remove(0, m_entries.size() - kMaxColumns);
    m_reversed = m_entries.size() > 2;

    m_row = new QWidget;
    // The row is as wide as all entries together, built or not, so the scroll bar covers the full
    // line: 30 entries make 5040 pixels. It has no layout; buildRange places each column by its
    // index.
    m_row->setMinimumWidth(int(m_entries.size()) * ChapterColumn::kWidth);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("chapterScroll"));
    m_scroll->setWidget(m_row);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->viewport()->installEventFilter(this);
    m_row->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
    // Building some columns now gives the row a height before it is first shown. Of 30 entries, 20
    // to 29 are built; buildRange cuts ranges that go past either end.
    if (m_reversed)
        buildRange(m_entries.size() - kFirstColumns, m_entries.size());
    else
        buildRange(0, kFirstColumns);
    QScrollBar* bar = m_scroll->horizontalScrollBar();
    // The maximum is known only after layout, so the view is moved to the end whenever the range
    // changes.
    if (m_reversed)
        connect(bar, &QScrollBar::rangeChanged, this,
            [this](int, int max) { m_scroll->horizontalScrollBar()->setValue(max); });
    connect(bar, &QScrollBar::valueChanged, this, &ChapterLine::buildShown);
}

// Takes a half-open range and skips columns that exist, so overlapping calls are cheap. The row's
// height only grows: letting go of a tall column doesn't shrink it, and the page doesn't jump
// while scrolling.
void ChapterLine::buildRange(qsizetype from, qsizetype to)
{
    from = qMax<qsizetype>(0, from);
    to = qMin(m_entries.size(), to);
    int height = m_rowHeight;
    for (qsizetype i = from; i < to; ++i) {
        if (m_built.contains(i))
            continue;
        auto* column = new ChapterColumn(m_entries[i].object, m_entries[i].current, i == m_entries.size() - 1, m_row);
        m_built.insert(i, column);
        height = qMax(height, column->heightForWidth(ChapterColumn::kWidth));
        column->setGeometry(int(i) * ChapterColumn::kWidth, 0, ChapterColumn::kWidth, height);
        // A child added to a parent already on screen stays hidden until it is shown explicitly.
        column->show();
    }
    if (height == m_rowHeight)
        return;
    // A longer title than any before makes every column as tall as it.
    m_rowHeight = height;
    for (ChapterColumn* column : std::as_const(m_built))
        column->resize(ChapterColumn::kWidth, height);
    m_row->setMinimumHeight(height);
    setMinimumHeight(height + 16);
}

// With a view 840 wide scrolled to 1680, first is 10, last is 15 and screen is 6. Columns 4 to 21
// are built and those outside -2 to 27 deleted. The gap between the two limits keeps small
// movements back and forth from deleting and rebuilding the same columns.
void ChapterLine::buildShown()
{
    const int width = m_scroll->viewport()->width();
    if (width <= 0 || m_entries.isEmpty())
        return;
    const int start = m_scroll->horizontalScrollBar()->value();
    const qsizetype first = start / ChapterColumn::kWidth;
    const qsizetype last = (start + width) / ChapterColumn::kWidth;
    const qsizetype screen = last - first + 1;
    // A view's width either side is built ahead; columns beyond twice that are let go.
    buildRange(first - screen, last + screen + 1);
    for (auto it = m_built.begin(); it != m_built.end();) {
        if (it.key() < first - 2 * screen || it.key() > last + 2 * screen) {
            delete it.value();
            // erase returns the next position, so the iterator advances by itself only when
            // nothing was removed.
            it = m_built.erase(it);
        } else {
            ++it;
        }
    }
}

bool ChapterLine::eventFilter(QObject* watched, QEvent* event)
{
    // A wider view uncovers columns without moving the scroll bar, so resizing has to build them
    // too. The event is passed on, and the viewport still handles it.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        buildShown();
    return QWidget::eventFilter(watched, event);
}

void ChapterLine::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_reversed)
        m_scroll->horizontalScrollBar()->setValue(m_scroll->horizontalScrollBar()->maximum());
    // Called directly because setValue emits nothing when the bar already stands at that value.
    buildShown();
}

// ---- a closed chapter

BookChapter::BookChapter(const QJsonObject& chapter, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("bookChapter"));
    auto* texts = new BarredColumn;
    auto* column = static_cast<QVBoxLayout*>(texts->layout());
    m_month = label(levels::monthTitle(str(chapter.value(u"month"))), 12, QFont::DemiBold, &AppTokens::muted);
    m_title = label(str(chapter.value(u"title")), 16, QFont::DemiBold);
    column->addWidget(m_month);
    column->addWidget(m_title);
    const QString summary = str(chapter.value(u"summary"));
    // Without a summary no widget is made and summary() stays null, which callers have to expect.
    if (!summary.isEmpty()) {
        m_summary = new MarkdownColumn({ .text = summary, .size = 14, .height = 1.5 });
        column->addWidget(m_summary);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new GlassCard({ .child = texts }));
}
