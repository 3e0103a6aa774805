/*
 * Builds the settings page from the document held by AppPrefs, whose sections and registry entries
 * say which rows to show, around a few cards that need no server data. rebuild() makes a new
 * column from AppPrefs, other singletons and the page's own flags and swaps it for the old one;
 * signals, loads and edits mostly end there. A row's handler calls save(), which sets m_saving,
 * rebuilds with the switches and choices inert, awaits the write and rebuilds again. Group modes,
 * the wake phrase download and the dictation model keep extra state in members. Coroutines and row
 * callbacks hold a QPointer, because the page can close while they wait.
 */
#include "screens/settings.h"

#include "api.h"
#include "appearance.h"
#include "base/async.h"
#include "base/json.h"
#include "base/lifecycle.h"
#include "calendar.h"
#include "format.h"
#include "l10n/l10n.h"
#include "persona.h"
#include "platform/caps.h"
#include "prefs.h"
#include "screens/alarms.h"
#include "screens/dictation_sheet.h"
#include "screens/limits_card.h"
#include "screens/mechanics.h"
#include "screens/persona_screen.h"
#include "screens/settings_editors.h"
#include "screens/settings_texts.h"
#include "screens/sign_out.h"
#include "screens/sovel_profile.h"
#include "screens/voice_picker.h"
#include "screens/zone_picker.h"
#include "speech_assets.h"
#include "stt.h"
#include "ui/icons.h"
#include "ui/overlays.h"
#include "ui/page_navigator.h"
#include "ui/sliced_column.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"
#include "update_line.h"
#include "usage.h"
#include "wake_ctl.h"

#include <QtCore/QEvent>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QPushButton>

#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

Q_LOGGING_CATEGORY(lcSettings, "dorvo.settings")

namespace {

using namespace std::chrono_literals;

constexpr MaterialIcon kPalette { 0xe40a };
constexpr MaterialIcon kAccessibility { 0xe84e };
constexpr MaterialIcon kPerson { 0xe7fd };
constexpr MaterialIcon kLogout { 0xe9ba };
constexpr MaterialIcon kGlobe { 0xe80b };
constexpr MaterialIcon kEdit { 0xe3c9 };
constexpr MaterialIcon kClock { 0xe8b5 };
constexpr MaterialIcon kTune { 0xe429 };

// The text limit of a text entry without "max_len".
constexpr int kDefaultMaxLength = 200;
// Entries of one section built at once; beyond, the section fills a block at a time as it is
// scrolled (no real registry comes near it).
constexpr qsizetype kEntriesAtOnce = 60;
// The group list can take the server a while to gather.
constexpr auto kGroupsTimeout = 90s;

// The entry's client-built row, if its "widget" names one.
const QStringList kWidgets { QStringLiteral("persona"), QStringLiteral("limits"), QStringLiteral("voice"),
    QStringLiteral("dictation"), QStringLiteral("alarms"), QStringLiteral("accessibility"),
    QStringLiteral("wake_word") };

// addSections() drops these entries before grouping, so they do not count towards a section's
// size, and a section holding nothing else is treated as empty.
bool neverShown(const QString& widget)
{
    return widget == u"tg_groups" || widget == u"home_tiles";
}

// The line height is 1.4 times the size, so the default 13 px text gets 18.2 px lines.
StyledText* mutedText(const QString& text, int px = 13)
{
    auto* view = new StyledText(text, textStyle(px, QFont::Normal, px * 1.4));
    view->setColor(&AppTokens::muted);
    return view;
}

// A hairline between two rows of one card, in the line colour of the theme in force.
class Divider : public QWidget {
public:
    // The height is fixed and the width is left to the column.
    Divider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The colour is read at paint time, so a theme change needs a repaint and not a rebuild.
        painter.fillRect(rect(), tokens(this).line);
    }
};

QWidget* divider()
{
    return new Divider;
}

// Stacks the rows without gaps. With dividers on, a line goes before each row except the first, so
// three rows get two lines.
QWidget* columnOf(const QList<QWidget*>& rows, bool dividers)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (dividers && i > 0)
            column->addWidget(divider());
        column->addWidget(rows[i]);
    }
    return box;
}

GlassCard* card(QWidget* child, const char* name = nullptr)
{
    auto* box = new GlassCard({ .child = child, .inset = QMargins(16, 4, 16, 4) });
    // A card left without a name here can still get one from rowFor(), which names rows that have
    // none.
    if (name)
        box->setObjectName(QString::fromLatin1(name));
    return box;
}

KevaIcon* glyph(KevaGlyph g)
{
    return new KevaIcon({ .glyph = g, .size = 20 });
}

IconView* icon(MaterialIcon m, ColorRef color = &AppTokens::muted)
{
    return new IconView(m, 20, color);
}

// Pads to two characters and does not cut: 7 becomes "07" and 12 stays "12".
QString twoDigits(const QJsonValue& value)
{
    return str(value).rightJustified(2, QLatin1Char('0'));
}

// One alarm of the alarms row: "07:05", with " · " and its date when it has one.
QString alarmLine(const QJsonObject& alarm)
{
    QString line
        = twoDigits(alarm.value(QLatin1String("hour"))) + u':' + twoDigits(alarm.value(QLatin1String("minute")));
    const QJsonValue date = alarm.value(QLatin1String("date"));
    // A date that is absent and a date that is null are treated alike.
    if (!date.isNull() && !date.isUndefined())
        line += QStringLiteral(" · ") + str(date);
    return line;
}

} // namespace

