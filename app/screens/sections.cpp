/*
 * Builds the workspace's sections screen from one server reply, along with the pages that open
 * from it. _load() stores the reply or the failure, and render() then replaces the whole body from
 * m_reply, m_error and m_busy, so a state change shows up only after a render(). Hiding, restoring
 * and installing a section go through _change(), which refuses a second change while one runs and
 * reloads the list before it frees the buttons. An install starts in the catalog page, where
 * previewTemplate() writes the chosen id into a shared slot and pops the page, and _openCatalog()
 * then reads the slot. The screen can be deleted while a coroutine waits, so they check a QPointer
 * before touching it again.
 */
#include "screens/sections.h"

#include "api.h"
#include "base/async.h"
#include "features/journal/calendar_view.h"
#include "features/tasks/lists.h"
#include "format.h"
#include "l10n/l10n.h"
#include "nav.h"
#include "screens/workspace_note.h"
#include "ui/icons.h"
#include "ui/overlays.h"
#include "ui/page_navigator.h"
#include "ui/page_parts.h"
#include "ui/sliced_column.h"
#include "ui/states.h"
#include "ui/styled_text.h"

#include <QtCore/QEvent>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

#include <qcoro/qcorosignal.h>

#include <cmath>
#include <memory>

Q_LOGGING_CATEGORY(lcSections, "dorvo.sections")

