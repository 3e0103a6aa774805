// Tokens, motion, the theme, the category tables, appearance and the chart style.
#include "appearance.h"
#include "l10n/l10n.h"
#include "support/await.h"
#include "support/temp_dir.h"
#include "theme.h"
#include "ui/chart.h"
#include "ui/desktop_settings.h"
#include "ui/tokens.h"

#include <QCoro/QCoroSignal>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// Counts allocations so a test can show that a lookup makes none.
namespace {
// Constant-initialised, so it's ready before any constructor of a global object allocates. Relaxed
// order is enough, as only the number matters and no other data is published through it.
std::atomic<long> g_allocations { 0 };
}
// Replaces the global operator for the whole test program. The default array form forwards here,
// so new[] is counted too; memory taken from malloc directly is not.
void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc may answer a request for 0 bytes with null, while operator new must return a pointer
    // or throw. Asking for one byte instead keeps an empty request from looking like exhausted
    // memory.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Blocks now come from malloc, so they have to go back through free. Both delete forms are
// replaced to keep that pairing whichever one the compiler calls.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

// Both sets are compile-time constants.
static_assert(AppTokens::light.brightness == Brightness::light);
static_assert(AppTokens::dark.brightness == Brightness::dark);
// QMargins takes left, top, right, bottom: 20 at each side, nothing above and 40 below.
static_assert(AppSpace::screen == QMargins(20, 0, 20, 40));
static_assert(AppRadii::pill == 999);

// Resets the process-wide theme state a test touched.
struct ThemeScope {
    // A destructor also runs when a failed ASSERT leaves the test early. Tests declare the scope
    // before their widgets, so it's destroyed after them and no live widget sees the record
    // disappear.
    ~ThemeScope()
    {
        TokensOf::installApp(nullptr);
        AppMotion::setReducedOverride(std::nullopt);
    }
};

// Shown and active, so keyboard focus and Tab behave as for a user.
void showActive(QWidget& window)
{
    window.show();
    // An ASSERT inside a helper returns from the helper only. Callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE, or they would go on with a window that never became active.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Activation is a request to the window system, which may grant it later, hence the second
    // wait. Without an active window a widget can be given focus and still not report hasFocus().
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

// The light theme on a window whose column starts with a text field: where the keyboard focus tests
// begin.
struct FieldColumn {
    // Keep this the first member: members are destroyed in reverse order, so the window and its
    // children go before the theme state is reset.
    ThemeScope scope;
    const AppTokens& set = AppTokens::light;
    QWidget window;
    // Giving the window as parent installs the layout on it. The window must therefore be declared
    // earlier, and it also owns and deletes the field.
    QVBoxLayout* column = new QVBoxLayout(&window);
    QLineEdit* field = new QLineEdit(&window);

    FieldColumn()
    {
        // The theme is in force before a test adds its buttons or shows the window, so they are
        // first styled with the light set.
        applyTheme(buildTheme(set));
        column->setContentsMargins(24, 24, 24, 24);
        column->addWidget(field);
    }
};

TEST(Tokens, ViewWithoutRecordGetsDarkSetAndNearestScopeWins)
{
    ThemeScope scope;
    QWidget root;
    auto* child = new QWidget(&root);
    auto* grandchild = new QWidget(child);
    // With no record on the widget, its parents or the application, the dark set is the last
    // resort. A null widget gets the same answer.
    EXPECT_EQ(&tokens(grandchild), &AppTokens::dark);
    EXPECT_EQ(&tokens(nullptr), &AppTokens::dark);

    TokensOf::installApp(&AppTokens::light);
    EXPECT_EQ(&tokens(grandchild), &AppTokens::light);

    // The record sits on the middle widget. The grandchild reaches it through its parent before
    // the application's record is asked, while the root, which is above it, still gets the light
    // set.
    TokensOf::install(child, &AppTokens::dark);
    EXPECT_EQ(&tokens(grandchild), &AppTokens::dark);
    EXPECT_EQ(&tokens(&root), &AppTokens::light);
    // Installing null takes the record away rather than storing an empty one, so the search goes
    // on up to the application again.
    TokensOf::install(child, nullptr);
    EXPECT_EQ(&tokens(grandchild), &AppTokens::light);
}

TEST(Tokens, LookupAllocatesNothing)
{
    ThemeScope scope;
    QWidget root;
    // Three levels below the root, so each lookup has to pass widgets without a record before it
    // finds the one on the root. A lookup that stopped at the leaf would prove little.
    auto* leaf = new QWidget(new QWidget(new QWidget(&root)));
    TokensOf::install(&root, &AppTokens::light);
    // Taken after the widgets are built and the record is installed, since both may allocate. From
    // here to the comparison only the lookups should run.
    const long before = g_allocations.load();
    const AppTokens* seen = nullptr;
    for (int i = 0; i < 1000; ++i)
        seen = &tokens(leaf);
    // An exact match over 1000 rounds: even one allocation on the first call, such as a lazily
    // filled cache, would fail this.
    EXPECT_EQ(g_allocations.load(), before);
    EXPECT_EQ(seen, &AppTokens::light);
}

TEST(Tokens, AccentComparesNamesExactly)
{
    struct Case {
        const char16_t* name;
        // A pointer to member names the field without naming a set, so one table serves both the
        // light and the dark set.
        QColor AppTokens::*expected;
    };
    // Violet is the fallback for an empty name, for a different case ("Teal") and for "green",
    // which is a colour of the set but not accepted as an accent.
    const Case cases[] = {
        { u"violet", &AppTokens::violet },
        { u"", &AppTokens::violet },
        { u"Teal", &AppTokens::violet },
        { u"teal", &AppTokens::teal },
        { u"amber", &AppTokens::amber },
        { u"rose", &AppTokens::rose },
        { u"sky", &AppTokens::sky },
        { u"green", &AppTokens::violet },
    };
    for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark })
        for (const Case& c : cases)
            EXPECT_EQ(set->accent(QStringView(c.name)), set->*c.expected) << QString::fromUtf16(c.name).toStdString();
}

