/*
 * Finds a workspace tab by name in a dialog whose list narrows as the user types. The text of the
 * field, trimmed and lower-cased, becomes the query; each change of it replaces the rows with the
 * candidates whose names contain it, and the panel's height is worked out again from the new
 * content. A tapped row, or Enter when one match is left, finishes the dialog with the tab's
 * number. The coroutine that opened the dialog waits for that outcome and passes the number to the
 * caller's callback.
 */
#include "shell/section_search.h"

#include "l10n/l10n.h"
#include "nav.h"
#include "persona.h"
#include "shell/sidebar.h"
#include "ui/icons.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"

#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

#include <algorithm>

namespace {

// The destinations in the order the search lists them.
constexpr int kCandidates[] = { Tabs::today, Tabs::lists, Tabs::chat, Tabs::notes, Tabs::sections, Tabs::time,
    Tabs::growth, Tabs::health, Tabs::study, Tabs::money, Tabs::settings };

// The least space kept above and below the panel, so its height is at most the window's height
// less 48.
constexpr int kDialogInset = 24;

// Names go through the same lower-casing as the typed query, because the match itself is
// case-sensitive.
QString lower(const QString& text)
{
    return text.toLower();
}

// A found destination: its glyph and its name.
class ResultRow : public TapSurface {
public:
    ResultRow(KevaGlyph glyph, const QString& label, std::function<void()> onTap, QWidget* parent)
        : TapSurface(parent)
    {
        setObjectName(QStringLiteral("searchResult"));
        setMinimumHeight(44);
        setFeedbackShape(AppRadii::sm);
        setFocusRing(true);
        setCursor(Qt::PointingHandCursor);
        setText(label);
        setAccessibleName(label);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(AppSpace::sm, 0, AppSpace::sm, 0);
        row->setSpacing(AppSpace::md);
        row->addWidget(
            new KevaIcon({ .glyph = glyph, .color = &AppTokens::muted, .size = 20 }, this), 0, Qt::AlignVCenter);
        auto* text = new StyledText(label, textStyle(15, QFont::Normal, 22), this);
        text->setMaxLines(1);
        text->setWrap(false);
        // An ignored width hint keeps a long name from widening the row; the list has no
        // horizontal scroll bar to reach the rest.
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(text, 1, Qt::AlignVCenter);
        setOnTap(std::move(onTap));
    }
};

// As tall as its content, so the dialog fits the list until the window runs out of room.
class ResultScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // QScrollArea bounds its own hint, so a long list would get less height than it needs even in
    // a tall window. The content's full hint is given instead, and the zero minimum lets the
    // layout shrink the area once panelRect has capped the panel.
    QSize sizeHint() const override
    {
        const QWidget* content = widget();
        return content ? QSize(content->sizeHint().width(), content->sizeHint().height()) : QScrollArea::sizeHint();
    }
    QSize minimumSizeHint() const override { return { 0, 0 }; }
};

} // namespace

// Built anew on each call, so labels and names follow the current texts and persona.
QList<SearchCandidate> searchCandidates()
{
    const auto texts = t();
    QList<SearchCandidate> candidates;
    for (const int tab : kCandidates) {
        SearchCandidate candidate;
        candidate.tab = tab;
        candidate.label = workspaceDestinationLabel(tab);
        candidate.names << lower(candidate.label);
        // Some tabs answer to a second name. It only widens the match: the row still shows the
        // label.
        if (tab == Tabs::today)
            candidate.names << lower(texts->workspaceToday());
        else if (tab == Tabs::chat)
            candidate.names << lower(Persona::instance().nameIn(QStringLiteral("nom")));
        else if (tab == Tabs::lists)
            candidate.names << lower(texts->listsTitle());
        candidates << candidate;
    }
    return candidates;
}

QList<SearchCandidate> searchMatches(const QString& query)
{
    QList<SearchCandidate> matches;
    // The loop owns the temporary list, so a match can be moved out of it.
    for (SearchCandidate& candidate : searchCandidates()) {
        const bool found = query.isEmpty()
            || std::any_of(candidate.names.cbegin(), candidate.names.cend(),
                [&query](const QString& name) { return !name.isEmpty() && name.contains(query); });
        if (found)
            matches << std::move(candidate);
    }
    return matches;
}

