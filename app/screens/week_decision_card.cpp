/*
 * Shows the current week's decision as nothing, a busy sign, the options or the choice made.
 * render() derives this face from m_args.week, m_busy and m_changing, replaces the content and
 * lets ClipBox ease the height from the old face to the new one. Taps lead to choose(), directly
 * or through the text dialog of custom(), and the reply goes to the onChanged callback and then to
 * weekAnswered(). The card does not store the reply itself: new data enters through setWeek(). A
 * second card below it can open the chat about last week.
 */
#include "screens/week_decision_card.h"

#include "api.h"
#include "base/async.h"
#include "base/json.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "screens/week.h"
#include "screens/week_card_parts.h"
#include "theme.h"
#include "ui/capped_field.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/sliced_column.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonArray>
#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <memory>

namespace {

constexpr MaterialIcon kCheckCircle { 0xe86c };
constexpr MaterialIcon kRadioOff { 0xe836 };
constexpr MaterialIcon kRest { 0xe16b }; // weekend
constexpr Hue kAccent = Hue::teal;
// Tiles built with the card, about a screen of them; the rest follow a slice at a time.
constexpr qsizetype kFirstOptions = 8;

TextStyle cardTitle()
{
    return textStyle(16, QFont::Medium, 22);
}

// Sizes other than 13 keep the line height in the ratio of 18 to 13, so 13.5 gives about 18.7. The
// shared style's colour is cleared, as the callers hand theirs to weekCardText().
TextStyle secondary(qreal size = 13)
{
    TextStyle style = AppTokens::light.styles().secondary();
    style.color.reset();
    if (size != 13)
        style = textStyle(size, QFont::Normal, size * 18 / 13);
    return style;
}

QJsonObject currentOf(const QJsonObject& week)
{
    return asMap(week.value(u"current"));
}

// Holds one child at its natural height for the width, and eases its own height from one natural
// height to the next, clipping the child from the bottom meanwhile.
class ClipBox : public QWidget {
public:
    // The child is placed by hand, without a layout. The fixed vertical policy makes the layout
    // around the box keep to the height that the box reports.
    explicit ClipBox(QWidget* child, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_child(child)
    {
        child->setParent(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    int natural(int width) const
    {
        return m_child->hasHeightForWidth() ? m_child->heightForWidth(width) : m_child->sizeHint().height();
    }
    // A value pins the box to that height while an animation runs; none gives it back its natural
    // height.
    void setShown(std::optional<int> height)
    {
        m_shown = height;
        updateGeometry();
        place();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return m_shown.value_or(natural(width)); }
    QSize sizeHint() const override
    {
        // At a width of 0 the child's preferred width stands in, so that the height is not worked
        // out for a box without width.
        const int w = width() > 0 ? width() : m_child->sizeHint().width();
        return { m_child->sizeHint().width(), heightForWidth(w) };
    }
    // A zero minimum lets the box become lower than its child, which the clipping depends on.
    QSize minimumSizeHint() const override { return { 0, 0 }; }
    void childChanged()
    {
        updateGeometry();
        place();
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    bool event(QEvent* e) override
    {
        // As no layout manages the child, a change of its size hint arrives here as a
        // LayoutRequest, and the box has to pass it on and place the child again.
        if (e->type() == QEvent::LayoutRequest)
            childChanged();
        return QWidget::event(e);
    }

private:
    // The child gets its full natural height even while the box is lower, so its bottom is cut off
    // instead of its content being squeezed.
    void place() { m_child->setGeometry(0, 0, width(), natural(width())); }
    QWidget* m_child;
    std::optional<int> m_shown;
};

// Writes the first letter of each sentence typed into a field in upper case, as a phone keyboard would.
class SentenceCaps : public QObject {
public:
    // The field is also the parent, so the filter lives exactly as long as the field and nobody
    // has to keep a pointer to it.
    explicit SentenceCaps(QLineEdit* field)
        : QObject(field)
        , m_field(field)
    {
        field->installEventFilter(this);
    }

    // Whether a letter typed after `before` starts a sentence: at the start, or after a full stop, a
    // question or exclamation mark and a blank.
    static bool startsSentence(QStringView before)
    {
        // Blanks at the end are skipped first. "Done. " comes down to "Done." and gives true,
        // "Done." without a blank gives false, and so does "one "; an empty text or one of blanks
        // only gives true.
        qsizetype end = before.size();
        while (end > 0 && before.at(end - 1).isSpace())
            --end;
        if (end == 0)
            return true;
        if (end == before.size())
            return false;
        const QChar mark = before.at(end - 1);
        return mark == u'.' || mark == u'!' || mark == u'?' || mark == u'…';
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched != m_field || e->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(e);
        const QString typed = key->text();
        // Lets through everything but a single lower-case letter that has an upper-case form. The
        // event sent below passes this filter too and is let through here, as its text is no
        // longer lower case; without that the filter would call itself without end.
        if (typed.size() != 1 || !typed.at(0).isLower() || typed.toUpper() == typed)
            return false;
        // A typed letter replaces the selection, so what counts is the text before the selection
        // and not before the cursor.
        const int at = m_field->hasSelectedText() ? m_field->selectionStart() : m_field->cursorPosition();
        if (!startsSentence(QStringView(m_field->text()).left(at)))
            return false;
        QKeyEvent upper(
            QEvent::KeyPress, key->key(), key->modifiers(), typed.toUpper(), key->isAutoRepeat(), ushort(key->count()));
        // The field handles the new event like any key press. Returning true then stops the
        // original one, or the letter would be inserted twice.
        QCoreApplication::sendEvent(m_field, &upper);
        return true;
    }

private:
    QLineEdit* m_field;
};

} // namespace

// ---- WeekDecisionCard

WeekDecisionCard::WeekDecisionCard(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("weekDecisionCard"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(10);
    m_card = new GlassCard({ .tint = kAccent });
    m_card->setObjectName(QStringLiteral("weekDecisionFace"));
    m_clip = new ClipBox(m_card, this);
    m_column->addWidget(m_clip);
    m_resize = new QVariantAnimation(this);
    m_resize->setEasingCurve(QEasingCurve::OutCubic);
    // Each step pins the box to the animated height. The end removes the pin, so that later
    // changes of content or width size the box naturally again.
    connect(m_resize, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { static_cast<ClipBox*>(m_clip)->setShown(value.toInt()); });
    connect(m_resize, &QVariantAnimation::finished, this,
        [this] { static_cast<ClipBox*>(m_clip)->setShown(std::nullopt); });
    render();
}

WeekDecisionCard::~WeekDecisionCard() = default;

void WeekDecisionCard::setWeek(const QJsonObject& week)
{
    // Only the data changes: m_changing and m_busy stay, so options that the user has reopened are
    // not closed by a refresh.
    m_args.week = week;
    render();
}

void WeekDecisionCard::setChanging(bool changing)
{
    // With true the options show although a choice exists. The flag falls again when choose() has
    // its reply.
    m_changing = changing;
    render();
}

void WeekDecisionCard::render()
{
    const QJsonObject current = currentOf(m_args.week);
    if (current.isEmpty() || weekIsOver(current)) {
        // An empty box of no size: the card stays, so a later week can show in it.
        m_face = QStringLiteral("none");
        m_resize->stop();
        m_clip->hide();
        if (m_ask) {
            m_column->removeWidget(m_ask);
            m_ask->hide();
            m_ask->deleteLater();
            m_ask = nullptr;
        }
        return;
    }
    const QJsonValue chosenValue = current.value(u"chosen");
    const std::optional<QString> choice
        = chosenValue.isString() ? std::optional<QString>(chosenValue.toString()) : std::nullopt;
    const std::optional<QString> title = chosenTitle(current);
    // Options show when nothing is chosen, when the user is changing the choice, or when a choice
    // other than a skip has no title to show, for example because its option is gone.
    // weekNeedsAnswer() judges a missing title the same way.
    const bool showOptions = !choice || m_changing || (*choice != u"skip" && (!title || title->isEmpty()));
    const QString face = m_busy ? QStringLiteral("busy")
        : showOptions           ? QStringLiteral("options")
                                : QStringLiteral("chosen");

    // Read before the content is replaced, as the height to start from. Only a change of face on a
    // visible card is animated; the first drawing and a redraw of the same face take their height
    // at once.
    const int before = m_clip->height();
    const bool animate = isVisible() && m_clip->isVisible() && !m_face.isEmpty() && face != m_face;
    m_face = face;
    QWidget* content = nullptr;
    if (m_busy) {
        auto* loading = new Loading({ .inset = { 24, 24, 24, 24 } });
        loading->setObjectName(QStringLiteral("weekBusy"));
        content = loading;
    } else if (showOptions) {
        content = options(current);
    } else {
        content = chosen(current, *choice);
    }
    swapCardContent(m_card, content);

    // The ask-how row, where the chat can be opened and last week waits to be told about.
    if (m_ask) {
        // The row is made anew on each render, since its title comes from the week's data. It is
        // hidden at once because deleteLater() leaves it alive until control is back in the event
        // loop.
        m_column->removeWidget(m_ask);
        m_ask->hide();
        m_ask->deleteLater();
        m_ask = nullptr;
    }
    const QList<QJsonObject> history = mapsOf(m_args.week.value(u"history"));
    // The first entry of the history stands for last week. weekAsksHow() is true only when that
    // week has a title, so the empty fallback below is not needed in practice.
    if (m_args.onOpenChat && !history.isEmpty() && weekAsksHow(history.first())) {
        m_ask = askHow(chosenTitle(history.first()).value_or(QString()));
        m_column->addWidget(m_ask);
        reveal(m_ask);
    }
    reveal(m_clip);
    // Places the card at its new natural height before resizeFrom() pins the box to the old one.
    static_cast<ClipBox*>(m_clip)->childChanged();
    if (animate)
        resizeFrom(before);
}

void WeekDecisionCard::resizeFrom(int height)
{
    auto* clip = static_cast<ClipBox*>(m_clip);
    const std::chrono::milliseconds duration = AppMotion::duration(this, kResize);
    // When an animation is cut short, `height` is the point it had reached, so the new one goes on
    // from there without a jump.
    m_resize->stop();
    // Without a duration or a height to start from there is nothing to ease, and the box takes its
    // natural height directly.
    if (duration.count() <= 0 || height <= 0) {
        clip->setShown(std::nullopt);
        return;
    }
    m_resize->setStartValue(height);
    // The target is measured now, with the new content and the present width; a width of 0 is
    // raised to 1.
    m_resize->setEndValue(clip->natural(std::max(1, clip->width())));
    m_resize->setDuration(int(duration.count()));
    // Pinned before the start, so that the new content first appears at the old height: going from
    // 320 to 180, the box begins at 320 and shrinks.
    clip->setShown(height);
    m_resize->start();
}

QWidget* WeekDecisionCard::options(const QJsonObject& current)
{
    const auto texts = t();
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("weekOptions"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* heading
        = weekCardText(texts->weekOptionsTitle(weekRange(current)), cardTitle(), {}, QStringLiteral("weekTitle"));
    heading->setHeading(true);
    column->addWidget(heading);
    const QString why = str(current.value(u"why"));
    if (!why.isEmpty()) {
        column->addSpacing(8);
        column->addWidget(weekCardText(why, secondary(), &AppTokens::muted, QStringLiteral("weekWhy")));
    }

    // Empty while nothing is chosen; after a tap on "change" it lets the present choice be marked
    // among the options.
    const QString chosenText = str(current.value(u"chosen"));
    QPointer<WeekDecisionCard> self(this);
    // Options come as the card scrolls into them: a week may offer thousands.
    const QJsonArray all = current.value(u"options").toArray();
    // The list is added only when at least one option has a title; options without one get no
    // tile.
    const auto offered = [](const QJsonValue& option) { return !str(option.toObject().value(u"title")).isEmpty(); };
    if (std::any_of(all.begin(), all.end(), offered)) {
        column->addSpacing(10);
        // The function takes copies of the array and of the chosen id, because later tiles are
        // built after this method has returned and `current` may be gone.
        auto* tiles = new SlicedColumn(
            all.size(),
            [this, self, all, chosenText](qsizetype i) -> QWidget* {
                const QJsonObject option = all.at(i).toObject();
                const QString title = str(option.value(u"title"));
                if (title.isEmpty())
                    return nullptr;
                const auto texts = t();
                const QString id = str(option.value(u"id"));
                const Cat& sphere = Cat::sphere(str(option.value(u"sphere")));
                const bool selected = id == chosenText;

                auto* row = new QWidget;
                auto* line = new QHBoxLayout(row);
                line->setContentsMargins(0, 0, 0, 0);
                line->setSpacing(AppSpace::md);
                line->addWidget(new IconView(sphere.icon, 20, sphere.hue), 0, Qt::AlignTop);
                auto* words = new QVBoxLayout;
                words->setSpacing(3);
                words->setContentsMargins(0, 0, 0, 0);
                words->addWidget(
                    weekCardText(title, textStyle(15, QFont::DemiBold, 21), {}, QStringLiteral("optionTitle")));
                const QString how = str(option.value(u"how"));
                if (!how.isEmpty())
                    words->addWidget(weekCardText(how, secondary(), &AppTokens::muted, QStringLiteral("optionHow")));
                line->addLayout(words, 1);
                auto* edit = new QToolButton;
                edit->setObjectName(QStringLiteral("optionEdit"));
                edit->setToolTip(texts->weekEditOption());
                edit->setAccessibleName(texts->weekEditOption());
                edit->setIcon(tintedIcon(KevaGlyph::edit, tokens(this).muted));
                edit->setIconSize(QSize(18, 18));
                edit->setAutoRaise(true);
                edit->setCursor(Qt::PointingHandCursor);
                // Opens the dialog with this option's title as the starting text. What comes back
                // is sent as the user's own text under "custom", not under the id of this option.
                connect(edit, &QToolButton::clicked, this, [self, title] {
                    if (self)
                        detach(self->custom(title), "week custom");
                });
                line->addWidget(edit, 0, Qt::AlignVCenter);
                auto* mark = new IconView(selected ? kCheckCircle : kRadioOff, 22,
                    selected ? ColorRef(sphere.hue) : ColorRef(&AppTokens::faint));
                mark->setObjectName(QStringLiteral("optionMark"));
                line->addWidget(mark, 0, Qt::AlignVCenter);

                // The tap handler carries the id by value and tests the card first, as it may run
                // long after this drawing.
                auto* tile
                    = new OptionTile({ .child = row, .selected = selected, .color = sphere.hue, .onTap = [self, id] {
                                          if (self)
                                              detach(self->choose(id), "week choose");
                                      } });
                tile->setObjectName(QStringLiteral("weekOption"));
                tile->setProperty("optionId", id);
                tile->setAccessibleName(title);
                return tile;
            },
            10, nullptr, kFirstOptions);
        tiles->setObjectName(QStringLiteral("weekOptionList"));
        column->addWidget(tiles);
    }

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 0, 0, 0);
    auto* own = new QPushButton(texts->weekCustom());
    own->setObjectName(QStringLiteral("weekCustom"));
    own->setProperty("variant", QStringLiteral("text"));
    own->setIcon(tintedIcon(KevaGlyph::edit, tokens(this).accentColor));
    own->setCursor(Qt::PointingHandCursor);
    connect(own, &QPushButton::clicked, this, [self] {
        if (self)
            detach(self->custom(), "week custom");
    });
    // A skip takes the same way as an option, with the fixed id "skip" that chosenTitle() and
    // weekNeedsAnswer() know.
    auto* skip = new TextLink({ .label = texts->weekSkip(),
        .onTap =
            [self] {
                if (self)
                    detach(self->choose(QStringLiteral("skip")), "week skip");
            },
        .color = &AppTokens::muted });
    skip->setObjectName(QStringLiteral("weekSkip"));
    actions->addWidget(own, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    actions->addWidget(skip, 0, Qt::AlignVCenter);
    column->addSpacing(10);
    column->addLayout(actions);
    return body;
}

QWidget* WeekDecisionCard::chosen(const QJsonObject& current, const QString& choice)
{
    const auto texts = t();
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("weekChosen"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QPointer<WeekDecisionCard> self(this);
    // Only brings the options back; the stored choice stands until a new one has been sent.
    const auto change = [self] {
        if (self)
            self->setChanging(true);
    };

    if (choice == u"skip") {
        auto* row = new QHBoxLayout;
        row->setSpacing(AppSpace::md);
        row->addWidget(new IconView(kRest, 22, &AppTokens::muted), 0, Qt::AlignVCenter);
        row->addWidget(
            weekCardText(texts->weekSkipped(), textStyle(15, QFont::Normal, 21), {}, QStringLiteral("weekSkipped")), 1);
        auto* mind = new TextLink({ .label = texts->weekChangedMind(Persona::instance().ug()), .onTap = change });
        mind->setObjectName(QStringLiteral("weekChangedMind"));
        mind->labelText()->setMaxLines(2);
        row->addWidget(mind, 0, Qt::AlignVCenter);
        column->addLayout(row);
        return body;
    }

    // Stays empty for the user's own text. A choice that is neither a skip nor titled does not get
    // here, since render() shows the options for it, so no match means own text: it gets the edit
    // badge and no "how" line.
    QJsonObject matched;
    for (const QJsonValue& option : current.value(u"options").toArray()) {
        if (option.isObject() && str(option.toObject().value(u"id")) == choice) {
            matched = option.toObject();
            break;
        }
    }
    auto* head = new QHBoxLayout;
    head->setSpacing(AppSpace::md);
    IconBadge* badge = nullptr;
    if (!matched.isEmpty()) {
        const Cat& sphere = Cat::sphere(str(matched.value(u"sphere")));
        badge = new IconBadge({ .icon = sphere.icon, .color = sphere.hue, .size = 36 });
        badge->setObjectName(QStringLiteral("weekSphereBadge"));
    } else {
        badge = new IconBadge({ .icon = KevaGlyph::edit, .color = kAccent, .size = 36 });
        badge->setObjectName(QStringLiteral("weekEditBadge"));
    }
    head->addWidget(badge, 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->setSpacing(4);
    words->addWidget(
        weekCardText(chosenTitle(current).value_or(QString()), cardTitle(), {}, QStringLiteral("weekTitle")));
    const QString how = str(matched.value(u"how"));
    if (!how.isEmpty())
        words->addWidget(weekCardText(how, secondary(13.5), &AppTokens::muted, QStringLiteral("weekHow")));
    head->addLayout(words, 1);
    column->addLayout(head);

    auto* foot = new QHBoxLayout;
    foot->setSpacing(AppSpace::sm);
    foot->addWidget(
        weekCardText(texts->weekChosenNote(weekRange(current), Persona::instance().nameIn(QStringLiteral("nom"))),
            secondary(), &AppTokens::muted, QStringLiteral("weekChosenNote")),
        1);
    auto* again = new TextLink({ .label = texts->weekChange(), .onTap = change });
    again->setObjectName(QStringLiteral("weekChange"));
    foot->addWidget(again, 0, Qt::AlignVCenter);
    column->addSpacing(10);
    column->addLayout(foot);
    return body;
}

QWidget* WeekDecisionCard::askHow(const QString& lastTitle)
{
    const auto texts = t();
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(AppSpace::md);
    line->addWidget(new KevaIcon({ .glyph = KevaGlyph::chat, .color = kAccent, .size = 20 }), 0, Qt::AlignVCenter);
    auto* label = weekCardText(texts->weekAskHow(lastTitle, Persona::instance().nameIn(QStringLiteral("dat"))),
        textStyle(14, QFont::Normal, 20), {}, QStringLiteral("weekAskHowText"));
    // Lets a click on the words fall through to the card, which has the tap handler.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(label, 1);
    line->addWidget(
        new KevaIcon({ .glyph = KevaGlyph::right, .color = &AppTokens::muted, .size = 18 }), 0, Qt::AlignVCenter);
    // The handler holds copies of the callback and the text and reads nothing from this card,
    // which may be redrawn or dropped while the chat opens.
    auto open = m_args.onOpenChat;
    const QString prefill = texts->weekAskPrefill(lastTitle);
    auto* card = new GlassCard({ .child = row, .onTap = [open, prefill] {
                                    if (open)
                                        open(prefill);
                                } });
    card->setObjectName(QStringLiteral("weekAskHow"));
    card->setAccessibleName(label->text());
    return card;
}

// `option` is the id of an option, "skip" or "custom"; `text` is filled only for "custom". The
// three functions run inside sendWeekAnswer(), which draws the busy face, sends, and draws again
// at the end.
QCoro::Task<void> WeekDecisionCard::choose(QString option, std::optional<QString> text)
{
    std::function<void()> draw = [this] { render(); };
    std::function<QCoro::Task<QJsonObject>()> send = [this, option, text] {
        // sendWeekAnswer() calls this before its first wait on the send, so the card is still
        // there and the week is the one on show.
        const QString week = str(currentOf(m_args.week).value(u"week"));
        return Api::instance().chooseWeek(option, text, week);
    };
    std::function<void(const QJsonObject&, bool)> heard = [this](const QJsonObject& reply, bool cardShown) {
        // A card that is gone hears nothing, and nor does anyone through it.
        if (!cardShown)
            return;
        // Reset only after a reply: when the send fails, the options stay open for another try.
        // m_busy is still true here, so a setWeek() from the callback draws the busy face, and
        // sendWeekAnswer() draws the final one afterwards.
        m_changing = false;
        // The parent may rebuild and drop this card inside the call.
        const auto onChanged = m_args.onChanged;
        // From here on only locals are used, so weekAnswered() gets the reply even when the
        // callback has destroyed the card.
        const QJsonObject answer = reply;
        if (onChanged)
            onChanged(answer);
        weekAnswered().set(answer);
    };
    co_await sendWeekAnswer(this, m_busy, std::move(draw), std::move(send), std::move(heard));
}

QCoro::Task<void> WeekDecisionCard::custom(std::optional<QString> start)
{
    QPointer<WeekDecisionCard> self(this);
    // Without a given start the dialog opens with the own text stored for this week, so that it
    // can be edited further.
    const QString from = start.value_or(str(currentOf(m_args.week).value(u"custom")));
    const std::optional<QString> written = co_await askWeekCustom(this, from);
    // A cancelled dialog gives no value, and an empty text is treated the same: nothing is sent.
    // The card may also have gone while the dialog was open.
    if (!self || !written || written->isEmpty())
        co_return;
    const QString option = QStringLiteral("custom");
    co_await choose(option, *written);
}

// ---- WeekCustomDialog

WeekCustomDialog::WeekCustomDialog(QWidget* window, const QString& start)
    : ModalOverlay(window, AppRadii::sheet, AppRadii::sheet)
{
    setObjectName(QStringLiteral("weekCustomDialog"));
    const auto texts = t();
    auto* column = new QVBoxLayout(panel());
    column->setContentsMargins(AppSpace::xl, AppSpace::xl, AppSpace::xl, AppSpace::xl);
    column->setSpacing(AppSpace::xs);
    auto* heading = new StyledText(texts->weekCustomTitle(), textStyle(20, QFont::DemiBold, 26), panel());
    heading->setObjectName(QStringLiteral("title"));
    heading->setHeading(true);
    column->addWidget(heading);
    column->addSpacing(AppSpace::md);

    auto* field = new CappedLineEdit(kLimit, panel());
    m_field = field;
    m_field->setObjectName(QStringLiteral("customField"));
    m_field->setPlaceholderText(texts->weekCustomHint());
    m_field->setAccessibleName(texts->weekCustomTitle());
    m_field->setText(start);
    new SentenceCaps(m_field);
    m_field->setMinimumHeight(40);
    column->addWidget(m_field);
    m_counter = lengthCounter(field, panel());
    m_counter->setObjectName(QStringLiteral("customCounter"));
    column->addWidget(m_counter);
    column->addSpacing(AppSpace::lg);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(AppSpace::sm);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(texts->actionCancel(), panel());
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setProperty("variant", QStringLiteral("text"));
    buttons->addWidget(cancel);
    // Ends without a text, which askWeekCustom() tells apart from an answer by the type of the
    // outcome.
    connect(cancel, &QPushButton::clicked, this, [this] { finish(); });
    auto* choose = new QPushButton(texts->weekChoose(), panel());
    choose->setObjectName(QStringLiteral("choose"));
    buttons->addWidget(choose);
    // The button and the Return key end the dialog alike, with the text trimmed. It may be empty
    // then; custom() drops it in that case.
    connect(choose, &QPushButton::clicked, this, [this] { finish(m_field->text().trimmed()); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { finish(m_field->text().trimmed()); });
    column->addLayout(buttons);
}

void WeekCustomDialog::focusField()
{
    m_field->setFocus(Qt::OtherFocusReason);
    // Puts the cursor behind the prefilled text without selecting it, so that typing continues the
    // text instead of replacing it.
    m_field->end(false);
}

QRect WeekCustomDialog::panelRect(const QSize& window) const
{
    // The panel is 80 narrower than the window, held between 280 and 480 and no wider than the
    // window itself: a window of 1000 gives 480, 400 gives 320, 300 gives 280 and 250 gives 250.
    const int w = std::min(window.width(), std::clamp(window.width() - 80, 280, 480));
    const int wanted = panel()->hasHeightForWidth() ? panel()->heightForWidth(w) : panel()->sizeHint().height();
    // The panel takes the height it needs at that width, up to what leaves a margin above and
    // below.
    const int h = std::min(wanted, window.height() - 2 * AppSpace::xl);
    return QRect((window.width() - w) / 2, (window.height() - h) / 2, w, h);
}

QCoro::Task<std::optional<QString>> askWeekCustom(QWidget* context, QString start)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        co_return std::nullopt;
    auto* dialog = new WeekCustomDialog(window, start);
    dialog->open();
    dialog->focusField();
    const QVariant answer = co_await dialog->outcome();
    // The type is compared, as toString() would turn a cancelled outcome into an empty text and
    // the caller could not tell the two apart.
    if (answer.metaType() != QMetaType::fromType<QString>())
        co_return std::nullopt;
    co_return answer.toString();
}