TEST(Tokens, HueSelectsTheFieldOfTheSameName)
{
    // Each hue is paired with its field by hand, so two swapped branches in hue() show up here. A
    // failure prints the enum's number.
    const std::pair<Hue, QColor AppTokens::*> hues[] = {
        { Hue::violet, &AppTokens::violet },
        { Hue::teal, &AppTokens::teal },
        { Hue::amber, &AppTokens::amber },
        { Hue::rose, &AppTokens::rose },
        { Hue::sky, &AppTokens::sky },
        { Hue::orange, &AppTokens::orange },
        { Hue::indigo, &AppTokens::indigo },
        { Hue::slate, &AppTokens::slate },
        { Hue::fuchsia, &AppTokens::fuchsia },
        { Hue::green, &AppTokens::green },
        { Hue::grey, &AppTokens::grey },
        { Hue::steel, &AppTokens::steel },
    };
    for (const auto& [hue, field] : hues)
        EXPECT_EQ(AppTokens::dark.hue(hue), AppTokens::dark.*field) << int(hue);
}

TEST(Tokens, LerpSwitchesBrightnessAtHalfAndBlendsEveryColour)
{
    const AppTokens& a = AppTokens::light;
    const AppTokens& b = AppTokens::dark;

    const AppTokens before = a.lerp(&b, 0.49);
    EXPECT_EQ(before.brightness, Brightness::light);
    const AppTokens at = a.lerp(&b, 0.5);
    EXPECT_EQ(at.brightness, Brightness::dark);
    // NaN is unequal to and unordered with every number, so a test such as t < 0.5 is false for
    // it. The result must land on the dark side, like any t from 0.5 on.
    EXPECT_EQ(a.lerp(&b, std::nan("")).brightness, Brightness::dark);
    // Spacing and radii don't take part in the blend. They hold the default values on both sides
    // of the brightness switch.
    for (const AppTokens& r : { before, at }) {
        EXPECT_TRUE(r.space == AppSpace {});
        EXPECT_TRUE(r.radii == AppRadii {});
        EXPECT_EQ(r.space.md, 12);
        EXPECT_EQ(r.radii.card, 12);
    }

    // Every colour moves channel by channel; the ends are the sets themselves.
    EXPECT_EQ(a.lerp(&b, 0), a);
    EXPECT_EQ(a.lerp(&b, 1), b);
    // Without a target there is nothing to blend towards, so the set comes back unchanged whatever
    // t is.
    EXPECT_EQ(a.lerp(nullptr, 0.7), a);
    // Walks the list of colour members at t = 0.5, where each channel is the mean of both ends.
    // The tolerance of 1 leaves room for rounding: 81 and 178 give 129.5, and either 129 or 130
    // passes.
    for (auto field : AppTokens::kColorFields) {
        const QColor m = at.*field;
        const QColor x = a.*field, y = b.*field;
        EXPECT_NEAR(m.red(), (x.red() + y.red()) / 2.0, 1.0);
        EXPECT_NEAR(m.green(), (x.green() + y.green()) / 2.0, 1.0);
        EXPECT_NEAR(m.blue(), (x.blue() + y.blue()) / 2.0, 1.0);
    }
    // A colour inside the gradient can't be reached by a pointer to a member of AppTokens, so it
    // needs a check of its own: 0x51 is 81 and 0xB3 is 179, which gives 130.
    EXPECT_NEAR(at.gradient.begin.red(), (0x51 + 0xB3) / 2.0, 1.0);
}

TEST(Motion, ReducedMotionZeroesEveryDuration)
{
    ThemeScope scope;
    QWidget view;
    // The override is set explicitly in both directions, so the first half of the test gives the
    // same result on any desktop.
    AppMotion::setReducedOverride(true);
    for (auto d : { 0ms, 1ms, 80ms, 200ms, 10000ms })
        EXPECT_EQ(AppMotion::duration(&view, d), 0ms) << d.count();
    AppMotion::setReducedOverride(false);
    EXPECT_EQ(AppMotion::duration(&view, 200ms), 200ms);

    // Without an override the desktop's setting decides.
    AppMotion::setReducedOverride(std::nullopt);
    // Clearing the override above matters: while it holds a value, the desktop's setting isn't
    // consulted. This setting belongs to a process-wide object that ThemeScope doesn't reset, so
    // the test ends with it at false.
    DesktopSettings::instance().setReduceMotionForTest(true);
    EXPECT_EQ(AppMotion::duration(&view, 120ms), 0ms);
    DesktopSettings::instance().setReduceMotionForTest(false);
    EXPECT_EQ(AppMotion::duration(&view, 120ms), 120ms);
}