SettingsScreen::SettingsScreen(QWidget* parent)
    : SubPage({ .title = t()->settingsTitle(),
                  .subtitle = t()->settingsInWords(),
                  .onRefresh = [this] { return refresh(); } },
        parent)
{
    setObjectName(QStringLiteral("settingsScreen"));
    // This holder stays for the life of the page. rebuild() exchanges the column inside it, which
    // keeps the version line below it in place.
    auto* holder = new QWidget;
    m_holder = new QVBoxLayout(holder);
    m_holder->setContentsMargins(0, 0, 0, 0);
    m_holder->setSpacing(0);
    addChild(holder);
    // Below the rebuilt column, so the installed version is read once per page.
    auto* version = new UpdateVersionLine;
    version->setContentsMargins(AppSpace::xs, AppSpace::md, 0, AppSpace::md);
    addChild(version);
    // The page gets its fixed cards and a loading state straight away, before either load below
    // has answered.
    rebuild();

    connect(&AppPrefs::instance(), &AppPrefs::stateChanged, this, [this] {
        // A reload that brings the same document changes nothing on the page.
        if (AppPrefs::instance().state() != m_builtState)
            rebuild();
    });
    // The dictation choice has a signal of its own, so the comparison with the built document
    // above does not apply to it.
    connect(&AppPrefs::instance(), &AppPrefs::dictationChanged, this, &SettingsScreen::rebuild);
    // Only the appearance row names the mode; the rest paints from the tokens by itself, and a
    // rebuild would hold up the theme change's first frame.
    connect(&AppAppearance::instance(), &AppAppearance::modeChanged, this, [this](ThemeMode mode) {
        // The row is looked up by object name. If it or its detail text is missing, the full
        // rebuild does the work instead.
        auto* row = m_content ? m_content->findChild<NavRow*>(QStringLiteral("appearanceRow")) : nullptr;
        if (row && row->detailText())
            row->detailText()->setText(appearanceName(mode));
        else
            rebuild();
    });
    // The account card shows the display zone, so a calendar change redraws it.
    connect(&CalendarClock::instance(), &CalendarClock::changesChanged, this, &SettingsScreen::rebuild);
    // groupsBlock() puts the persona's name and form into its note.
    connect(&Persona::instance(), &Persona::dataChanged, this, &SettingsScreen::rebuild);
    // What the device reports may have changed while the app was in the background, so it is asked
    // again on return.
    connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this, [this](AppLifecycle::State state) {
        if (state == AppLifecycle::State::resumed)
            detach(loadPhone());
    });
    // Both loads run side by side, and neither waits for the other. Each brings the page up to
    // date on its own when it has something new.
    detach(loadServer());
    detach(loadPhone());
}

SettingsScreen::~SettingsScreen() = default;

void SettingsScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        // The header is outside the rebuilt column, so its texts are replaced by hand. The
        // subtitle is checked first because the header may have none.
        header()->titleText()->setText(t()->settingsTitle());
        if (header()->subtitleText())
            header()->subtitleText()->setText(t()->settingsInWords());
        rebuild();
    }
    SubPage::changeEvent(event);
}

// Has AppPrefs load the document. A new document reaches the page through stateChanged, so this
// method rebuilds just for the error state, before and after the load.
QCoro::Task<void> SettingsScreen::loadServer()
{
    QPointer<SettingsScreen> self(this);
    // Only an error box needs replacing by the loading state; the page as built shows the rest.
    if (m_loadError) {
        m_loadError.reset();
        rebuild();
    }
    co_await AppPrefs::instance().load();
    if (!self)
        co_return;
    const std::optional<QJsonObject>& state = AppPrefs::instance().state();
    // Having no document at all is what counts as failure. If an earlier document is still held,
    // the page keeps showing it and no error box appears.
    if (!state) {
        self->m_loadError = ApiError(t()->settingsLoadFailed(), 0);
        self->rebuild();
        co_return;
    }
    // The group list is fetched when the digest is switched on and no list has been read yet.
    // Later loads keep the list already held.
    const QJsonValue digest = AppPrefs::instance().current().value(QLatin1String("tg_digest"));
    if (digest.isBool() && digest.toBool() && !self->m_groups)
        detach(self->loadGroups());
}

// Refreshes what depends on this device: the dictation choice and whether the speech model is
// ready.
QCoro::Task<void> SettingsScreen::loadPhone()
{
    QPointer<SettingsScreen> self(this);
    // A changed choice is announced by dictationChanged, which rebuilds the page by itself. That
    // is why the test further down looks at the other two values alone.
    co_await AppPrefs::instance().loadMacDictation();
    if (!self)
        co_return;
    // No content watcher on this host.
    const bool watcherWas = std::exchange(self->m_watcher, false);
    const bool ready = co_await RodaDoz::instance().isReady();
    if (!self)
        co_return;
    // Nothing new: the rows already show it, and a rebuild would lay the whole page out again.
    if (!watcherWas && self->m_modelReady == ready)
        co_return;
    self->m_modelReady = ready;
    self->rebuild();
}

// The two steps run one after the other, so the refresh ends when both are done. The page may
// close between them.
QCoro::Task<void> SettingsScreen::refresh()
{
    QPointer<SettingsScreen> self(this);
    co_await loadServer();
    if (self)
        co_await self->loadPhone();
}

// Writes one setting. The first rebuild takes the handlers off the controls that write directly,
// and the last one puts them back and draws the value AppPrefs then holds.
QCoro::Task<void> SettingsScreen::save(QString key, QJsonValue value)
{
    QPointer<SettingsScreen> self(this);
    m_saving = true;
    rebuild();
    // Set only after the await returns normally, so both handlers lead to the same failure path
    // below.
    bool saved = false;
    try {
        co_await AppPrefs::instance().set(key, value);
        saved = true;
    } catch (const std::exception& error) {
        qCDebug(lcSettings) << "setting not saved:" << key << error.what();
    } catch (...) {
        qCDebug(lcSettings) << "setting not saved:" << key;
    }
    // The write itself is not cancelled when the page closes. What is dropped is the page's own
    // follow-up.
    if (!self)
        co_return;
    // Switching the digest on opens the groups block, which needs its list. The comparison is with
    // a JSON true, so switching it off does not start a read.
    if (saved && key == u"tg_digest" && value == QJsonValue(true) && !self->m_groups)
        detach(self->loadGroups());
    if (!saved)
        toast(self, t()->notSavedOffline());
    // Cleared before the rebuild, because the row builders read the flag to decide whether a
    // control gets a handler.
    self->m_saving = false;
    self->rebuild();
}

QCoro::Task<void> SettingsScreen::loadGroups()
{
    // The page's own load and the switch's save can both ask while the first read is on its way.
    if (m_groupsLoading)
        co_return;
    // Set before the first suspension, so a second caller finds it set.
    m_groupsLoading = true;
    QPointer<SettingsScreen> self(this);
    // With the old error gone and no list yet, groupsBlock() falls through to its spinner, so a
    // tap on retry is visible at once.
    m_groupsError = nullptr;
    rebuild();
    try {
        Api::GetOptions options;
        // Asks for a reply that does not come from the cache.
        options.cached = false;
        options.timeout = kGroupsTimeout;
        const QJsonObject reply = co_await Api::instance().get(QStringLiteral("/api/telegram/groups"), options);
        if (!self)
            co_return;
        self->m_groups = mapsOf(reply.value(QLatin1String("groups")));
    } catch (...) {
        // A failed request can also come back after the page has closed, so the handler needs the
        // same check as the normal path.
        if (!self)
            co_return;
        self->m_groupsError = std::current_exception();
    }
    // Reached after success and failure alike, which lets the retry link start another read.
    self->m_groupsLoading = false;
    self->rebuild();
}

