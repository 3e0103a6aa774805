/*
 * Shows the months that have a story, offers to write the current one, and links to a second page
 * below the list. Loading fetches the answer, and `render` rebuilds the whole column from the
 * stored answer and error, so no widget in it outlives a render. Asking for a month to be written
 * and coming back from a month's page both end in a new load, which keeps the list in line with
 * the server. Callbacks and coroutines that may outlive the screen hold it through a `QPointer`
 * and check it before use.
 */
#include "features/progress/story_library.h"

#include "api.h"
#include "base/async.h"
#include "base/json.h"
#include "features/progress/helped.h"
#include "features/progress/story_page.h"
#include "features/progress/while_writing.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "ui/icons.h"
#include "ui/page_navigator.h"
#include "ui/page_read.h"
#include "ui/sliced_column.h"
#include "ui/states.h"
#include "ui/styled_text.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>

#include <algorithm>

namespace {

constexpr MaterialIcon kBook { 0xe666 }; // auto_stories
constexpr MaterialIcon kNote { 0xe745 }; // edit_note
constexpr MaterialIcon kLeaf { 0xea35 }; // eco
constexpr MaterialIcon kChevron { 0xe5cc }; // chevron_right
// Far beyond any month's name.
constexpr qsizetype kMonthChars = 80;

QString assistant()
{
    return Persona::instance().nameIn(QStringLiteral("nom"));
}

// The thin strip in the tokens' gradient at the start of a month card.
class GradientStrip : public QWidget {
public:
    GradientStrip() { setFixedWidth(4); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppGradient& gradient = tokens(this).gradient;
        QLinearGradient fill(0, 0, 0, height());
        fill.setColorAt(0, gradient.begin);
        fill.setColorAt(1, gradient.end);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 2, 2);
    }
};

} // namespace

QString MonthCard::titleOf(const QString& title, const QString& month)
{
    // Cuts everything up to the first hyphen or dash, with the spaces after it: "April — Rain"
    // becomes "Rain". A title without a dash stays whole. When nothing is left, as with "April —"
    // or an empty title, the month's own name is used.
    static const QRegularExpression lead(QStringLiteral("^[^—–-]*[—–-]\\s*"));
    QString out = title;
    out.remove(lead);
    return out.isEmpty() ? storyMonthTitle(month) : out;
}

QString MonthCard::statusOf(const QJsonObject& item)
{
    // Only a literal true counts: a missing field, a number or a string leaves the month shown as
    // a draft.
    QString status = item.value(u"final") == QJsonValue(true) ? t()->storyFinal() : t()->storyDraft();
    if (item.value(u"edited") == QJsonValue(true))
        status += QStringLiteral(" · ") + t()->storyEdited();
    return status;
}

MonthCard::MonthCard(const QJsonObject& item, std::function<void()> onTap, QWidget* parent)
    : GlassCard({ .onTap = std::move(onTap) }, parent)
{
    setObjectName(QStringLiteral("monthCard"));
    const QString month = str(item.value(u"month"));
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(AppSpace::md);
    row->addWidget(new GradientStrip);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(AppSpace::xxs);
    m_month = new StyledText(storyMonthTitle(month), textStyle(13, QFont::Normal, 0));
    m_month->setColor(&AppTokens::muted);
    m_title = new StyledText(titleOf(str(item.value(u"title")), month), textStyle(16, QFont::DemiBold, 0));
    m_title->setMaxLines(2);
    m_status = new StyledText(statusOf(item), textStyle(13, QFont::DemiBold, 0));
    m_status->setColor(Hue::violet);
    lines->addWidget(m_month);
    lines->addWidget(m_title);
    lines->addWidget(m_status);
    // The stretch gives the text all the spare width and so keeps the chevron at the card's right
    // edge.
    row->addLayout(lines, 1);
    row->addWidget(new IconView(kChevron, 20, &AppTokens::muted), 0, Qt::AlignVCenter);
    setChild(body);
}