TEST(Type, StylesFollowTheTable)
{
    const AppType type = AppTokens::light.styles();
    struct Case {
        TextStyle style;
        int px;
        int weight;
        qreal lineHeight;
    };
    // Line heights are in fractional pixels, as the 27.5 shows. The values here are exact in
    // binary, so they can be compared without a tolerance.
    const Case cases[] = {
        { type.secondary(), 13, QFont::Normal, 18 },
        { type.value(), 22, QFont::DemiBold, 27.5 },
        { type.section(), 14, QFont::DemiBold, 20 },
        { type.workspaceTitle(), 32, QFont::DemiBold, 38 },
        { type.dayTitle(), 42, QFont::DemiBold, 48 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.style.font.pixelSize(), c.px);
        EXPECT_EQ(c.style.font.weight(), c.weight);
        EXPECT_DOUBLE_EQ(c.style.lineHeight, c.lineHeight);
    }
    // Only the secondary style sets a colour, from its own set.
    EXPECT_EQ(type.secondary().color, AppTokens::light.muted);
    // Asking the dark set as well shows that the colour comes from the set that made the styles
    // and isn't a fixed value.
    EXPECT_EQ(AppTokens::dark.styles().secondary().color, AppTokens::dark.muted);
    EXPECT_FALSE(type.value().color.has_value());
    // -1.15 is -73.6 sixty-fourths, so the font holds -73 or -74 of them, which is about -1.141 or
    // -1.156. Both lie within 0.02.
    EXPECT_NEAR(type.dayTitle().font.letterSpacing(), -1.15, 0.02); // stored in 1/64 px
}

TEST(Cat, TablesAndFallbacks)
{
    struct Case {
        bool sphere;
        const char16_t* key;
        const char16_t* expectedKey;
        Hue hue;
        MaterialIcon icon;
    };
    // The two tables have different keys. "faith" exists only as a sphere, "sport" and "food" only
    // as categories, and a key asked of the wrong table falls back to "other" just like an empty
    // one.
    const Case cases[] = {
        { false, u"faith", u"other", Hue::steel, MaterialIcons::keyboard_control_rounded },
        { true, u"faith", u"faith", Hue::amber, MaterialIcons::church_outlined },
        { true, u"sport", u"other", Hue::steel, MaterialIcons::keyboard_control_rounded },
        { true, u"food", u"other", Hue::steel, MaterialIcons::keyboard_control_rounded },
        { false, u"sport", u"sport", Hue::teal, MaterialIcons::fitness_center_rounded },
        { false, u"church", u"church", Hue::amber, MaterialIcons::church_outlined },
        { false, u"", u"other", Hue::steel, MaterialIcons::keyboard_control_rounded },
        { true, u"money", u"money", Hue::green, MaterialIcons::savings_outlined },
        { true, u"health", u"health", Hue::teal, MaterialIcons::fitness_center_rounded },
    };
    for (const Case& c : cases) {
        // Bound by reference, so the checks read the shared record itself. The label below says
        // which table and key failed, as the same key occurs with both.
        const Cat& cat = c.sphere ? Cat::sphere(QStringView(c.key)) : Cat::of(QStringView(c.key));
        const std::string label = (c.sphere ? "sphere " : "of ") + QString::fromUtf16(c.key).toStdString();
        EXPECT_EQ(cat.key, QStringView(c.expectedKey)) << label;
        EXPECT_EQ(cat.hue, c.hue) << label;
        EXPECT_EQ(cat.icon, c.icon) << label;
    }
    // One shared record per key.
    EXPECT_EQ(&Cat::of(u"work"), &Cat::of(u"work"));
    // Both tables share one fallback record, so a caller can recognise "other" by its address
    // whichever table it asked.
    EXPECT_EQ(&Cat::sphere(u"nothing"), &Cat::of(u"other"));
}

TEST(Cat, NamesFollowThePersonaLanguage)
{
    // The language is process-wide. It's remembered here and put back at the end, so later tests
    // don't run in Russian.
    const QString before = textLanguage();
    setTextLanguage(QStringLiteral("en"));
    EXPECT_EQ(Cat::sphere(u"health").name(), QStringLiteral("Health and sport"));
    EXPECT_EQ(Cat::of(u"sport").name(), QStringLiteral("Sport"));
    EXPECT_EQ(Cat::sphere(u"faith").name(), QStringLiteral("Church and prayer"));
    EXPECT_EQ(Cat::of(u"church").name(), QStringLiteral("Church"));
    EXPECT_EQ(Cat::of(u"social").name(), QStringLiteral("People"));
    // Compared with the string table instead of a literal: this name is the same text that the
    // focus screen's projects entry uses.
    EXPECT_EQ(Cat::of(u"projects").name(), t()->focusProjects());
    EXPECT_EQ(Cat::of(u"unknown").name(), QStringLiteral("Other"));
    setTextLanguage(QStringLiteral("ru"));
    EXPECT_EQ(Cat::of(u"work").name(), t()->themeCatWork());
    // The comparison above would also hold if both sides had stayed English. This one shows that
    // the language really changed, and that a shared record looks its name up at each call.
    EXPECT_NE(Cat::of(u"work").name(), QStringLiteral("Work"));
    setTextLanguage(before);
}