// Shows the new mode first and sends it afterwards. If the request fails, the old mode is put
// back.
QCoro::Task<void> SettingsScreen::setGroup(QString id, QString mode)
{
    QPointer<SettingsScreen> self(this);
    if (!m_groups)
        co_return;
    // Holds three cases: empty when no group has this id, an undefined value when the group had no
    // "mode", and otherwise the previous mode.
    std::optional<QJsonValue> old;
    for (QJsonObject& group : *m_groups) {
        if (str(group.value(QLatin1String("id"))) != id)
            continue;
        old = group.value(QLatin1String("mode"));
        group.insert(QStringLiteral("mode"), mode);
    }
    // Draws the new choice before the server has answered.
    rebuild();
    try {
        QJsonObject body;
        body.insert(QStringLiteral("action"), QStringLiteral("mode"));
        body.insert(QStringLiteral("id"), id);
        body.insert(QStringLiteral("mode"), mode);
        co_await Api::instance().post(QStringLiteral("/api/telegram/groups"), body);
    } catch (...) {
        // The list can have gone away during the request, and without an old value there is
        // nothing to put back.
        if (!self || !self->m_groups || !old)
            co_return;
        // Only this group goes back; another change may have landed meanwhile.
        for (QJsonObject& group : *self->m_groups) {
            if (str(group.value(QLatin1String("id"))) != id)
                continue;
            // A group that had no "mode" loses the key again and is not given an undefined value.
            // groupsBlock() then draws it as "auto", as before.
            if (old->isUndefined())
                group.remove(QStringLiteral("mode"));
            else
                group.insert(QStringLiteral("mode"), *old);
        }
        self->rebuild();
    }
}

// Builds the page's changing part in a fixed order: appearance and accessibility, then the loading
// or error state if there is no document, then the account card, then the document's sections.
void SettingsScreen::rebuild()
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("settingsContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, AppSpace::sm, 0, 0);
    column->setSpacing(AppSpace::md);

    column->addWidget(fixedTop());
    const std::optional<QJsonObject>& state = AppPrefs::instance().state();
    // Remembered for the stateChanged handler, which skips the rebuild when the document equals
    // this one.
    m_builtState = state;
    if (!state) {
        // Without a document the page is either still waiting or has failed, and m_loadError
        // decides which of the two is shown.
        if (m_loadError) {
            QPointer<SettingsScreen> self(this);
            auto* box = new ErrorBox(*m_loadError, [self] {
                if (self)
                    detach(self->loadServer());
            });
            box->setObjectName(QStringLiteral("settingsError"));
            column->addWidget(box);
        } else {
            auto* loading = new Loading;
            loading->setObjectName(QStringLiteral("settingsLoading"));
            column->addWidget(loading);
        }
    }
    // Added with or without a document, so that signing out is possible while the settings cannot
    // be loaded.
    column->addWidget(fixedAccount());
    if (state)
        addSections(column, *state);

    // The old column stays until this point, so the limits card and the voice picker can be moved
    // into the new one instead of being deleted with the old.
    m_swap.swap(m_content, content, m_holder);
}

// Nothing here comes from the server document, so the card is complete from the first build.
QWidget* SettingsScreen::fixedTop()
{
    const auto texts = t();
    QPointer<SettingsScreen> self(this);
    auto* appearance = new NavRow({ .label = texts->appearanceTitle(),
        .detail = appearanceName(AppAppearance::instance().mode()),
        .leading = icon(kPalette),
        .onTap = [self] {
            if (self)
                detach(self->pickAppearance());
        } });
    // The modeChanged handler finds the row by this name to change its detail in place.
    appearance->setObjectName(QStringLiteral("appearanceRow"));
    auto* accessibility
        = new NavRow({ .label = texts->workspaceAccessibility(), .leading = icon(kAccessibility), .onTap = [self] {
                          if (self)
                              self->pushPage(self->accessibilityPage());
                      } });
    accessibility->setObjectName(QStringLiteral("accessibilityRow"));
    return card(columnOf({ appearance, accessibility }, true));
}

QWidget* SettingsScreen::fixedAccount()
{
    const auto texts = t();
    QPointer<SettingsScreen> self(this);
    auto* profile = new NavRow({ .label = texts->sovelProfileTitle(), .leading = icon(kPerson), .onTap = [self] {
                                    if (self)
                                        self->pushPage(new SovelProfileScreen);
                                } });
    profile->setObjectName(QStringLiteral("profileRow"));
    auto* signOut = new NavRow({ .label = texts->sovelAccountSignOut(), .leading = icon(kLogout), .onTap = [self] {
                                    if (self)
                                        detach(sovelSignOut(self));
                                } });
    signOut->setObjectName(QStringLiteral("signOutRow"));
    // No chosen zone means the calendar follows the device, and the row then says so.
    const std::optional<QString>& zone = CalendarClock::instance().displayZone();
    auto* zoneRow = new NavRow({ .label = texts->calendarDisplayZone(),
        .detail = zone ? *zone : texts->calendarDeviceZone(),
        .leading = icon(kGlobe),
        .onTap = [self] {
            if (self)
                detach(self->pickDisplayZone());
        } });
    zoneRow->setObjectName(QStringLiteral("zoneRow"));
    return card(columnOf({ profile, signOut, zoneRow }, true));
}

// Turns the document into section blocks. The sections list sets the order, and an entry whose
// section is not in that list is not drawn.
void SettingsScreen::addSections(QVBoxLayout* column, const QJsonObject& document)
{
    const QList<QJsonObject> sections = mapsOf(document.value(QLatin1String("sections")));
    if (sections.isEmpty())
        return;
    // Each section's entries in registry order, gathered in one pass over the registry.
    QHash<QString, QList<QJsonObject>> entries;
    // Grouping first means the registry is walked once here, and each section then finds its
    // entries by id.
    for (const QJsonObject& entry : mapsOf(document.value(QLatin1String("registry"))))
        if (!neverShown(str(entry.value(QLatin1String("widget")))))
            entries[str(entry.value(QLatin1String("section")))].append(entry);
    // Every real document is built at once; a huge one section by section as the page is scrolled.
    qsizetype atOnce = 0;
    qsizetype rows = 0;
    while (atOnce < sections.size() && rows < kEntriesAtOnce)
        rows += qMax<qsizetype>(1, entries.value(str(sections.at(atOnce++).value(QLatin1String("id")))).size());
    column->addWidget(new SlicedColumn(
        sections.size(),
        [this, sections, entries, document](qsizetype i) {
            const QJsonObject& section = sections.at(i);
            return sectionBlock(section, entries.value(str(section.value(QLatin1String("id")))), document);
        },
        AppSpace::md, nullptr, atOnce));
}