SectionSearchDialog::SectionSearchDialog(QWidget* window)
    : ModalOverlay(window, AppRadii::sheet, AppRadii::sheet)
{
    setObjectName(QStringLiteral("sectionSearch"));
    const auto texts = t();
    auto* column = new QVBoxLayout(panel());
    column->setContentsMargins(AppSpace::xl, AppSpace::xl, AppSpace::xl, AppSpace::lg);
    column->setSpacing(0);

    m_title = new StyledText(texts->workspaceSearch(), textStyle(20, QFont::DemiBold, 26, -0.25, 20), panel());
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setHeading(true);
    column->addWidget(m_title);
    column->addSpacing(AppSpace::lg);

    m_field = new QLineEdit(panel());
    m_field->setObjectName(QStringLiteral("query"));
    m_field->setPlaceholderText(texts->workspaceFindSection());
    m_field->setAccessibleName(texts->workspaceFindSection());
    m_field->setClearButtonEnabled(true);
    column->addWidget(m_field);
    column->addSpacing(AppSpace::sm);

    auto* scroll = new ResultScroll(panel());
    m_scroll = scroll;
    scroll->setObjectName(QStringLiteral("results"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_results = new QWidget;
    m_resultList = new QVBoxLayout(m_results);
    m_resultList->setContentsMargins(0, AppSpace::xs, 0, AppSpace::xs);
    m_resultList->setSpacing(0);
    m_empty = new StyledText(texts->workspaceSearchEmpty(), AppType(AppTokens::light).secondary(), m_results);
    m_empty->setObjectName(QStringLiteral("empty"));
    m_empty->setColor(&AppTokens::muted);
    m_resultList->addWidget(m_empty);
    m_resultList->addStretch(1);
    scroll->setWidget(m_results);
    column->addWidget(scroll, 1);
    column->addSpacing(AppSpace::md);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(texts->actionCancel(), panel());
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setProperty("variant", QStringLiteral("text"));
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    column->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, [this] { finish(); });
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Typing "No" gives "no", and a space after it gives "no" again, so the rows are left
        // alone.
        const QString query = text.trimmed().toLower();
        if (query == m_query)
            return;
        m_query = query;
        rebuild();
        place();
    });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { submit(); });
    rebuild();
}

QList<QAbstractButton*> SectionSearchDialog::rows() const
{
    QList<QAbstractButton*> rows;
    for (int i = 0; i < m_resultList->count(); ++i)
        if (auto* row = qobject_cast<QAbstractButton*>(m_resultList->itemAt(i)->widget()))
            rows << row;
    return rows;
}

void SectionSearchDialog::rebuild()
{
    // The rows leave the layout at once, so rows() no longer finds them, but they live on as
    // children of m_results until the event loop deletes them. Hiding them keeps them from being
    // painted over the new ones.
    for (QAbstractButton* row : rows()) {
        m_resultList->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    m_matches = searchMatches(m_query);
    int at = 0;
    for (const SearchCandidate& candidate : m_matches) {
        const KevaGlyph glyph = destinationGlyph(candidate.tab).value_or(KevaGlyph::grid);
        // The row's callback holds its own copy of the candidate, since the next rebuild replaces
        // m_matches.
        auto* row = new ResultRow(
            glyph, candidate.label, [this, candidate] { pick(candidate); }, m_results);
        row->setProperty("tab", candidate.tab);
        // Rows go in from index 0, which keeps the empty-list text and the stretch behind them.
        m_resultList->insertWidget(at++, row);
        // Layouts leave hidden widgets out of their size hint, so the row must be shown before the
        // panel is measured.
        row->show();
    }
    m_empty->setVisible(m_matches.isEmpty());
    // The panel's height follows the list.
    m_resultList->invalidate();
    m_scroll->updateGeometry();
    panel()->layout()->invalidate();
}

void SectionSearchDialog::submit()
{
    // With no match or several, Enter does nothing and the dialog stays open.
    if (m_matches.size() == 1)
        pick(m_matches.first());
}

void SectionSearchDialog::pick(const SearchCandidate& candidate)
{
    finish(candidate.tab);
}

QRect SectionSearchDialog::panelRect(const QSize& window) const
{
    const int w = qMin(window.width() - 2 * AppSpace::lg, kContentWidth + 2 * AppSpace::xl);
    const int wanted = panel()->layout()->sizeHint().height();
    const int h = qMax(0, qMin(wanted, window.height() - 2 * kDialogInset));
    // The top stays put while the list shrinks under the user's typing.
    const int tallest = qMin(qMax(wanted, m_tallest), window.height() - 2 * kDialogInset);
    // Kept before the window's limit is applied. In a window 800 high, a first height of 500 puts
    // the top at 150; when typing cuts the content to 200, the top is still (800 - 500) / 2 = 150
    // and only the height drops.
    m_tallest = qMax(m_tallest, wanted);
    return QRect((window.width() - w) / 2, qMax(kDialogInset, (window.height() - tallest) / 2), w, h);
}

QCoro::Task<void> showSectionSearch(QWidget* context, SectionSearchArgs args)
{
    QPointer<QWidget> mounted(context);
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        co_return;
    auto* dialog = new SectionSearchDialog(window);
    dialog->open();
    dialog->field()->setFocus(Qt::OtherFocusReason);
    const QVariant picked = co_await dialog->outcome();
    // The context can be destroyed while the dialog is open; the pick is then dropped.
    if (!mounted)
        co_return;
    // Cancel finishes without a value, so only a picked tab arrives as an int.
    if (picked.typeId() == QMetaType::Int && args.onPick)
        args.onPick(picked.toInt());
}