StoryLibraryScreen::StoryLibraryScreen(QWidget* parent)
    : SubPage({ .title = t()->storyTitle(), .subtitle = t()->storySubtitle(), .onRefresh = [this] { return load(); } },
        parent)
    , m_writing(new WhileWriting(this))
{
    setObjectName(QStringLiteral("storyLibrary"));
    auto* content = new QWidget;
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(AppSpace::md);
    addChild(content);
    // Drawn once before there is an answer, so the page is not blank while the first load runs.
    // The column must exist by now, since `render` fills it.
    render();
    detach(load(), "story library load");
}

bool StoryLibraryScreen::isWriting() const
{
    // An empty key is no month being written.
    return m_answer && !str(m_answer->value(u"busy")).isEmpty();
}

QCoro::Task<void> StoryLibraryScreen::load()
{
    const QString path = QStringLiteral("/api/story");
    QCoro::Task<QJsonObject> read = Api::instance().get(path);
    // Gives the steps what only this screen knows: whether a month is being written, how to
    // redraw, and how to load again while polling.
    PageRead steps = m_writing->steps(
        m_answer, [this] { return isWriting(); }, [this] { render(); },
        [this] { detach(load(), "story library poll"); });
    co_await readForPage(this, std::move(read), m_error, std::move(steps));
}

// The month is taken by value because the coroutine goes on after its caller has returned; a
// reference could dangle at the first wait.
QCoro::Task<void> StoryLibraryScreen::writeNow(QString month)
{
    // The screen can be closed during the request, so no member may be touched after the wait
    // until this pointer has been checked.
    QPointer<StoryLibraryScreen> self(this);
    try {
        const QString path = QStringLiteral("/api/story/write");
        const QJsonObject body { { QStringLiteral("month"), month } };
        co_await Api::instance().post(path, body);
    } catch (...) {
        // The list shows whether writing began.
    }
    // Loads after a failure as well as a success. It stands outside the handler because `co_await`
    // is not allowed inside a catch block.
    if (self)
        co_await load();
}

QCoro::Task<void> StoryLibraryScreen::openMonth(QString month)
{
    QPointer<StoryLibraryScreen> self(this);
    // Resumes once the month's page is done; the load that follows picks up whatever changed
    // there.
    co_await pushPageAndWait(this, new StoryPageScreen(month));
    if (self)
        co_await load();
}