// Builds one section: a caption, then its rows. Returns null when there is nothing to show, so
// that no caption stands alone.
QWidget* SettingsScreen::sectionBlock(
    const QJsonObject& section, const QList<QJsonObject>& entries, const QJsonObject& document)
{
    const QString id = str(section.value(QLatin1String("id")));
    std::optional<QString> fixedModel;
    // The models section can show a fixed model in a row without a handler. It counts only if the
    // document holds an object with a string label; otherwise the section is treated like the
    // others.
    if (id == u"models") {
        const QJsonValue fixed = document.value(QLatin1String("fixed_chat_model"));
        const QJsonValue label = fixed.toObject().value(QLatin1String("label"));
        if (fixed.isObject() && label.isString())
            fixedModel = label.toString();
    }
    // A fixed model alone is enough to keep the section.
    if (entries.isEmpty() && !fixedModel)
        return nullptr;
    // Such a section appears as a single card that opens its own page. The test comes after the
    // one for emptiness, so a section without entries does not get a card.
    if (section.value(QLatin1String("page")) == QJsonValue(true))
        return mechanicsCard();

    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("section-") + id);
    auto* rows = new QVBoxLayout(block);
    rows->setContentsMargins(0, AppSpace::sm, 0, 0);
    rows->setSpacing(AppSpace::sm);
    auto* caption = new SectionTitle({ .title = fixedModel ? t()->settingsChatModel() : settingSectionTitle(section) });
    caption->setObjectName(QStringLiteral("caption"));
    rows->addWidget(caption);
    // Counts what was really added, since rowFor() can turn entries down and the number of entries
    // does not tell whether the block is empty.
    int added = 0;
    if (fixedModel) {
        auto* fixed = new NavRow({ .label = *fixedModel });
        fixed->setObjectName(QStringLiteral("fixedModel"));
        rows->addWidget(card(fixed));
        ++added;
    }

    // The rows of list[from, to) into `into`; switches that follow each other share a card.
    const auto addRows = [this](QVBoxLayout* into, const QList<QJsonObject>& list, qsizetype from, qsizetype to) {
        int made = 0;
        QList<QWidget*> toggles;
        // Closes the current run of switches. For the types bool, bool, enum, bool the result is a
        // card with two switches, the choice card and a card with one switch, which makes 3.
        const auto flushToggles = [&] {
            if (toggles.isEmpty())
                return;
            into->addWidget(card(columnOf(toggles, true), "switchGroup"));
            toggles.clear();
            ++made;
        };
        for (qsizetype i = from; i < to; ++i) {
            const QJsonObject& entry = list.at(i);
            QWidget* row = rowFor(entry);
            if (!row)
                continue;
            const QString type = str(entry.value(QLatin1String("type")));
            const QString widget = str(entry.value(QLatin1String("widget")));
            // Rows of type "system" sit in the shared card as the switches do. The persona and
            // limits rows are left out because they are widgets that bring their own card.
            if (type == u"bool" || (type == u"system" && widget != u"persona" && widget != u"limits")) {
                toggles.append(row);
                continue;
            }
            // The pending switches must go in before this row, or the order of the registry would
            // be lost.
            flushToggles();
            into->addWidget(row);
            ++made;
        }
        // Switches at the end of the range have no later row to flush them.
        flushToggles();
        return made;
    };
    if (entries.size() <= kEntriesAtOnce) {
        added += addRows(rows, entries, 0, entries.size());
    } else {
        // A registry of thousands is built a block of entries at a time, as the page is scrolled.
        const qsizetype blocks = (entries.size() + kEntriesAtOnce - 1) / kEntriesAtOnce;
        auto* sliced = new SlicedColumn(
            blocks,
            [addRows, entries](qsizetype index) -> QWidget* {
                auto* box = new QWidget;
                auto* column = new QVBoxLayout(box);
                column->setContentsMargins(0, 0, 0, 0);
                column->setSpacing(AppSpace::sm);
                // qMin() keeps the last block within the list. A run of switches that crosses a
                // block's edge continues in a new card.
                addRows(column, entries, index * kEntriesAtOnce, qMin(entries.size(), (index + 1) * kEntriesAtOnce));
                return box;
            },
            AppSpace::sm, nullptr, 1);
        rows->addWidget(sliced);
        ++added;
    }
    // Every entry was turned down, so the block goes together with the caption it already holds.
    if (added == 0) {
        delete block;
        return nullptr;
    }
    if (id == u"experimental")
        rows->addWidget(mutedText(t()->settingsExperimentalShort()));
    return block;
}

// Chooses the builder for one registry entry. Null means the entry has no row here, and
// sectionBlock() passes over it.
QWidget* SettingsScreen::rowFor(const QJsonObject& entry)
{
    const QString key = str(entry.value(QLatin1String("key")));
    const QString widget = str(entry.value(QLatin1String("widget")));
    // Both the key and the widget name are put to Caps, and a no for either one drops the row.
    if (!Caps::setting(key) || !Caps::setting(widget))
        return nullptr;
    QWidget* row = nullptr;
    // A known widget name wins over the entry's type, so such an entry is not also drawn as a
    // plain switch or text.
    if (kWidgets.contains(widget)) {
        row = widgetRow(entry);
    } else {
        const QString type = str(entry.value(QLatin1String("type")));
        if (type == u"bool")
            row = toggleRow(entry);
        else if (type == u"enum")
            row = choiceRow(entry);
        else if (type == u"text")
            row = key == u"evening_time" ? timeRow(entry) : textRow(entry);
    }
    // Builders that name their own row, such as dictationRow(), keep that name. The others become
    // "setting-" and the key.
    if (row && row->objectName().isEmpty())
        row->setObjectName(QStringLiteral("setting-") + key);
    return row;
}