TEST(Cat, ColourIsLighterUnderDarkThanUnderLight)
{
    // Two separate trees with a record on each root let both looks exist side by side. Nothing is
    // installed on the application, so no ThemeScope is needed.
    QWidget lightRoot, darkRoot;
    auto* inLight = new QWidget(&lightRoot);
    auto* inDark = new QWidget(&darkRoot);
    TokensOf::install(&lightRoot, &AppTokens::light);
    TokensOf::install(&darkRoot, &AppTokens::dark);
    for (QStringView key : { u"work", u"study", u"sport", u"church", u"commute", u"food", u"rest", u"social", u"chores",
             u"sleep", u"projects", u"other" }) {
        // The record holds only a hue. color() turns it into a colour through the tokens in force
        // for the widget it's given, so one Cat yields two colours here.
        const Cat& cat = Cat::of(key);
        EXPECT_GT(cat.color(inDark).lightness(), cat.color(inLight).lightness()) << key.toString().toStdString();
    }
}

// A store whose writes wait until the test lets them finish.
class GatedStore : public QObject, public PreferenceStore {
    Q_OBJECT
public:
    // Tests read and fill this map directly, to check what was stored or to prepare what a load
    // will find.
    QMap<QString, QVariant> values;
    bool failReads = false;
    bool failWrites = false;
    // Holds back writes only; reads answer at once even while it's set.
    bool gated = false;
    // Counts writes that were completed. One that is still waiting or has failed isn't included.
    int writes = 0;

    QCoro::Task<QVariant> read(QString key) override
    {
        // Thrown inside a coroutine, the exception is kept in the task and comes out where the
        // task is awaited, not at the call to read().
        if (failReads)
            throw std::runtime_error("store unavailable");
        // QMap gives an invalid QVariant for an absent key, which is how a caller tells "never
        // stored" from a stored value.
        co_return values.value(key);
    }
    QCoro::Task<void> write(QString key, QVariant value) override
    {
        // The coroutine parks here until the signal comes. A signal isn't remembered, so open()
        // has to be called after the write has started; an earlier one releases nothing.
        if (gated)
            co_await qCoro(this, &GatedStore::opened);
        // Checked after the gate and before the insert: a write can be made to fail while it
        // waits, and a failed one leaves the map and the counter untouched.
        if (failWrites)
            throw std::runtime_error("disk full");
        values.insert(key, value);
        ++writes;
    }
    void open() { emit opened(); }

signals:
    void opened();
};

// The failure a task ends with, or null; waitFor alone would never return from a throwing task.
std::exception_ptr failureOf(QCoro::Task<void> task)
{
    std::exception_ptr error;
    bool done = false;
    // Everything goes in as a parameter and nothing is captured. Parameters are moved into the
    // coroutine's frame, whereas captures live in the lambda object and are only reached through
    // it.
    auto run = [](QCoro::Task<void> t, std::exception_ptr* e, bool* d) -> QCoro::Task<void> {
        try {
            co_await t;
        } catch (...) {
            *e = std::current_exception();
        }
        *d = true;
    };
    // A QCoro task starts running when it's called and goes on after its handle is dropped, so the
    // returned task needn't be kept.
    run(std::move(task), &error, &done);
    // A separate flag marks the end, because a null error alone could also mean that the task is
    // still running.
    EXPECT_TRUE(testsupport::waitUntil([&] { return done; }));
    return error;
}

struct AppearanceFixture : ::testing::Test {
    // googletest builds a new fixture for each test, so each one starts with an empty store. Only
    // the appearance object is shared.
    std::shared_ptr<GatedStore> store = std::make_shared<GatedStore>();
    AppAppearance& appearance = AppAppearance::instance();
    void SetUp() override
    {
        // The appearance object is a singleton, so whatever an earlier test selected is cleared
        // before this test's store is attached.
        appearance.reset();
        appearance.setStore(store);
    }
    void TearDown() override
    {
        // The singleton outlives the fixture. Detaching the store here lets it go with the test
        // that made it.
        appearance.setStore(nullptr);
        appearance.reset();
    }
};

TEST_F(AppearanceFixture, LoadTakesOnlyExactModeNames)
{
    struct Case {
        QVariant stored;
        ThemeMode expected;
    };
    // Names are matched exactly, without trimming or ignoring case. A missing value and one of
    // another type, here the number 2, also end as system.
    const Case cases[] = {
        { QStringLiteral("dark"), ThemeMode::dark },
        { QStringLiteral("light"), ThemeMode::light },
        { QStringLiteral("system"), ThemeMode::system },
        { QStringLiteral("Dark"), ThemeMode::system },
        { QStringLiteral(" dark"), ThemeMode::system },
        { QVariant(), ThemeMode::system },
        { QVariant(2), ThemeMode::system },
    };
    for (const Case& c : cases) {
        appearance.reset();
        // Start from the opposite, so "system" must be set by the load itself.
        QCoro::waitFor(appearance.select(ThemeMode::light));
        // The select above has just written "light" into the store. Unless that is removed, the
        // case for a missing value would load it.
        store->values.clear();
        // An invalid variant stands for "key absent", so nothing is inserted for it.
        if (c.stored.isValid())
            store->values.insert(QStringLiteral("appearance_theme"), c.stored);
        QCoro::waitFor(appearance.load());
        EXPECT_EQ(appearance.mode(), c.expected) << c.stored.toString().toStdString();
    }
}