void StoryLibraryScreen::render()
{
    clearLayout(m_column);
    // The old button goes with the cleared column, so the pointer is reset at once. It also stays
    // null on every path below that offers no button.
    m_writeNow = nullptr;
    // Returning here also protects the dereference of `m_answer` just below, which needs an answer
    // to be present.
    if (!addReadState(m_column, m_error, m_answer.has_value(), [this] { detach(load(), "story library retry"); }))
        return;
    const QJsonObject& answer = *m_answer;
    const bool writing = isWriting();
    const bool on = answer.value(u"on") == QJsonValue(true);
    const QString current = str(answer.value(u"current"));
    // The widgets built below keep this in their callbacks, which run long after `render` has
    // returned.
    QPointer<StoryLibraryScreen> self(this);

    if (writing) {
        auto* line = new QWidget;
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(AppSpace::md);
        row->addWidget(new Spinner({ .size = 16, .color = Hue::violet }));
        row->addWidget(new StyledText(t()->storyWriting(assistant()), textStyle(14, QFont::Normal, 0)), 1);
        auto* card = new GlassCard({ .child = line, .tint = Hue::violet });
        card->setObjectName(QStringLiteral("writingCard"));
        m_column->addWidget(card);
    }

    const QList<QJsonObject> months = mapsOf(answer.value(u"months"));
    // Keeps its own copy of the month key, so a click asks for the month that was current when the
    // button was drawn. Inside it, `self->writeNow` is the coroutine, not this lambda.
    const auto writeNow = [self, current] {
        if (self)
            detach(self->writeNow(current), "story write now");
    };
    if (!months.isEmpty()) {
        // With March and February listed and April current, the button is offered; once April has
        // a card it is not, since the month is then reached through the card.
        const bool hasCurrent = std::any_of(months.begin(), months.end(),
            [&current](const QJsonObject& item) { return str(item.value(u"month")) == current; });
        // Years of months are built as they are scrolled to.
        auto* cards = new SlicedColumn(
            months.size(),
            [self, months](qsizetype i) -> QWidget* {
                // The rows are built after `render` has ended, so the builder owns a copy of the
                // list. Each card in turn keeps its month key and not its index.
                const QString month = str(months.at(i).value(u"month"));
                return new MonthCard(months.at(i), [self, month] {
                    if (self)
                        detach(self->openMonth(month), "story month");
                });
            },
            m_column->spacing());
        // Cards far from the view go and come back as it nears them.
        cards->setDropsFarRows(true);
        cards->setObjectName(QStringLiteral("monthCards"));
        m_column->addWidget(cards);
        if (on && !writing && !hasCurrent) {
            // A plain button lays its whole label out: the server's month key is cut first.
            m_writeNow = new QPushButton(tintedIcon(kNote, tokens(this).hue(Hue::violet)),
                t()->storyWriteNow() + QStringLiteral(" · ") + shownLine(storyMonthTitle(current), kMonthChars));
            m_writeNow->setProperty("variant", QStringLiteral("text"));
            m_writeNow->setObjectName(QStringLiteral("writeNow"));
            connect(m_writeNow, &QPushButton::clicked, this, writeNow);
            m_column->addWidget(m_writeNow, 0, Qt::AlignLeft);
        }
    } else {
        // While a month is being written, or when `on` is not true, no button is made and the
        // empty state receives a null action.
        if (on && !writing) {
            m_writeNow = new QPushButton(t()->storyWriteNow());
            m_writeNow->setProperty("variant", QStringLiteral("filled"));
            m_writeNow->setObjectName(QStringLiteral("writeNow"));
            connect(m_writeNow, &QPushButton::clicked, this, writeNow);
        }
        auto* empty = new EmptyState({ .icon = kBook,
            .title = t()->storyEmptyTitle(),
            .text = t()->storyEmptyText(assistant()),
            .action = m_writeNow });
        empty->setObjectName(QStringLiteral("storyEmpty"));
        m_column->addWidget(empty);
    }

    // Added whenever there is an answer, below the month cards and the empty state alike.
    auto* helped = new GlassCard({ .child = new NavRow({ .label = t()->storyHelped(),
                                       .detail = t()->storyHelpedHint(),
                                       .leading = new IconView(kLeaf, 22, Hue::teal),
                                       .onTap =
                                           [self] {
                                               // The navigator is checked before the page is
                                               // created, so a tap with no navigator around does
                                               // nothing and leaves no page without an owner.
                                               if (self && PageNavigator::of(self))
                                                   PageNavigator::of(self)->push(new HelpedScreen);
                                           } }),
        .tint = Hue::teal });
    helped->setObjectName(QStringLiteral("helpedRow"));
    auto* section = new QWidget;
    auto* sectionColumn = new QVBoxLayout(section);
    sectionColumn->setContentsMargins(0, AppSpace::md, 0, 0);
    sectionColumn->setSpacing(AppSpace::sm);
    sectionColumn->addWidget(new SectionTitle({ .title = t()->storyHelpedSection() }));
    sectionColumn->addWidget(helped);
    m_column->addWidget(section);
}

void StoryLibraryScreen::changeEvent(QEvent* event)
{
    // The header belongs to the base page and is not rebuilt by `render`, so its texts are set by
    // hand; the subtitle may be absent. The column's texts were fixed when its widgets were made,
    // so it is built again from the stored answer, without a new request.
    if (event->type() == QEvent::LanguageChange) {
        header()->titleText()->setText(t()->storyTitle());
        if (StyledText* subtitle = header()->subtitleText())
            subtitle->setText(t()->storySubtitle());
        render();
    }
    SubPage::changeEvent(event);
}