// The names tested here match kWidgets. A name added to that list without a branch here would
// yield null, and its entry would vanish from the page.
QWidget* SettingsScreen::widgetRow(const QJsonObject& entry)
{
    const QString widget = str(entry.value(QLatin1String("widget")));
    const SettingTexts texts = settingTexts(entry);
    QWidget* row = nullptr;
    if (widget == u"persona")
        row = personaRow();
    else if (widget == u"limits")
        row = limitsRow();
    else if (widget == u"voice")
        row = voiceRow(entry);
    else if (widget == u"dictation")
        row = dictationRow(texts.title);
    else if (widget == u"alarms")
        row = alarmsRow(texts.title);
    else if (widget == u"accessibility")
        row = systemRow(texts.title);
    else if (widget == u"wake_word")
        row = wakeRow(texts.title, texts.detail.value_or(QString()));
    return row;
}

// Builds a switch with an optional warning and, for the group digest, the list of groups below it.
QWidget* SettingsScreen::toggleRow(const QJsonObject& entry)
{
    const QString key = str(entry.value(QLatin1String("key")));
    const SettingTexts texts = settingTexts(entry);
    const QJsonObject current = AppPrefs::instance().current();
    const QJsonValue value = current.value(key);
    QPointer<SettingsScreen> self(this);

    ToggleRow::Args args { .title = texts.title, .subtitle = texts.detail };
    // A value that is missing or not a boolean leaves the switch at its default.
    if (value.isBool())
        args.value = value.toBool();
    // While a write runs the row is built without a handler. The handler tests the flag once more
    // at the tap, because a write may have begun after the row was built.
    if (!m_saving)
        args.onChanged = [self, key](bool on) {
            if (self && !self->m_saving)
                detach(self->save(key, on));
        };
    auto* toggle = new ToggleRow(std::move(args));
    toggle->setObjectName(QStringLiteral("toggle"));

    QList<QWidget*> parts { toggle };
    const QJsonValue warning = entry.value(QLatin1String("warning"));
    if (!warning.isUndefined() && !warning.isNull()) {
        // For the digest, the app's own translated text takes the place of the one the entry
        // carries.
        auto* line = new StyledText(
            key == u"tg_digest" ? t()->settingsTgWarning() : str(warning), textStyle(13, QFont::Normal, 18));
        line->setObjectName(QStringLiteral("warning"));
        line->setColor(&AppTokens::amber);
        parts.append(line);
    }
    // The groups belong to a running digest, so they show only while the value is true.
    if (key == u"tg_digest" && value == QJsonValue(true))
        parts.append(groupsBlock());
    QWidget* row = columnOf(parts, false);
    // The space below is needed only when something follows the switch.
    row->layout()->setContentsMargins(0, 0, 0, parts.size() > 1 ? AppSpace::md : 0);
    return row;
}

// Builds a card with one radio row per option. The title and detail stand above them in the same
// card.
QWidget* SettingsScreen::choiceRow(const QJsonObject& entry)
{
    const QString key = str(entry.value(QLatin1String("key")));
    const SettingTexts texts = settingTexts(entry);
    const QJsonValue value = AppPrefs::instance().current().value(key);
    QPointer<SettingsScreen> self(this);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, AppSpace::md, 0, AppSpace::sm);
    column->setSpacing(AppSpace::xs);
    column->addWidget(new StyledText(texts.title, textStyle(15, QFont::Medium, 22)));
    if (texts.detail)
        column->addWidget(mutedText(*texts.detail));
    // A list of thousands of options is built as it is scrolled to.
    const QList<QJsonObject> options = mapsOf(entry.value(QLatin1String("options")));
    // Copied like the other captures, because option rows may be built while scrolling, long after
    // this call.
    const bool saving = m_saving;
    if (!options.isEmpty())
        column->addWidget(new SlicedColumn(
            options.size(),
            [self, key, value, options, saving](qsizetype i) {
                const QJsonObject& option = options.at(i);
                const QJsonValue id = option.value(QLatin1String("id"));
                // The ids are compared as JSON values, type included: the number 1 does not match
                // the string "1".
                RadioRow::Args args { .title = settingOptionLabel(key, option), .selected = id == value };
                if (!saving)
                    args.onTap = [self, key, id] {
                        if (self && !self->m_saving)
                            detach(self->save(key, id));
                    };
                auto* row = new RadioRow(std::move(args));
                row->setObjectName(QStringLiteral("option-") + str(id));
                return row;
            },
            AppSpace::xs));
    return card(body);
}

// Shows the stored text, or the entry's description when the text is empty, or a dash when there
// is neither.
QWidget* SettingsScreen::textRow(const QJsonObject& entry)
{
    const QString key = str(entry.value(QLatin1String("key")));
    const SettingTexts texts = settingTexts(entry);
    const QString value = str(AppPrefs::instance().current().value(key));
    QString detail = QStringLiteral("—");
    if (!value.isEmpty())
        detail = value;
    else if (texts.detail)
        detail = *texts.detail;
    QPointer<SettingsScreen> self(this);
    // Unlike the switches, a text row opens while a write runs: its own write comes only after editing.
    auto* row = new NavRow({ .label = texts.title, .detail = detail, .trailing = icon(kEdit), .onTap = [self, entry] {
                                if (self)
                                    detach(self->editText(entry));
                            } });
    return card(row);
}

// An empty value stands for the automatic time. The row then shows a clock icon and says so in its
// detail; a chosen time is shown in place of the icon, with a reset link below.
QWidget* SettingsScreen::timeRow(const QJsonObject& entry)
{
    const QString key = str(entry.value(QLatin1String("key")));
    const SettingTexts texts = settingTexts(entry);
    const QString value = str(AppPrefs::instance().current().value(key));
    std::optional<QString> detail = texts.detail;
    if (value.isEmpty() && texts.detail)
        detail = *texts.detail + QStringLiteral(" · ") + t()->settingsEveningAuto();
    QWidget* trailing = nullptr;
    if (value.isEmpty()) {
        trailing = icon(kClock);
        trailing->setObjectName(QStringLiteral("clock"));
    } else {
        auto* shown = new StyledText(value, textStyle(15, QFont::DemiBold, 22));
        shown->setObjectName(QStringLiteral("value"));
        trailing = shown;
    }
    QPointer<SettingsScreen> self(this);
    NavRow::Args args { .label = texts.title, .detail = detail, .trailing = trailing };
    // The current value travels with the handler, so the picker opens at the time this row shows.
    if (!m_saving)
        args.onTap = [self, key, value, title = texts.title] {
            if (self && !self->m_saving)
                detach(self->pickTime(key, value, title));
        };
    auto* row = new NavRow(std::move(args));
    row->setObjectName(QStringLiteral("timeRow"));
    QList<QWidget*> parts { row };
    // Saving an empty string is how the setting goes back to automatic, so the link is offered
    // just when there is a time to clear.
    if (!value.isEmpty()) {
        TextLink::Args link { .label = t()->settingsEveningReset() + QStringLiteral(": ") + t()->settingsEveningAuto(),
            .color = &AppTokens::muted,
            .size = 13 };
        if (!m_saving)
            link.onTap = [self, key] {
                if (self && !self->m_saving)
                    detach(self->save(key, QString()));
            };
        auto* reset = new TextLink(std::move(link));
        reset->setObjectName(QStringLiteral("reset"));
        parts.append(reset);
    }
    QWidget* body = columnOf(parts, false);
    body->layout()->setContentsMargins(0, 0, 0, parts.size() > 1 ? AppSpace::sm : 0);
    return card(body);
}