TEST_F(AppearanceFixture, LongNoticesOffByDefaultAndLongAtOnceWhenTurnedOn)
{
    QCoro::waitFor(appearance.load());
    EXPECT_FALSE(appearance.longNotices());
    EXPECT_EQ(appearance.undoDuration(), 3s);

    store->gated = true;
    // The task is kept because the checks below have to run while it's suspended at the gate.
    auto write = appearance.setLongNotices(true);
    // The write hasn't finished, the new value is already in force.
    EXPECT_EQ(store->writes, 0);
    EXPECT_EQ(appearance.undoDuration(), 10s);
    // Has to come before the wait: with the gate closed, waitFor would spin its event loop
    // forever.
    store->open();
    QCoro::waitFor(write);
    EXPECT_EQ(store->values.value(QStringLiteral("appearance_long_notices")), QVariant(true));

    // Loading reads the stored value back. The setting has to survive that round trip and not drop
    // to its default of false.
    store->gated = false;
    QCoro::waitFor(appearance.load());
    EXPECT_TRUE(appearance.longNotices());
}

TEST_F(AppearanceFixture, SelectNotifiesThenStoresTheName)
{
    std::vector<ThemeMode> seen;
    // The lambda refers to a local vector, and the sender outlives this test. It's disconnected
    // below, or a later mode change would write into a vector that is gone.
    auto conn = QObject::connect(&appearance, &AppAppearance::modeChanged, [&](ThemeMode m) { seen.push_back(m); });
    QCoro::waitFor(appearance.select(ThemeMode::dark));
    QObject::disconnect(conn);
    // Comparing the whole vector also checks the count: one selection gives exactly one
    // notification.
    EXPECT_EQ(seen, std::vector<ThemeMode> { ThemeMode::dark });
    EXPECT_EQ(store->values.value(QStringLiteral("appearance_theme")).toString(), QStringLiteral("dark"));
}

TEST_F(AppearanceFixture, StoreFailures)
{
    // Both settings are moved off their defaults first. Otherwise a failed load that reset them
    // would look the same as one that left them alone.
    QCoro::waitFor(appearance.select(ThemeMode::dark));
    QCoro::waitFor(appearance.setLongNotices(true));

    // A failing load is swallowed and keeps what the notifiers held.
    store->failReads = true;
    // An exception_ptr is false when null, so false means that the task ended without throwing.
    EXPECT_FALSE(failureOf(appearance.load()));
    EXPECT_EQ(appearance.mode(), ThemeMode::dark);
    EXPECT_TRUE(appearance.longNotices());

    // A failing write fails the operation; the new value stays for this run.
    store->failWrites = true;
    // select() changes the mode before it writes, so the error reports only that the choice wasn't
    // stored. A caller mustn't take it to mean that the old mode is still in force.
    EXPECT_TRUE(failureOf(appearance.select(ThemeMode::light)));
    EXPECT_EQ(appearance.mode(), ThemeMode::light);
    EXPECT_TRUE(failureOf(appearance.setLongNotices(false)));
    EXPECT_FALSE(appearance.longNotices());
}

TEST(Appearance, SettingsStoreKeepsValuesAcrossInstances)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("prefs.ini"));
    {
        // The inner block ends this store's life before the second one opens the same path, so the
        // values can't be handed over through the first object.
        SettingsPreferenceStore store(file);
        QCoro::waitFor(store.write(QStringLiteral("appearance_theme"), QStringLiteral("light")));
        QCoro::waitFor(store.write(QStringLiteral("appearance_long_notices"), true));
    }
    auto store = std::make_shared<SettingsPreferenceStore>(file);
    AppAppearance& appearance = AppAppearance::instance();
    appearance.reset();
    appearance.setStore(store);
    QCoro::waitFor(appearance.load());
    EXPECT_EQ(appearance.mode(), ThemeMode::light);
    EXPECT_TRUE(appearance.longNotices());
    EXPECT_FALSE(QCoro::waitFor(store->read(QStringLiteral("missing"))).isValid());
    // This test doesn't use the fixture, so it tidies the singleton itself. The store's file lies
    // in a temporary directory that is removed when the test returns.
    appearance.setStore(nullptr);
    appearance.reset();
}

