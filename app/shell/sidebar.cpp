/*
 * Builds the workspace's column of destinations and the bar above its pages. A tap sends a tab
 * number or a section out through a callback and moves no highlight by itself; that happens when
 * the owner calls setIndex() or setSelectedSection(), which both end in select(). Destination rows
 * are made once with empty labels that retext() fills, at construction and after a language
 * change. Section rows are built bit by bit by a sliced column and reused between lists, so
 * select() reaches those already placed and the builder sets the state of the others as it makes
 * them.
 */
#include "shell/sidebar.h"

#include "l10n/l10n.h"
#include "nav.h"
#include "ui/sliced_column.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QFrame>
#include <QtWidgets/QScrollArea>

namespace {

// Destination rows top to bottom; a divider goes before Time and before Settings.
constexpr int kOrder[] = { Tabs::today, Tabs::lists, Tabs::chat, Tabs::notes, Tabs::sections, Tabs::time, Tabs::growth,
    Tabs::health, Tabs::study, Tabs::money, Tabs::settings };

constexpr int kRowHeight = 40;
constexpr int kGlyph = 18;
const QString kProduct = QStringLiteral("Dorvo");

// The line sits in a padded box, so the room around it belongs to the divider and the column can
// keep one small spacing for its rows.
QWidget* divider(QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(AppSpace::sm, AppSpace::sm - AppSpace::xxs, AppSpace::sm, AppSpace::sm - AppSpace::xxs);
    auto* line = new QFrame(box);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    column->addWidget(line);
    return box;
}

} // namespace

// Each tab listed in kOrder needs a case here, because the sidebar's constructor dereferences the
// result without testing it.
std::optional<KevaGlyph> destinationGlyph(int tab)
{
    switch (tab) {
    case Tabs::today:
        return KevaGlyph::calendar;
    case Tabs::time:
        return KevaGlyph::time;
    case Tabs::chat:
        return KevaGlyph::chat;
    case Tabs::money:
        return KevaGlyph::money;
    case Tabs::health:
        return KevaGlyph::health;
    case Tabs::study:
        return KevaGlyph::study;
    case Tabs::lists:
        return KevaGlyph::lists;
    case Tabs::settings:
        return KevaGlyph::settings;
    case Tabs::growth:
        return KevaGlyph::growth;
    case Tabs::notes:
        return KevaGlyph::note;
    case Tabs::sections:
        return KevaGlyph::grid;
    default:
        return std::nullopt;
    }
}

// ---- SidebarRow

SidebarRow::SidebarRow(KevaGlyph glyph, const QString& label, std::function<void()> onTap, QWidget* parent)
    : TapSurface(parent)
{
    // The checked state is the row's selection; there is no second flag to keep in step with it.
    setCheckable(true);
    setMinimumHeight(kRowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFeedbackShape(AppRadii::sm);
    setPressScale(0.98);
    setFocusRing(true);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(AppSpace::md - AppSpace::xxs, 0, AppSpace::sm, 0);
    row->setSpacing(AppSpace::sm);
    m_icon = new KevaIcon({ .glyph = glyph, .color = &AppTokens::muted, .size = kGlyph }, this);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    m_label = new StyledText(QString(), textStyle(14, QFont::Normal, 20), this);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setMaxLines(1);
    m_label->setWrap(false);
    // With its width hint ignored, a long title cannot widen the row; the label takes what the
    // icon leaves over.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_label, 1, Qt::AlignVCenter);
    setLabel(label);
    setOnTap(std::move(onTap));
    // Called directly because setSelected(false) on a new row returns early and would leave the
    // label without its colour.
    restyle();
}

void SidebarRow::setSelected(bool selected)
{
    if (selected == isChecked())
        return;
    setChecked(selected);
    restyle();
}

// The inner label is what shows. The row's own text and accessible name repeat it for code and
// assistive tools that look at the row instead of its children.
void SidebarRow::setLabel(const QString& label)
{
    m_label->setText(label);
    setText(label);
    setAccessibleName(label);
}

QString SidebarRow::label() const
{
    return m_label->text();
}

// Only the weight and the colours depend on the selection. The size and line height passed are the
// same in both states, so selecting a row does not change its height.
void SidebarRow::restyle()
{
    const bool selected = isChecked();
    m_label->setTextStyle(textStyle(14, selected ? QFont::DemiBold : QFont::Normal, 20));
    m_label->setColor(selected ? &AppTokens::ink : &AppTokens::muted);
    m_icon->setColor(selected ? &AppTokens::accentColor : &AppTokens::muted);
    update();
}

void SidebarRow::paintSurface(QPainter& painter)
{
    // An unselected row paints no background of its own. The tint below uses the same radius as
    // the feedback shape, so both follow the same corners.
    if (!isChecked())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(tokens(this).ink, 0.04));
    painter.drawRoundedRect(QRectF(rect()), AppRadii::sm, AppRadii::sm);
}