// Shows which recogniser is in use and, for the on-device one, whether its model is there.
// m_modelReady is kept up to date by loadPhone() and setModelReady().
QWidget* SettingsScreen::dictationRow(const QString& title)
{
    const auto texts = t();
    const std::optional<QString>& engine = AppPrefs::instance().dictation();
    const QString model = dictationModelName(RodaDoz::instance().model().id);
    // Undecided, the engine is the one dictation would offer: on a host without a system recogniser,
    // only the on-device model.
    const bool onDevice = engine ? *engine != u"google" : !Caps::systemDictation();
    QString detail = texts->settingsDictationGoogle();
    if (onDevice)
        detail = m_modelReady ? texts->dictationDeviceModel(model) : texts->settingsDictationNotDownloaded(model);
    QPointer<SettingsScreen> self(this);
    auto* row = new NavRow({ .label = title,
        .detail = detail,
        .leading = icon(MaterialIcon { 0xe029 }), // mic
        .onTap = [self] {
            if (self)
                detach(self->pickDictation());
        } });
    row->setObjectName(QStringLiteral("dictationRow"));
    return row;
}

QWidget* SettingsScreen::personaRow()
{
    return new PersonaCard;
}

// Keeps one card across rebuilds as long as both model ids stay the same. Rebuilds are frequent,
// and a new card each time would lose whatever the old one had loaded.
QWidget* SettingsScreen::limitsRow()
{
    const QJsonObject current = AppPrefs::instance().current();
    // A separator no model id holds keeps "ab"+"c" apart from "a"+"bc".
    const QString key
        = str(current.value(QLatin1String("model"))) + u'\n' + str(current.value(QLatin1String("service_model")));
    if (!m_limits || key != m_limitsKey) {
        // A card of the old models leaves with the old column.
        m_limits = new LimitsCard;
        m_limitsKey = key;
    }
    // When the card is kept, adding it to the new layout takes it out of the old column.
    return m_limits;
}

// Keeps the picker across rebuilds in the same way as limitsRow(), with the chosen voice as the
// key.
QWidget* SettingsScreen::voiceRow(const QJsonObject& entry)
{
    const SettingTexts texts = settingTexts(entry);
    const QString key = str(AppPrefs::instance().current().value(QLatin1String("voice")));
    if (!m_voice || key != m_voiceKey) {
        // A picker of the old voice leaves with the old column.
        m_voice = new VoicePicker;
        m_voiceKey = key;
    } else {
        // A kept picker was built earlier, so it is asked to bring itself up to date.
        m_voice->refresh();
    }
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("voiceRow"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, AppSpace::md, 0, AppSpace::sm);
    column->setSpacing(AppSpace::xs);
    column->addWidget(new StyledText(texts.title, textStyle(15, QFont::Medium, 22)));
    if (texts.detail)
        column->addWidget(mutedText(*texts.detail));
    column->addWidget(m_voice);
    return body;
}

// Lists the active alarms in one line, joined by commas, such as "07:05, 08:30".
QWidget* SettingsScreen::alarmsRow(const QString& title)
{
    QStringList lines;
    for (const QJsonObject& alarm : mapsOf(AppPrefs::instance().current().value(QLatin1String("alarms"))))
        if (alarm.value(QLatin1String("enabled")) != QJsonValue(false))
            lines << alarmLine(alarm);
    QPointer<SettingsScreen> self(this);
    auto* row = new NavRow({ .label = title,
        .detail = lines.isEmpty() ? t()->settingsAlarmsNone() : lines.join(QStringLiteral(", ")),
        .onTap = [self] {
            if (self)
                detach(self->openAlarms(), "alarms page");
        } });
    row->setObjectName(QStringLiteral("alarmsRow"));
    return row;
}

// Waits until the alarms page closes and then reloads the document, so the row shows what was
// changed there.
QCoro::Task<void> SettingsScreen::openAlarms()
{
    QPointer<SettingsScreen> self(this);
    co_await pushPageAndWait(this, new AlarmsScreen);
    if (self)
        co_await self->loadServer();
}