TEST(Theme, BuiltFromTheSet)
{
    for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
        const AppTheme theme = buildTheme(*set);
        // The theme points to the set it was built from and holds no copy, so the set has to
        // outlive it. The light and dark sets are constants and do.
        EXPECT_EQ(theme.tokens, set);
        EXPECT_EQ(theme.palette.color(QPalette::Window), set->background);
        EXPECT_EQ(theme.palette.color(QPalette::WindowText), set->ink);
        EXPECT_EQ(theme.palette.color(QPalette::PlaceholderText), set->muted);
        EXPECT_EQ(theme.palette.color(QPalette::ToolTipBase), set->inverse);
        // Only the start of the family name is checked, so a variant with a suffix passes too.
        EXPECT_TRUE(theme.font.family().startsWith(QLatin1String("Inter")));
        // QColor::name() gives the form #rrggbb, so the style sheet has to spell its colours that
        // way to be found here.
        EXPECT_TRUE(theme.styleSheet.contains(set->raised.name())) << "dialogs sit on raised";
        EXPECT_TRUE(theme.styleSheet.contains(set->faint.name())) << "outlines are faint";
    }
}

TEST(Theme, AFieldsClearButtonStaysInsideTheField)
{
    ThemeScope scope;
    applyTheme(buildTheme(AppTokens::light));
    QWidget window;
    auto* field = new QLineEdit(&window);
    field->setClearButtonEnabled(true);
    field->setText(QStringLiteral("query"));
    field->resize(320, field->sizeHint().height());
    window.show();
    // Lets the pending show, style and layout events run, so the geometry read below is the final
    // one.
    QCoreApplication::processEvents();
    auto* clear = field->findChild<QToolButton*>();
    ASSERT_NE(clear, nullptr);
    // The button is a child of the field, so its geometry and the field's rect() are in the same
    // coordinates and need no mapping.
    EXPECT_TRUE(field->rect().contains(clear->geometry())) << "the clear button sits on the field's border";
}

TEST(Theme, AStockButtonShowsTheKeyboardFocusButNotAClicksFocus)
{
    FieldColumn f;
    const AppTokens& set = f.set;
    QWidget& window = f.window;
    QLineEdit* field = f.field;
    QVBoxLayout* column = f.column;
    // A wide gap leaves plain window background around each button. With a narrow one, the point
    // sampled above a button could fall on its neighbour.
    column->setSpacing(24);
    auto* filled = new QPushButton(QStringLiteral("Sign in"), &window);
    auto* text = new QPushButton(QStringLiteral("Cancel"), &window);
    // Set before the window is first shown. A style sheet evaluates property selectors when it
    // polishes a widget, so a later change wouldn't restyle the button by itself.
    text->setProperty("variant", QStringLiteral("text"));
    column->addWidget(filled);
    column->addWidget(text);
    window.resize(320, 240);
    ASSERT_NO_FATAL_FAILURE(showActive(window));
    field->setFocus();
    QCoreApplication::processEvents();

    // A little above a button's top edge, in the middle.
    const auto above = [&window](QWidget* button) {
        // Three pixels above the top edge is outside the button, where its own painting can't
        // reach. A focus colour found there belongs to a ring drawn around it.
        const QRect box = button->geometry();
        return window.grab().toImage().pixelColor(box.center().x(), box.top() - 3);
    };
    // Inside a button, clear of its label.
    const auto inside = [&window](QWidget* button) {
        const QRect box = button->geometry();
        return window.grab().toImage().pixelColor(box.left() + 6, box.center().y());
    };
    EXPECT_EQ(above(filled), set.background);

    // Tab moves the focus with a keyboard reason, while setFocus() and a click give other reasons.
    // The key press is what makes the ring appear, so it can't be replaced by setFocus().
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(filled->hasFocus());
    EXPECT_EQ(above(filled), set.focus) << "a ring shows on a filled button";
    QTest::keyClick(filled, Qt::Key_Tab);
    ASSERT_TRUE(text->hasFocus());
    EXPECT_EQ(above(filled), set.background) << "the ring follows the focus";
    EXPECT_EQ(above(text), set.focus);
    const QColor overlay = inside(text);
    EXPECT_NE(overlay, set.background) << "the focus overlay lies over a text button";
    // The overlay is the focus colour at 15% over the background. With reds of 200 and 100, for
    // example, that is 170 + 15 = 185. A difference of up to 2 passes, to allow for rounding.
    EXPECT_LT(qAbs(overlay.red() - int(std::lround(set.background.red() * 0.85 + set.focus.red() * 0.15))), 3);

    // A click's focus leaves no ring behind.
    QTest::mouseClick(filled, Qt::LeftButton);
    ASSERT_TRUE(filled->hasFocus());
    EXPECT_EQ(above(filled), set.background);
    EXPECT_EQ(above(text), set.background);
}

TEST(Theme, TheRingGoesAllRoundAButtonThatFillsItsParent)
{
    FieldColumn f;
    const AppTokens& set = f.set;
    QWidget& window = f.window;
    QLineEdit* field = f.field;
    auto* holder = new QWidget(&window); // a card's button row with no margins of its own
    auto* row = new QHBoxLayout(holder);
    // With no margins the button fills its holder, and a child's painting is clipped to its
    // parent. A ring drawn inside the holder would be cut off on the sides sampled below.
    row->setContentsMargins(0, 0, 0, 0);
    auto* button = new QPushButton(QStringLiteral("Thanks"), holder);
    row->addWidget(button);
    f.column->addWidget(holder);
    window.resize(320, 200);
    ASSERT_NO_FATAL_FAILURE(showActive(window));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(button->hasFocus());
    // geometry() would be relative to the holder, but the picture is of the window, so the corner
    // is mapped to window coordinates.
    const QRect box(button->mapTo(&window, QPoint()), button->size());
    const QImage shot = window.grab().toImage();
    EXPECT_EQ(shot.pixelColor(box.left() - 3, box.center().y()), set.focus) << "left";
    // QRect::right() is the last column inside the rectangle, left + width - 1. Adding 3 therefore
    // lands on the third pixel outside, as far out as left - 3 on the other side.
    EXPECT_EQ(shot.pixelColor(box.right() + 3, box.center().y()), set.focus) << "right";
    EXPECT_EQ(shot.pixelColor(box.center().x(), box.bottom() + 3), set.focus) << "below";
}