namespace {

// A shell tab and the icon of its row. The label is not kept here, because render() asks
// tabTitle() for it and so follows a language change.
struct BuiltIn {
    int tab;
    KevaGlyph glyph;
};

// render() adds one row per entry, in this order.
constexpr BuiltIn kBuiltIns[] = {
    { Tabs::time, KevaGlyph::time },
    { Tabs::growth, KevaGlyph::growth },
    { Tabs::health, KevaGlyph::health },
    { Tabs::study, KevaGlyph::study },
    { Tabs::money, KevaGlyph::money },
};

KevaIcon* rowIcon(KevaGlyph glyph)
{
    return new KevaIcon({ .glyph = glyph, .size = 20 });
}

QPushButton* textButton(const QString& label, const char* name)
{
    auto* button = new QPushButton(label);
    button->setObjectName(QString::fromLatin1(name));
    button->setProperty("variant", QStringLiteral("text"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Only a JSON true hides a section. A missing value, null, 1 or the string "true" leaves it among
// the visible ones.
bool isHiddenSection(const QJsonObject& section)
{
    const QJsonValue hidden = section.value(QStringLiteral("hidden"));
    return hidden.isBool() && hidden.toBool();
}

QList<QJsonObject> sectionsOf(const QJsonObject& reply)
{
    return mapsOf(reply.value(QStringLiteral("sections")));
}

// The arguments are taken by value, so the coroutine owns them while it waits. The revision is
// that of the section as its row was drawn. A failure passes through to _change(), which reloads
// first if it is a conflict.
QCoro::Task<void> changeVisibility(QString id, QJsonObject section, bool hidden)
{
    const qint64 revision = wholeRevision(section);
    co_await Api::instance().setSectionHidden(id, revision, hidden);
}

// The catalog page's answer: the template chosen in the preview.
QCoro::Task<void> previewTemplate(
    QPointer<SubPage> catalog, QString templateId, std::shared_ptr<std::optional<QString>> chosen)
{
    // A template id without a known name has no title for the dialog, and the page may already be
    // closed. In both cases nothing opens and the slot stays empty.
    const std::optional<QString> name = sectionTemplateName(templateId);
    if (!catalog || !name)
        co_return;
    const auto texts = t();
    QWidget* window = catalog->window();
    ConfirmOptions options;
    options.title = *name;
    auto* dialog = new ConfirmDialog(window, texts->sectionsInstall(), texts->sectionsPreview(), options);
    dialog->setObjectName(QStringLiteral("templatePreview"));
    // The three blocks on lines of their own, 12 px below the text.
    if (auto* column = qobject_cast<QVBoxLayout*>(dialog->panel()->layout())) {
        auto* blocks = new QWidget(dialog->panel());
        auto* lines = new QVBoxLayout(blocks);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(0);
        for (const QString& block : { texts->sectionsText(), texts->sectionsTasks(), texts->planCalendarTitle() }) {
            auto* line = new StyledText(block, dialog->messageText()->textStyle(), blocks);
            line->setColor(&AppTokens::muted);
            lines->addWidget(line);
        }
        // The gap goes right after the message and the blocks after the gap. With the message at
        // index 1, the spacing lands at 2 and the blocks at 3, ahead of whatever followed the
        // message.
        const int at = column->indexOf(dialog->messageText());
        column->insertSpacing(at + 1, AppSpace::md);
        column->insertWidget(at + 2, blocks);
    }
    dialog->open();
    // The catalog can be closed while the dialog waits here, which is why the pointer is tested
    // again below.
    const QVariant answer = co_await dialog->outcome();
    // Only the add button answers yes; any other way out is no.
    const bool yes = answer.metaType() == QMetaType::fromType<bool>() && answer.toBool();
    if (!yes || !catalog)
        co_return;
    // pop() takes the top page, so it may run only while the catalog is that page. Otherwise it
    // would close something else.
    PageNavigator* navigator = PageNavigator::of(catalog);
    if (!navigator || navigator->top() != catalog.data())
        co_return;
    *chosen = templateId;
    // The slot has to be filled before this call: popping the catalog ends the wait in
    // _openCatalog(), which reads the slot next.
    navigator->pop();
}

// The lists screen limited to the section's list.
QWidget* sectionTasksPage(const QString& listId)
{
    auto* page = new ListsScreen({ .listId = listId });
    page->setObjectName(QStringLiteral("sectionTasks"));
    page->setProperty("listId", listId);
    return page;
}

// The plan calendar of the section's plans and its list's tasks.
QWidget* sectionCalendarPage(const QString& sectionId, const QString& listId)
{
    auto* page = new PlanCalendar({ .section = sectionId, .listId = listId });
    page->setObjectName(QStringLiteral("sectionCalendar"));
    page->setProperty("sectionId", sectionId);
    page->setProperty("listId", listId);
    return page;
}

} // namespace

// ---- helpers shared with the notes

std::optional<QString> sectionTemplateName(const QString& templateId)
{
    // Texts are looked up at the time of the call, so the same id gives a name in the language
    // then in force.
    const auto texts = t();
    if (templateId == QLatin1String("defense"))
        return texts->sectionsDefense();
    if (templateId == QLatin1String("project"))
        return texts->sectionsProject();
    if (templateId == QLatin1String("study-week"))
        return texts->sectionsStudyWeek();
    // Callers treat an empty result as "do not offer": _openCatalog() leaves such a template out,
    // and previewTemplate() opens no dialog for it.
    return std::nullopt;
}

// ---- the section's page

QWidget* createSectionPage(const QJsonObject& section)
{
    // The ids are copied out of the JSON, so the row callbacks below carry just the strings they
    // need.
    const QString id = str(section.value(QStringLiteral("id")));
    const QString title = str(section.value(QStringLiteral("title")));
    const QString listId = str(section.value(QStringLiteral("list_id")));
    const QString noteId = str(section.value(QStringLiteral("note_id")));
    const auto texts = t();

    // The callbacks capture this raw pointer. That holds because the rows are added to the page
    // and do not outlive it.
    auto* page = new SubPage({ .title = title });
    page->setObjectName(QStringLiteral("sectionPage"));
    page->setProperty("sectionId", id);
    auto* note
        = new NavRow({ .label = texts->sectionsText(), .leading = rowIcon(KevaGlyph::note), .onTap = [page, noteId] {
                          detach(WorkspaceNote::open(page, noteId));
                      } });
    note->setObjectName(QStringLiteral("sectionNote"));
    auto* tasks
        = new NavRow({ .label = texts->sectionsTasks(), .leading = rowIcon(KevaGlyph::lists), .onTap = [page, listId] {
                          detach(pushPageAndWait(page, sectionTasksPage(listId)));
                      } });
    tasks->setObjectName(QStringLiteral("sectionTasksRow"));
    auto* calendar = new NavRow({ .label = texts->planCalendarTitle(),
        .leading = rowIcon(KevaGlyph::calendar),
        .onTap = [page, id, listId] { detach(pushPageAndWait(page, sectionCalendarPage(id, listId))); } });
    calendar->setObjectName(QStringLiteral("sectionCalendarRow"));
    page->addChild(note);
    page->addChild(tasks);
    page->addChild(calendar);
    return page;
}

QCoro::Task<void> openWorkspaceSection(QWidget* context, QJsonObject section)
{
    QWidget* page = createSectionPage(section);
    co_await pushPageAndWait(context, page);
}

// ---- the sections screen

SectionsScreen::SectionsScreen(std::function<void(int)> onOpen, QWidget* parent)
    : SubPage({ .title = t()->sectionsTitle(),
                  .action = textButton(t()->sectionsTemplates(), "sectionsTemplates"),
                  .onRefresh = [this] { return _load(); } },
        parent)
    , m_onOpen(std::move(onOpen))
{
    // The templates button was created for the base class before this object's members existed, so
    // it is fetched back by its object name. m_templates has no default value and must be set
    // before render() uses it.
    setObjectName(QStringLiteral("sectionsScreen"));
    m_templates = findChild<QPushButton*>(QStringLiteral("sectionsTemplates"));
    // Stays hidden until a reply offers a template that is not installed yet.
    m_templates->hide();
    // The offer is worked out at the click, so the catalog reflects the latest reply and not the
    // one present at construction.
    connect(m_templates, &QPushButton::clicked, this, [this] { detach(_openCatalog(offeredTemplates())); });
    // A tab page: no back bar, the tab margins.
    if (auto* bar = findChild<QWidget*>(QStringLiteral("appBar")))
        bar->hide();
    if (QLayout* list = scrollArea()->widget()->layout())
        list->setContentsMargins(AppSpace::tab);
    header()->titleText()->setTextStyle(AppTokens::light.styles().workspaceTitle());
    // With no reply and no error yet, this first pass shows the loading state and the built-in
    // rows. The request itself waits for showEvent().
    render();
}

// Compares template ids with section ids. With templates "defense" and "project" and an installed
// section whose id is "project", the result is just "defense". Before the first reply the list is
// empty, which also keeps the button hidden.
QStringList SectionsScreen::offeredTemplates() const
{
    if (!m_reply)
        return {};
    QStringList installed;
    for (const QJsonObject& section : sectionsOf(*m_reply))
        installed << str(section.value(QStringLiteral("id")));
    QStringList offered;
    // An id that is not a string is skipped and not turned into an empty name.
    for (const QJsonValue& id : m_reply->value(QStringLiteral("templates")).toArray())
        if (id.isString() && !installed.contains(id.toString()))
            offered << id.toString();
    return offered;
}

// The first show starts the load. Coming back to the tab later does not repeat it; a refresh, a
// retry or a change does.
void SectionsScreen::showEvent(QShowEvent* event)
{
    SubPage::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    detach(_load());
}

void SectionsScreen::changeEvent(QEvent* event)
{
    // The labels are plain strings set at build time, so a new language needs a new body.
    if (event->type() == QEvent::LanguageChange)
        render();
    SubPage::changeEvent(event);
}

// Failures end up in m_error and are not thrown on, so callers such as _change() can await this
// without a handler of their own.
QCoro::Task<void> SectionsScreen::_load()
{
    QPointer<SectionsScreen> self(this);
    std::exception_ptr failure;
    std::optional<QJsonObject> reply;
    try {
        reply = co_await Api::instance().sections();
    } catch (...) {
        failure = std::current_exception();
    }
    // The page may have been deleted during the request, and from here on members are used.
    if (!self)
        co_return;
    if (reply) {
        m_reply = *reply;
        m_error = nullptr;
    } else {
        // The earlier reply is kept, so after a failed refresh the known sections stay on screen
        // below the error box.
        m_error = failure;
    }
    render();
}

QCoro::Task<void> SectionsScreen::_change(std::function<QCoro::Task<void>()> call)
{
    // No suspension lies between this test and setting the flag, so two quick taps cannot both get
    // through.
    if (m_busy)
        co_return;
    m_busy = true;
    render();
    QPointer<SectionsScreen> self(this);
    // The exception is carried out of the handler because C++ does not allow co_await inside a
    // catch block, and the conflict path has to await a reload.
    std::exception_ptr failure;
    try {
        co_await call();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        // The reload moves the row to its new group. The rows are not edited in place.
        co_await _load();
    } else {
        // After a conflict the user sees the server's current lists before the message.
        if (isConflict(failure))
            co_await _load();
        if (!self)
            co_return;
        toast(this, t()->notSavedError(failureText(failure)));
    }
    if (!self)
        co_return;
    // Cleared only after the reload, so the buttons stay disabled until the rows hold the server's
    // new revisions.
    m_busy = false;
    render();
}

QCoro::Task<void> SectionsScreen::_openCatalog(QStringList offered)
{
    QPointer<SectionsScreen> self(this);
    // Shared by this coroutine and the previews started from the rows, so it lives as long as
    // either of them needs it.
    auto chosen = std::make_shared<std::optional<QString>>();
    auto* catalog = new SubPage({ .title = t()->sectionsTemplates() });
    catalog->setObjectName(QStringLiteral("sectionsCatalog"));
    for (const QString& id : offered) {
        const std::optional<QString> name = sectionTemplateName(id);
        if (!name)
            continue;
        auto* row = new NavRow({ .label = *name, .leading = rowIcon(KevaGlyph::grid), .onTap = [catalog, id, chosen] {
                                    detach(previewTemplate(catalog, id, chosen));
                                } });
        row->setObjectName(QStringLiteral("template"));
        row->setProperty("templateId", id);
        catalog->addChild(row);
    }
    // Resumes when the catalog closes, whether by going back or by the pop in previewTemplate().
    // The slot is still empty if nothing was chosen.
    co_await pushPageAndWait(this, catalog);
    if (!self || !*chosen)
        co_return;
    // The name in the language of now, which is also the new section's title.
    const QString templateId = **chosen;
    const std::optional<QString> name = sectionTemplateName(templateId);
    if (!name)
        co_return;
    const QString title = *name;
    // Id and title are captured by value, because _change() calls this later from its own frame.
    std::function<QCoro::Task<void>()> call
        = [templateId, title] { return Api::instance().installSection(templateId, title); };
    co_await _change(call);
}

void SectionsScreen::setHidden(const QJsonObject& section, bool hidden)
{
    const QString id = str(section.value(QStringLiteral("id")));
    // The lambda is not itself a coroutine: it hands its captures by value to changeVisibility(),
    // so the running task does not depend on the lambda staying alive.
    std::function<QCoro::Task<void>()> call = [id, section, hidden] { return changeVisibility(id, section, hidden); };
    detach(_change(call));
}

QWidget* SectionsScreen::installedRow(const QJsonObject& section)
{
    const bool hidden = isHiddenSection(section);
    const auto texts = t();
    auto* toggle = textButton(hidden ? texts->sectionsRestore() : texts->sectionsHide(), hidden ? "restore" : "hide");
    // render() runs when m_busy changes, which turns these buttons off and on again.
    toggle->setEnabled(!m_busy);
    // The handler keeps its own copy of the section, since m_reply can be replaced while the row
    // exists.
    connect(toggle, &QPushButton::clicked, this, [this, section, hidden] { setHidden(section, !hidden); });
    // A hidden section gets an empty callback: its row can be restored but not opened.
    std::function<void()> onTap;
    if (!hidden)
        onTap = [this, section] { detach(openWorkspaceSection(this, section)); };
    auto* row = new NavRow({ .label = str(section.value(QStringLiteral("title"))),
        .leading = rowIcon(KevaGlyph::panel),
        .trailing = toggle,
        .onTap = std::move(onTap) });
    row->setObjectName(QStringLiteral("section"));
    row->setProperty("sectionId", str(section.value(QStringLiteral("id"))));
    row->setProperty("hiddenSection", hidden);
    return row;
}

// Builds a complete new body and then swaps it in. An error and an earlier reply can both be
// shown; the loading state appears only when there is neither.
void SectionsScreen::render()
{
    const auto texts = t();
    header()->titleText()->setText(texts->sectionsTitle());
    m_templates->setText(texts->sectionsTemplates());
    // Empty after everything on offer has been installed, so the button disappears again.
    m_templates->setVisible(m_reply && !offeredTemplates().isEmpty());
    m_templates->setEnabled(!m_busy);

    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("sectionsBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    if (m_error)
        column->addWidget(new ErrorBox(m_error, [this] { detach(_load()); }));
    if (!m_reply && !m_error)
        column->addWidget(new Loading);
    if (m_reply) {
        const QList<QJsonObject> sections = sectionsOf(*m_reply);
        QList<QJsonObject> visible;
        QList<QJsonObject> hidden;
        // Splits the list in one pass and keeps the server's order within both groups.
        for (const QJsonObject& section : sections)
            (isHiddenSection(section) ? hidden : visible) << section;
        column->addWidget(new SectionTitle({ .title = texts->sectionsMine() }));
        if (visible.isEmpty()) {
            auto* empty = secondaryText(texts->sectionsEmpty());
            empty->setObjectName(QStringLiteral("sectionsEmpty"));
            column->addWidget(empty);
        }
        // Built a slice at a time, as the page is scrolled: the server's list has no bound.
        const auto rows = [this](QList<QJsonObject> list) {
            // The list is captured by copy, since later slices are built long after render() has
            // returned and m_reply may have changed by then.
            return new SlicedColumn(
                list.size(), [this, list](qsizetype i) -> QWidget* { return installedRow(list.at(i)); });
        };
        column->addWidget(rows(visible));
        if (!hidden.isEmpty()) {
            auto* caption = new SectionTitle({ .title = texts->workspaceHiddenSections() });
            caption->setObjectName(QStringLiteral("hiddenCaption"));
            column->addWidget(caption);
            column->addWidget(rows(hidden));
        }
    }
    // The built-in sections need no reply, so they can be used while loading and after a failure.
    column->addWidget(new SectionTitle({ .title = texts->workspaceTools() }));
    for (const BuiltIn& builtIn : kBuiltIns) {
        const int tab = builtIn.tab;
        auto* row = new NavRow({ .label = tabTitle(tab), .leading = rowIcon(builtIn.glyph), .onTap = [this, tab] {
                                    if (m_onOpen)
                                        m_onOpen(tab);
                                } });
        row->setObjectName(QStringLiteral("builtIn"));
        row->setProperty("tab", tab);
        column->addWidget(row);
    }

    // The old rows may be the ones whose tap got us here: they go once this event is done.
    if (m_body) {
        // Hidden at once, so that the old and the new body are not visible together until the
        // deletion happens.
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = body;
    addChild(body);
    body->show();
}

QWidget* createSectionsPage(std::function<void(int)> onOpen, QWidget* parent)
{
    return new SectionsScreen(std::move(onOpen), parent);
}