// Shows the watcher's state next to a link to the system's accessibility settings. The state is
// text and not a switch, since this row writes no setting.
QWidget* SettingsScreen::systemRow(const QString& title)
{
    const auto texts = t();
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("contentWatcherRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, AppSpace::md, 0, AppSpace::md);
    auto* words = new QVBoxLayout;
    words->setSpacing(AppSpace::xxs);
    words->addWidget(new StyledText(title, textStyle(15, QFont::Normal, 22)));
    auto* state = mutedText(m_watcher ? texts->settingsSitesOn() : texts->settingsSitesOff(QStringLiteral("Dorvo")));
    state->setObjectName(QStringLiteral("watcherState"));
    words->addWidget(state);
    // The stretch gives the text the free width and pushes the link to the far side.
    line->addLayout(words, 1);
    auto* open = new TextLink({ .label = texts->settingsOpen(),
        .onTap = [] { detach(Usage::openAccessibility(), "accessibility settings"); } });
    open->setObjectName(QStringLiteral("openAccessibility"));
    line->addWidget(open, 0, Qt::AlignVCenter);
    return row;
}

// Builds the wake phrase switch. While the model downloads, the progress takes the place of the
// description: 0.42 is shown as 42.
QWidget* SettingsScreen::wakeRow(const QString& title, const QString& detail)
{
    const QJsonValue value = AppPrefs::instance().current().value(QLatin1String("wake_word"));
    QPointer<SettingsScreen> self(this);
    ToggleRow::Args args { .title = title,
        .subtitle = m_wakeProgress ? t()->settingsWakeDownloading(int(std::lround(*m_wakeProgress * 100))) : detail };
    if (value.isBool())
        args.value = value.toBool();
    // The switch is inert during a write and during a download, so a second tap cannot start
    // another one.
    if (!m_saving && !m_wakeProgress)
        args.onChanged = [self](bool on) {
            if (self && !self->m_saving && !self->m_wakeProgress)
                detach(self->setWake(on), "wake phrase");
        };
    auto* toggle = new ToggleRow(std::move(args));
    toggle->setObjectName(QStringLiteral("wakeToggle"));
    return toggle;
}

// Switching on fetches the model first if it is missing and saves the setting afterwards, so a
// failed download does not leave the wake phrase switched on without its files. Switching off goes
// straight to the save.
QCoro::Task<void> SettingsScreen::setWake(bool on)
{
    QPointer<SettingsScreen> self(this);
    if (on && !WakeModel::isReady()) {
        // Holding a value, even 0, is what marks a download as running.
        m_wakeProgress = 0;
        rebuild();
        std::exception_ptr failure;
        const std::function<void(double)> onProgress = [self](double fraction) {
            // A report that comes after the page has closed or after the progress was cleared is
            // ignored. Otherwise it would bring the progress text back.
            if (!self || !self->m_wakeProgress)
                return;
            self->m_wakeProgress = fraction;
            self->rebuild();
        };
        try {
            co_await WakeModelFiles::download(onProgress);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        // Cleared before the outcome is looked at, so the switch can be used again after a failure
        // too.
        self->m_wakeProgress.reset();
        self->rebuild();
        if (failure) {
            toast(self, assetFailureText(failure));
            // Leaves before the save, so the stored setting stays as it was.
            co_return;
        }
    }
    const QString key = QStringLiteral("wake_word");
    co_await self->save(key, on);
}

QWidget* SettingsScreen::mechanicsCard()
{
    const auto texts = t();
    // Anything other than a JSON true counts as off and shows the general hint.
    const bool economy = AppPrefs::instance().current().value(QLatin1String("ai_economy")) == QJsonValue(true);
    QPointer<SettingsScreen> self(this);
    auto* row = new NavRow({ .label = texts->mechanicsTitle(),
        .detail = economy ? texts->mechanicsEconomyOn() : texts->mechanicsCardHint(),
        .leading = icon(kTune, &AppTokens::ink),
        .onTap = [self] {
            if (self)
                self->pushPage(new MechanicsScreen);
        } });
    row->setObjectName(QStringLiteral("mechanicsRow"));
    return card(row, "mechanicsCard");
}

// Builds the list of groups under the digest switch. A failed read gives a retry link, a read
// still on its way gives a spinner, and otherwise the groups follow.
QWidget* SettingsScreen::groupsBlock()
{
    const auto texts = t();
    const Persona& persona = Persona::instance();
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("groupsBlock"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, AppSpace::sm, 0, 0);
    column->setSpacing(AppSpace::xs);
    auto* heading = new StyledText(texts->settingsTgGroups(), textStyle(14, QFont::DemiBold, 20));
    // Marks the text as a heading; its look was already set by the style above.
    heading->setHeading(true);
    column->addWidget(heading);
    column->addWidget(mutedText(texts->settingsTgGroupsNote(persona.nameIn(QStringLiteral("nom")), persona.g())));
    QPointer<SettingsScreen> self(this);
    if (m_groupsError) {
        auto* retry = new TextLink({ .label = texts->settingsTgGroupsFailed(), .onTap = [self] {
                                        if (self)
                                            detach(self->loadGroups());
                                    } });
        retry->setObjectName(QStringLiteral("groupsRetry"));
        column->addWidget(retry);
        return block;
    }
    if (!m_groups) {
        auto* spinner = new Spinner({ .size = 20 });
        spinner->setObjectName(QStringLiteral("groupsLoading"));
        column->addWidget(spinner, 0, Qt::AlignHCenter);
        return block;
    }
    const QList<std::pair<QString, QString>> segments {
        { QStringLiteral("auto"), texts->settingsModeAuto() },
        { QStringLiteral("on"), texts->settingsModeOn() },
        { QStringLiteral("off"), texts->settingsModeOff() },
    };
    // An empty list is a valid answer: the heading and the note stay, with no rows below them.
    if (m_groups->isEmpty())
        return block;
    // Hundreds of groups are built as the page is scrolled to them.
    column->addWidget(new SlicedColumn(
        m_groups->size(),
        [self, segments, groups = *m_groups](qsizetype i) {
            const QJsonObject& group = groups.at(i);
            const QString id = str(group.value(QLatin1String("id")));
            QString mode = str(group.value(QLatin1String("mode")));
            // A group without a mode is on "auto". setGroup() counts on this when it removes the
            // key again.
            if (mode.isEmpty())
                mode = QStringLiteral("auto");
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("group-") + id);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, AppSpace::xs, 0, AppSpace::xs);
            auto* names = new QVBoxLayout;
            names->setSpacing(0);
            auto* name = new StyledText(str(group.value(QLatin1String("name"))), textStyle(14, QFont::Normal, 20));
            name->setMaxLines(1);
            names->addWidget(name);
            // A group without a usable member count just has no second line.
            if (const auto members = integerOf(group.value(QLatin1String("members")), Fraction::Missing)) {
                auto* count = mutedText(t()->settingsMembers(*members), 12);
                count->setObjectName(QStringLiteral("members"));
                count->setMaxLines(1);
                names->addWidget(count);
            }
            line->addLayout(names, 1);
            // A QButtonGroup is exclusive by default, so one segment at a time is checked. It
            // belongs to the row and goes with it.
            auto* buttons = new QButtonGroup(row);
            for (const auto& [value, label] : segments) {
                auto* segment = new QPushButton(label, row);
                segment->setObjectName(QStringLiteral("mode-") + value);
                segment->setCheckable(true);
                segment->setChecked(value == mode);
                segment->setProperty("variant", value == mode ? QStringLiteral("tonal") : QStringLiteral("outlined"));
                segment->setFixedHeight(32);
                buttons->addButton(segment);
                // The value is copied into the handler, because the loop's binding refers to the
                // shared list of segments and is gone by the time of a click.
                QObject::connect(segment, &QPushButton::clicked, row, [self, id, value = value] {
                    if (self)
                        detach(self->setGroup(id, value));
                });
                line->addWidget(segment);
            }
            return row;
        },
        AppSpace::xs));
    return block;
}