TEST(Theme, EnterPressesTheFocusedStockButton)
{
    FieldColumn f;
    QWidget& window = f.window;
    QLineEdit* field = f.field;
    auto* push = new QPushButton(QStringLiteral("Save"), &window);
    auto* tool = new QToolButton(&window); // a page's back arrow
    f.column->addWidget(push);
    f.column->addWidget(tool);
    ASSERT_NO_FATAL_FAILURE(showActive(window));
    int pushes = 0;
    int tools = 0;
    QObject::connect(push, &QPushButton::clicked, [&] { ++pushes; });
    QObject::connect(tool, &QToolButton::clicked, [&] { ++tools; });

    struct Case {
        const char* name;
        QWidget* focus;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int pushes, tools;
    };
    // Each row gives the clicks expected of both buttons, so a key that reaches the wrong one
    // fails too. Keypad Enter arrives with its own modifier and still counts as a press, while
    // Ctrl doesn't.
    const Case cases[] = {
        { "return on a push button", push, Qt::Key_Return, Qt::NoModifier, 1, 0 },
        { "keypad enter on a tool button", tool, Qt::Key_Enter, Qt::KeypadModifier, 0, 1 },
        { "return in a field presses nothing", field, Qt::Key_Return, Qt::NoModifier, 0, 0 },
        { "ctrl+return is not a press", push, Qt::Key_Return, Qt::ControlModifier, 0, 0 },
    };
    for (const Case& c : cases) {
        // The counters are shared by all cases and start again from zero in each, so the expected
        // numbers don't add up.
        pushes = tools = 0;
        c.focus->setFocus();
        QTest::keyClick(c.focus, c.key, c.modifiers);
        EXPECT_EQ(pushes, c.pushes) << c.name;
        EXPECT_EQ(tools, c.tools) << c.name;
    }
}

TEST(Theme, TheFileDialogsColumnHeadersAreReadable)
{
    ThemeScope scope;
    for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
        applyTheme(buildTheme(*set));
        QFileDialog dialog;
        // A native dialog belongs to the platform and has no Qt widgets to find or style. Only
        // Qt's own one can be examined here.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // The column headers are visible in the detail view only, and the check for a visible
        // header depends on it.
        dialog.setViewMode(QFileDialog::Detail);
        dialog.resize(800, 500);
        dialog.show();
        QCoreApplication::processEvents();
        auto* header = dialog.findChild<QHeaderView*>();
        ASSERT_NE(header, nullptr);
        ASSERT_TRUE(header->isVisible());
        const QImage shot = dialog.grab().toImage();
        // Three pixels in from the header's top right corner, clear of the left-aligned titles, so
        // the sample is background and not text.
        const QPoint at = header->mapTo(&dialog, QPoint(header->width() - 3, 3));
        EXPECT_EQ(shot.pixelColor(at), set->raised) << "the header row sits on the dialog's surface";
        // Saves a picture for viewing when the variable names a directory. It has no influence on
        // the result.
        if (const QString dir = qEnvironmentVariable("DORVO_SHOT_DIR"); !dir.isEmpty())
            shot.save(dir + (set == &AppTokens::light ? "/file-dialog-light.png" : "/file-dialog-dark.png"));
    }
}

TEST(Theme, AChangeFadesFromTheOldLookUnlessMotionIsReduced)
{
    ThemeScope scope;
    // Forces the fade on, so the test doesn't depend on the desktop's own setting.
    AppMotion::setReducedOverride(false);
    QWidget window;
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Searched for again at each call and not kept as a pointer, because the veil disappears when
    // its fade is over.
    const auto veil = [&window] { return window.findChild<QWidget*>(QStringLiteral("themeVeil")); };
    // grab() renders the children too, so a veil lying over the window is part of the picture. The
    // window has no other content, so this point shows either veil or background.
    const auto colour = [&window] { return window.grab().toImage().pixelColor(10, 10); };

    // The first theme of the process has no old look of ours: it lands at once.
    blendToTheme(buildTheme(AppTokens::light));
    EXPECT_EQ(veil(), nullptr);
    EXPECT_EQ(colour(), AppTokens::light.background);

    blendToTheme(buildTheme(AppTokens::dark));
    // Code that asks for tokens during the fade already gets the new set; only the picture lags
    // behind.
    EXPECT_EQ(TokensOf::appRecord(), &AppTokens::dark) << "in force at once, under the veil";
    ASSERT_NE(veil(), nullptr);
    EXPECT_EQ(colour(), AppTokens::light.background) << "the old look first";
    // The fade has to end by itself and take the veil with it. Waiting for that, instead of for a
    // fixed time, keeps the test independent of the duration.
    EXPECT_TRUE(testsupport::waitUntil([&] { return veil() == nullptr; }, 2000));
    EXPECT_EQ(colour(), AppTokens::dark.background);

    AppMotion::setReducedOverride(true);
    blendToTheme(buildTheme(AppTokens::light));
    EXPECT_EQ(veil(), nullptr);
    EXPECT_EQ(colour(), AppTokens::light.background);
    AppMotion::setReducedOverride(std::nullopt);
}