// ---- WorkspaceBrand

WorkspaceBrand::WorkspaceBrand(std::function<void()> onTap, QWidget* parent)
    : TapSurface(parent)
{
    setObjectName(QStringLiteral("workspaceBrand"));
    setMinimumHeight(kRowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFeedbackShape(AppRadii::sm);
    setFocusRing(true);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(AppSpace::sm, 0, AppSpace::sm, 0);
    row->setSpacing(AppSpace::sm);
    row->addWidget(new KevaIcon({ .glyph = KevaGlyph::brand, .size = 24 }, this), 0, Qt::AlignVCenter);
    auto* name = new StyledText(kProduct, textStyle(16, QFont::DemiBold, 22, -0.2), this);
    name->setMaxLines(1);
    name->setWrap(false);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(name, 1, Qt::AlignVCenter);
    setOnTap(std::move(onTap));
    retext();
}

// Run by the sidebar's retext() as well as the constructor. The visible name is not translated, so
// only the tooltip and the accessible name are renewed.
void WorkspaceBrand::retext()
{
    const QString today = t()->workspaceToday();
    setToolTip(today);
    setAccessibleName(kProduct + QStringLiteral(". ") + today);
}

// ---- KevaSidebar

KevaSidebar::KevaSidebar(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("sidebar"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the width of the viewport and fill its height; without it the rows
    // would stay at the content's own size hint. Sideways scrolling is off, so the rows have to
    // fit the fixed width.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("sidebarContent"));
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(AppSpace::sm, AppSpace::md, AppSpace::sm, AppSpace::md);
    list->setSpacing(AppSpace::xxs);

    auto* brandRow = new QHBoxLayout;
    brandRow->setSpacing(AppSpace::xs);
    // The callbacks in m_args are tested at the time of the tap, so the owner may leave any of
    // them empty.
    m_brand = new WorkspaceBrand(
        [this] {
            if (m_args.onSelect)
                m_args.onSelect(Tabs::today);
        },
        content);
    brandRow->addWidget(m_brand, 1);
    auto* chatButton = new TapSurface(content);
    chatButton->setObjectName(QStringLiteral("showChat"));
    chatButton->setFixedSize(32, 32);
    chatButton->setFeedbackShape(AppRadii::sm);
    chatButton->setFocusRing(true);
    chatButton->setCursor(Qt::PointingHandCursor);
    auto* chatIcon = new QHBoxLayout(chatButton);
    chatIcon->setContentsMargins(0, 0, 0, 0);
    chatIcon->addWidget(
        new KevaIcon({ .glyph = KevaGlyph::panel, .color = &AppTokens::muted, .size = kGlyph }, chatButton), 0,
        Qt::AlignCenter);
    chatButton->setOnTap([this] {
        if (m_args.onShowChat)
            m_args.onShowChat();
    });
    // Hidden explicitly, since a child otherwise appears together with its parent. It stays so
    // until setChatButtonShown(true).
    chatButton->hide();
    m_chatButton = chatButton;
    brandRow->addWidget(chatButton, 0, Qt::AlignVCenter);
    list->addLayout(brandRow);

    m_search = new SidebarRow(
        KevaGlyph::search, QString(),
        [this] {
            if (m_args.onSearch)
                m_args.onSearch();
        },
        content);
    m_search->setObjectName(QStringLiteral("sidebarSearch"));
    // Search is an action and not a destination, so it cannot hold the selected state. It is also
    // kept out of m_rows, which means select() and the label loop in retext() pass it by.
    m_search->setCheckable(false);
    list->addWidget(m_search);
    list->addSpacing(AppSpace::sm);

    for (const int tab : kOrder) {
        if (tab == Tabs::time || tab == Tabs::settings)
            list->addWidget(divider(content));
        auto* row = new SidebarRow(
            *destinationGlyph(tab), QString(),
            [this, tab] {
                if (m_args.onSelect)
                    m_args.onSelect(tab);
            },
            content);
        // The table is indexed by tab number, so its entries have to stand in the order of the tab
        // values.
        row->setObjectName(QStringLiteral("sidebarRow_") + QLatin1String(tabTable()[tab].name));
        m_rows[tab] = row;
        list->addWidget(row);
    }

    // Divider, heading and rows share one block, so hiding it removes all three while there are no
    // sections.
    m_sectionBlock = new QWidget(content);
    m_sectionBlock->setObjectName(QStringLiteral("sidebarSections"));
    m_sectionList = new QVBoxLayout(m_sectionBlock);
    m_sectionList->setContentsMargins(0, 0, 0, 0);
    m_sectionList->setSpacing(AppSpace::xxs);
    m_sectionList->addWidget(divider(m_sectionBlock));
    m_sectionHeading = new StyledText(QString(), textStyle(12, QFont::DemiBold, 16, 0.2), m_sectionBlock);
    m_sectionHeading->setObjectName(QStringLiteral("sectionsHeading"));
    m_sectionHeading->setColor(&AppTokens::faint);
    auto* heading = new QHBoxLayout;
    heading->setContentsMargins(AppSpace::md - AppSpace::xxs, AppSpace::xs, AppSpace::sm, AppSpace::xs);
    heading->addWidget(m_sectionHeading);
    m_sectionList->addLayout(heading);
    m_sectionBlock->hide();
    list->addWidget(m_sectionBlock);
    // Takes the spare height in a tall window, which keeps the rows together at the top.
    list->addStretch(1);
    scroll->setWidget(content);

    setFixedWidth(m_args.wide ? kWideWidth : kNarrowWidth);
    // These two read the rows, the search row, the brand and the heading, so they run after
    // everything above exists.
    retext();
    select();
}

// Progress, goals and life have no row of their own and light the growth row instead. A tab with
// neither a row nor a case here leaves every destination row unlit.
int KevaSidebar::highlightOf(int tab)
{
    if (tab == Tabs::progress || tab == Tabs::goals || tab == Tabs::life)
        return Tabs::growth;
    return tab;
}

// Gives null for a tab that has no row, such as Tabs::life; highlightOf() is not applied here.
SidebarRow* KevaSidebar::row(int tab) const
{
    const auto it = m_rows.find(tab);
    return it == m_rows.end() ? nullptr : it->second;
}

void KevaSidebar::setIndex(int index)
{
    if (index == m_args.index)
        return;
    m_args.index = index;
    select();
}

void KevaSidebar::setWide(bool wide)
{
    if (wide == m_args.wide)
        return;
    m_args.wide = wide;
    setFixedWidth(wide ? kWideWidth : kNarrowWidth);
}

void KevaSidebar::setChatButtonShown(bool shown)
{
    // isVisibleTo() tells whether the button would show if the sidebar did. isVisible() is false
    // while the window is still closed, so a button already set to show would look hidden.
    if (m_chatButton->isVisibleTo(this) != shown)
        m_chatButton->setVisible(shown);
}

void KevaSidebar::setSections(const QList<QJsonObject>& sections)
{
    // A reload that brings the same list stops here and leaves the rows and the column untouched.
    if (sections == m_sections)
        return;
    // Set before the new column is made, because its builder reads the sections from this member
    // by index.
    m_sections = sections;
    // Rows built for the last list are handed to the new column in order: a row whose section did
    // not change keeps its widget and its text; only what shows is built at all.
    // Rows handed to the last column that it never placed go now.
    for (qsizetype i = m_sectionRows.size(); i < m_handedRows.size(); ++i)
        if (SidebarRow* row = m_handedRows.at(i))
            row->deleteLater();
    // Guarded pointers: a row destroyed before the builder asks for it reads as null, and a new
    // one is made in its place.
    QList<QPointer<SidebarRow>> kept;
    for (SidebarRow* row : std::as_const(m_sectionRows)) {
        // Hidden by the move itself, not by hand: the new column shows it as it places it.
        row->setParent(m_sectionBlock);
        kept << row;
    }
    // The builder fills this again as it places rows. Until then select() cannot reach a kept row,
    // so the builder has to set its selection.
    m_sectionRows.clear();
    // Rows are matched by position, not by id: going from sections A, B, C to B, C relabels the
    // first two rows and deletes the third.
    while (kept.size() > sections.size()) {
        // Later: a new list may arrive while one of these rows is handling its tap.
        if (SidebarRow* row = kept.takeLast())
            row->deleteLater();
    }
    // Remembered for the next call. If the column has placed three of five handed rows when
    // another list arrives, the fourth and fifth are in no other list and have to be deleted from
    // this one.
    m_handedRows = kept;
    // The kept rows have already been moved to the block, so deleting the old column does not take
    // them along.
    if (m_sectionColumn) {
        m_sectionList->removeWidget(m_sectionColumn);
        m_sectionColumn->hide();
        m_sectionColumn->deleteLater();
    }
    m_sectionColumn = new SlicedColumn(
        sections.size(),
        [this, kept](qsizetype index) -> QWidget* {
            SidebarRow* row = index < kept.size() ? kept.at(index).data() : nullptr;
            const QJsonObject& section = m_sections.at(index);
            // Titles are the user's own text: shown as plain text.
            const QString title = section.value(QStringLiteral("title")).toString();
            if (!row) {
                // The section is looked up by position when the row is tapped, so a reused row
                // opens the section it now stands for without a new handler. The bound covers a
                // list that has become shorter in the meantime.
                row = new SidebarRow(KevaGlyph::panel, title, [this, index] {
                    if (m_args.onSection && index < m_sections.size())
                        m_args.onSection(m_sections.at(index));
                });
                row->setObjectName(QStringLiteral("sidebarSection"));
            } else if (row->label() != title) {
                row->setLabel(title);
            }
            const QString id = section.value(QStringLiteral("id")).toString();
            // select() compares this property with the selected id, so it is renewed for reused
            // rows too, even when their title is unchanged.
            row->setProperty("sectionId", id);
            row->setSelected(m_selectedSection && id == *m_selectedSection);
            m_sectionRows.append(row);
            return row;
        },
        AppSpace::xxs, m_sectionBlock);
    m_sectionList->addWidget(m_sectionColumn);
    m_sectionBlock->setVisible(!sections.isEmpty());
}

void KevaSidebar::setSelectedSection(const std::optional<QString>& id)
{
    if (id == m_selectedSection)
        return;
    m_selectedSection = id;
    select();
}

void KevaSidebar::select()
{
    // With a section selected no destination row is lit, not even that of the sections tab.
    // Clearing the selection hands the mark back to the row of the current tab.
    const int highlight = highlightOf(m_args.index);
    for (const auto& [tab, row] : m_rows)
        row->setSelected(!m_selectedSection && tab == highlight);
    for (SidebarRow* row : m_sectionRows)
        row->setSelected(m_selectedSection && row->property("sectionId").toString() == *m_selectedSection);
}

// Section rows are left out, because their titles come from the data and have no translation.
void KevaSidebar::retext()
{
    const auto texts = t();
    for (const auto& [tab, row] : m_rows)
        row->setLabel(workspaceDestinationLabel(tab));
    m_search->setLabel(texts->workspaceSearch());
    m_chatButton->setToolTip(texts->workspaceShowChat());
    m_chatButton->setAccessibleName(texts->workspaceShowChat());
    m_sectionHeading->setText(texts->sectionsMine());
    m_brand->retext();
}

void KevaSidebar::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retext();
    QWidget::changeEvent(event);
}

// ---- WorkspaceToolbar

WorkspaceToolbar::WorkspaceToolbar(std::function<void()> onProfile, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("toolbar"));
    setMinimumHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    // The bottom margin of 1 keeps the contents off the line that paintEvent() draws along the
    // lower edge.
    row->setContentsMargins(AppSpace::gutter, 0, AppSpace::md, 1);
    m_title = new StyledText(QString(), AppType(AppTokens::light).secondary(), this);
    m_title->setObjectName(QStringLiteral("toolbarTitle"));
    // The colour is given as a token of its own, so the label is not tied to the light set used to
    // look up its text style.
    m_title->setColor(&AppTokens::muted);
    m_title->setMaxLines(1);
    m_title->setWrap(false);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_title, 1, Qt::AlignVCenter);

    m_profile = new TapSurface(this);
    m_profile->setObjectName(QStringLiteral("profileButton"));
    m_profile->setFixedSize(36, 36);
    m_profile->setFeedbackShape(AppRadii::sm, 18);
    m_profile->setFocusRing(true);
    m_profile->setCursor(Qt::PointingHandCursor);
    auto* iconRow = new QHBoxLayout(m_profile);
    iconRow->setContentsMargins(0, 0, 0, 0);
    iconRow->addWidget(new KevaIcon({ .glyph = KevaGlyph::profile, .color = &AppTokens::muted, .size = 20 }, m_profile),
        0, Qt::AlignCenter);
    m_profile->setOnTap(std::move(onProfile));
    row->addWidget(m_profile, 0, Qt::AlignVCenter);
    m_profile->setToolTip(t()->sovelProfileTitle());
    m_profile->setAccessibleName(t()->sovelProfileTitle());
}

void WorkspaceToolbar::setTitle(const QString& title)
{
    // The workspace sets the title on every resize, so an unchanged one must not cause new text
    // layout.
    if (title != m_title->text())
        m_title->setText(title);
}

QString WorkspaceToolbar::title() const
{
    return m_title->text();
}

void WorkspaceToolbar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1), tokens(this).line);
}

void WorkspaceToolbar::changeEvent(QEvent* event)
{
    // Only the profile button is renewed here. The title was passed in already translated, and the
    // workspace sets it again on the same event.
    if (event->type() == QEvent::LanguageChange) {
        m_profile->setToolTip(t()->sovelProfileTitle());
        m_profile->setAccessibleName(t()->sovelProfileTitle());
    }
    QWidget::changeEvent(event);
}