// After a successful change nothing is redrawn here: modeChanged updates the row.
QCoro::Task<void> SettingsScreen::pickAppearance()
{
    QPointer<SettingsScreen> self(this);
    const std::optional<ThemeMode> mode = co_await pickAppearanceMode(this, AppAppearance::instance().mode());
    // No mode means the choice was dismissed.
    if (!self || !mode)
        co_return;
    try {
        co_await AppAppearance::instance().select(*mode);
    } catch (const std::exception& error) {
        if (self)
            toast(self, QString::fromUtf8(error.what()));
    }
}

QCoro::Task<void> SettingsScreen::pickDisplayZone()
{
    QPointer<SettingsScreen> self(this);
    const std::optional<QString> current = CalendarClock::instance().displayZone();
    const std::optional<QString> picked = co_await showCalendarZonePicker(this, current);
    // The picker's answer has three cases: none when it was dismissed, an empty string for the
    // device's zone, and otherwise the id of a zone such as "Europe/Paris".
    if (!self || !picked)
        co_return;
    // The calendar expects no value, not an empty string, for the device's zone.
    std::optional<QString> zone;
    if (!picked->isEmpty())
        zone = *picked;
    try {
        co_await CalendarClock::instance().setDisplayZone(zone);
    } catch (const std::exception& error) {
        if (self)
            toast(self, t()->notSavedError(QString::fromUtf8(error.what())));
        // After a failure the zone is unchanged, so there is nothing to redraw.
        co_return;
    }
    if (self)
        self->rebuild();
}

// Asks whether the model is ready, lets the user choose a recogniser, then stores the choice.
QCoro::Task<void> SettingsScreen::pickDictation()
{
    QPointer<SettingsScreen> self(this);
    const std::optional<QString> current = AppPrefs::instance().dictation();
    // Asked anew: the model may have been downloaded or removed since the page was built.
    QCoro::Task<bool> asking = RodaDoz::instance().isReady();
    const bool ready = co_await std::move(asking);
    if (!self)
        co_return;
    // Updates the row behind the sheet with the same answer the sheet is given, so the two agree.
    self->setModelReady(ready);
    QCoro::Task<std::optional<QString>> choosing = showDictationSheet(self, current, ready);
    const std::optional<QString> engine = co_await std::move(choosing);
    if (!self || !engine)
        co_return;
    try {
        co_await AppPrefs::instance().setMacDictation(*engine);
    } catch (...) {
        if (self)
            toast(self, t()->notSavedOffline());
    }
    // Choosing the on-device recogniser marks its model as present on the row without asking
    // isReady() again.
    if (self && *engine == u"giga")
        self->setModelReady(true);
}

// Rebuilds even when the value is the same, unlike loadPhone(), which first checks for a change.
void SettingsScreen::setModelReady(bool ready)
{
    m_modelReady = ready;
    rebuild();
}

// The entry is taken by value because the editor can stay open across rebuilds, which discard the
// row that started it.
QCoro::Task<void> SettingsScreen::editText(QJsonObject entry)
{
    QPointer<SettingsScreen> self(this);
    const QString key = str(entry.value(QLatin1String("key")));
    const QString title = settingTexts(entry).title;
    const QString value = str(AppPrefs::instance().current().value(key));
    const std::optional<qint64> limit = integerOf(entry.value(QLatin1String("max_len")));
    // A limit of 50 is used as it is. A missing, zero or negative one gives 200, and one too large
    // for an int is cut to the largest int before the conversion.
    const int maxLength
        = limit && *limit > 0 ? int(std::min<qint64>(*limit, std::numeric_limits<int>::max())) : kDefaultMaxLength;
    const std::optional<QString> text = co_await editSettingText(this, title, value, maxLength);
    // No text means the editor was cancelled. An empty text is an answer and is saved.
    if (!self || !text)
        co_return;
    co_await self->save(key, *text);
}

// Opens the picker at the stored time and saves the result as text. The arguments are copies,
// since the row they came from may be replaced meanwhile.
QCoro::Task<void> SettingsScreen::pickTime(QString key, QString value, QString title)
{
    QPointer<SettingsScreen> self(this);
    // The stored text may be empty, so the starting time comes from this helper and is not parsed
    // here.
    const auto [hour, minute] = settingTimeStart(value);
    const QTime initial(hour, minute);
    const std::optional<QTime> picked = co_await pickSettingTime(this, title, initial);
    if (!self || !picked)
        co_return;
    const QString text = settingTimeText(picked->hour(), picked->minute());
    co_await self->save(key, text);
}

// With a navigator above, the page goes onto its stack. Without one, it becomes a window that
// deletes itself on closing, as nothing else would own it.
void SettingsScreen::pushPage(QWidget* page)
{
    if (PageNavigator* navigator = PageNavigator::of(this)) {
        navigator->push(page);
        return;
    }
    // Outside a navigator (a test, a lone window) the page shows on its own.
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->show();
}

// Builds the page with the switch for long notices. It is filled by the same function at the start
// and after a change.
QWidget* SettingsScreen::accessibilityPage()
{
    auto* page = new SubPage({ .title = t()->workspaceAccessibility() });
    page->setObjectName(QStringLiteral("accessibilityPage"));
    auto* toggle = new ToggleRow({});
    toggle->setObjectName(QStringLiteral("longNotices"));
    // The write below can outlast the page, and its error message needs a live one to show on.
    QPointer<SubPage> guard(page);
    // Sets all of the row's arguments again, not just the value, so the texts are also read anew
    // when the setting changes.
    const auto refresh = [toggle, guard](bool on) {
        toggle->setArgs({ .title = t()->appearanceLongNotices(),
            .subtitle = t()->appearanceUndoNote(10, 3),
            .value = on,
            .onChanged = [guard](bool next) {
                // The pointer and the value are passed as parameters, which the coroutine copies
                // into its frame. As captures they would be lost with the temporary lambda at the
                // first suspension.
                detach([](QPointer<SubPage> page, bool next) -> QCoro::Task<void> {
                    try {
                        co_await AppAppearance::instance().setLongNotices(next);
                    } catch (const std::exception& error) {
                        if (page)
                            toast(page, QString::fromUtf8(error.what()));
                    }
                }(guard, next));
            } });
    };
    refresh(AppAppearance::instance().longNotices());
    // The switch is the context object, so the connection ends with it and the raw pointer inside
    // the function is not used after that.
    connect(&AppAppearance::instance(), &AppAppearance::longNoticesChanged, toggle, refresh);
    page->addChild(card(toggle));
    return page;
}