TEST(Theme, RootFollowsTheModeAndTheDesktop)
{
    ThemeScope scope;
    QObject context;
    AppAppearance& appearance = AppAppearance::instance();
    appearance.reset();
    auto store = std::make_shared<GatedStore>();
    appearance.setStore(store);
    // Set before following starts, so the first theme has to take the desktop into account and
    // can't simply be light.
    DesktopSettings::instance().setPrefersDarkForTest(true);

    followAppearance(&context);
    EXPECT_EQ(TokensOf::appRecord(), &AppTokens::dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), AppTokens::dark.background);

    // An explicit mode wins: the desktop still prefers dark here.
    QCoro::waitFor(appearance.select(ThemeMode::light));
    EXPECT_EQ(TokensOf::appRecord(), &AppTokens::light);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), AppTokens::light.background);

    QCoro::waitFor(appearance.select(ThemeMode::system));
    EXPECT_EQ(TokensOf::appRecord(), &AppTokens::dark);
    // No call to the appearance object this time. While the mode is system, a change of the
    // desktop alone has to reach the theme at once.
    DesktopSettings::instance().setPrefersDarkForTest(false);
    EXPECT_EQ(TokensOf::appRecord(), &AppTokens::light);
    DesktopSettings::instance().setPrefersDarkForTest(std::nullopt);
    EXPECT_EQ(TokensOf::appRecord(), &AppTokens::light) << "no stated preference reads as light";

    appearance.setStore(nullptr);
    appearance.reset();
}

TEST(ChartStyle, AxisTitlesGridAndTooltip)
{
    const ChartStyle style(AppTokens::light);

    // Records what the label callback is given. At 3.7 it's 3, so the position is cut down to a
    // whole number and not rounded to 4.
    std::vector<int> asked;
    const auto bottom = style.bottom(
        [&](int n) {
            asked.push_back(n);
            return QString::number(n);
        },
        [](int n) { return n == 3; });
    const AxisTitle at37 = bottom.titleAt(3.7);
    EXPECT_EQ(asked, std::vector<int> { 3 });
    EXPECT_EQ(at37.text, QStringLiteral("3"));
    EXPECT_EQ(at37.style.color, AppTokens::light.ink);
    EXPECT_EQ(at37.style.font.weight(), QFont::Bold);
    // 4.2 becomes 4, for which the highlight predicate is false, so the title gets the muted
    // colour in place of bold ink.
    EXPECT_EQ(bottom.titleAt(4.2).style.color, AppTokens::light.muted);
    EXPECT_EQ(bottom.reservedSize, 24);

    const auto left = style.left([](double v) { return QString::number(v); });
    EXPECT_EQ(left.interval, 4);
    // Steps of 4 give 0, 4 and 8; the upper end, 10, is added although it isn't a multiple of the
    // interval.
    EXPECT_EQ(left.positions(0, 10), (QList<double> { 0, 4, 8, 10 }));
    // Unlike the bottom axis, the left one passes its value on with the fraction intact.
    EXPECT_EQ(left.titleAt(2.5).text, QStringLiteral("2.5"));

    const auto grid = style.grid(10);
    EXPECT_TRUE(grid.horizontal);
    EXPECT_FALSE(grid.vertical);
    EXPECT_EQ(grid.color, AppTokens::light.line);
    // Multiples of 10 up to 35, and here the end isn't added: a grid line at 35 would suggest a
    // step that isn't there.
    EXPECT_EQ(grid.lines(0, 35), (QList<double> { 0, 10, 20, 30 }));
    EXPECT_FALSE(style.border());

    const auto tip = style.tooltip();
    const QRectF chart(0, 0, 300, 200);
    // The bar touches the right edge. A tip 150 wide and centred on it at 295 would reach to 370,
    // so it has to be shifted left to stay within 300.
    const QRectF rightBar(290, 120, 10, 80);
    const QRectF placed = tip.place(rightBar, QSizeF(150, 20), chart);
    EXPECT_TRUE(chart.contains(placed)) << "kept inside at the right edge";
    EXPECT_DOUBLE_EQ(placed.bottom(), rightBar.top() - 16);
    // Content 400 wide is limited to 220, whatever the chart could hold.
    const QRectF wide = tip.place(QRectF(100, 100, 10, 100), QSizeF(400, 20), chart);
    EXPECT_LE(wide.width(), 220);
    // This bar fills the full height of 200, so a tip 16 above it would be outside the chart, as
    // would one below. Staying inside comes first and the tip may cover the bar.
    const QRectF topBar = tip.place(QRectF(100, 0, 10, 200), QSizeF(100, 20), chart);
    EXPECT_TRUE(chart.contains(topBar)) << "no room above or below: stays inside";
}

} // namespace

#include "theme_test.moc"
