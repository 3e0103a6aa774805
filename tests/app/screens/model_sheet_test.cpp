// The chat's model line and the model sheet against the fixture server: labels, what is left of the
// limits, picks and what a refused save leaves marked.
#include "features/chat/chat_state.h"
#include "features/chat/model_line.h"
#include "l10n/l10n.h"
#include "prefs.h"
#include "screens/model_sheet.h"
#include "ui/controls.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "usage_texts.h"

#include "support/signed_in.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

using namespace testsupport;

namespace {

// The lists hold a string and a number among the objects to check that such items are skipped. "A
// — b — c" has two dashes to show that a label is split only at the first one.
QJsonObject settingsDoc(const QString& model = QStringLiteral("smart"), const QString& effort = QStringLiteral("low"))
{
    return { { "current", QJsonObject { { "model", model }, { "effort", effort } } },
        { "models",
            QJsonArray { QJsonObject { { "id", "smart" }, { "label", "Smart — thinks longer" } },
                QJsonObject { { "id", "quick" }, { "label", "A — b — c" } }, QJsonValue("not a map"),
                QJsonObject { { "id", "plain" }, { "label", "Plain" } } } },
        { "efforts",
            QJsonArray { QJsonObject { { "id", "low" }, { "label", "Low — fast" } }, QJsonValue(3),
                QJsonObject { { "id", "high" }, { "label", "High" } } } } };
}

// Undefined leaves a limit out, whereas a default QJsonValue() is null and still creates the
// limit, with a null percentage. "limits" itself is present in either case, if only as an empty
// object.
QJsonObject usageDoc(const QJsonValue& primary, const QJsonValue& secondary)
{
    QJsonObject limits;
    if (!primary.isUndefined())
        limits.insert("primary", QJsonObject { { "used_percent", primary } });
    if (!secondary.isUndefined())
        limits.insert("secondary", QJsonObject { { "used_percent", secondary } });
    return { { "limits", limits } };
}

// The settings handlers work on the settings member at request time, so a test can change the
// server's answer by assigning to it. The sheet is tracked by a QPointer because tests delete it
// themselves at different points.
class ModelTest : public SignedInTest {
protected:
    void SetUp() override
    {
        SignedInTest::SetUp();
        AppPrefs::instance().resetForTesting();
        // The time scale is shared by all toasts in the process, so TearDown has to set it back to
        // 1.
        Toast::setTimeScale(0.05);
        setTextLanguage(QStringLiteral("en"));
        settings = settingsDoc();
        server.on("GET", "/api/settings").handle([this](const Request&) { return Reply::json(settings); });
        // Saved keys are merged into "current", so the read that follows a save returns the new
        // choice.
        server.on("POST", "/api/settings").handle([this](const Request& r) {
            QJsonObject current = settings.value("current").toObject();
            const QJsonObject body = r.json();
            for (auto it = body.begin(); it != body.end(); ++it)
                current.insert(it.key(), it.value());
            settings.insert("current", current);
            return Reply::json(settings);
        });
        window.resize(600, 900);
        new QVBoxLayout(&window);
    }
    void TearDown() override
    {
        // Does nothing if the test has already deleted the sheet, since the QPointer is null by
        // then.
        delete sheet.data();
        Toast::setTimeScale(1);
        AppPrefs::instance().resetForTesting();
        SignedInTest::TearDown();
    }

    // A failed ASSERT leaves only this helper, and the calling test goes on. Callers check the
    // subtitle and the hint right after it, so they count on usage having been dealt with by the
    // time settings() is filled.
    void openSheet()
    {
        sheet = new ModelSheet(&window);
        window.layout()->addWidget(sheet);
        window.show();
        ASSERT_TRUE(waitUntil([this] { return sheet->settings().has_value(); }));
    }
    // Shown, or about to be: a body built after the sheet shows stays hidden until its queued show runs,
    // which a busy machine can leave for the next turn; only the replaced body is hidden on purpose.
    template <typename T = QWidget> T* find(const QString& name) const
    {
        // Walks from the widget up to the sheet, which is not tested itself. isHidden() is also
        // true for a widget that was never shown, so the explicit show/hide attribute is needed to
        // recognise one that was hidden on purpose.
        const auto shown = [this](const QWidget* w) {
            for (; w && w != sheet; w = w->parentWidget())
                if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide))
                    return false;
            return true;
        };
        // A replaced body may still hold widgets of the same names, so taking the first match
        // without the test could return an old row.
        for (T* w : sheet->findChildren<T*>(name))
            if (shown(w))
                return w;
        return nullptr;
    }
    // Reads and writes share one path, so the method has to be checked to count the saves alone.
    int writes() const
    {
        int n = 0;
        for (const Request& r : server.requests("/api/settings"))
            n += r.method == "POST";
        return n;
    }
    // Without a toast the text is empty, so a wait can compare it without a null check.
    QString toastText() const
    {
        Toast* shown = currentToast(const_cast<QWidget*>(&window));
        return shown ? shown->textView()->text() : QString();
    }

    QJsonObject settings;
    QWidget window;
    QPointer<ModelSheet> sheet;
};

// The short name is the part after the last dash with a capital first letter, so "a-b-lite" gives
// "Lite". If nothing follows the dash, the name is kept whole. A hint without a model gets an
// empty name, and an unknown or missing code falls back to the text for a limit that is reached.
TEST(UsageTexts, NamesHintsAndShares)
{
    setTextLanguage(QStringLiteral("en"));
    EXPECT_EQ(modelName("gpt-x-mini"), "Mini");
    EXPECT_EQ(modelName("solo"), "Solo");
    EXPECT_EQ(modelName("ends-"), "ends-");
    EXPECT_EQ(modelName(""), "");
    const auto texts = t();
    EXPECT_EQ(limitsHintText({ { "code", "week_low" }, { "model", "a-b-lite" } }), texts->limitsHintWeek("Lite"));
    EXPECT_EQ(limitsHintText({ { "code", "five_hours_low" }, { "model", "m" } }), texts->limitsHintFive("M"));
    EXPECT_EQ(limitsHintText({ { "code", "week_low_service" } }), texts->limitsHintWeekService(""));
    EXPECT_EQ(limitsHintText({ { "code", "odd" } }), texts->limitsHintReached());
    EXPECT_EQ(limitsHintText({}), texts->limitsHintReached());
}

TEST_F(ModelTest, ModelLineShowsTheLabelAndWhatIsLeft)
{
    // The state is a child of owner and goes away with it at the end of the test.
    QObject owner;
    QPointer<ChatScreenState> state = new ChatScreenState({}, &owner);
    // A failed settings read with no disk copy keeps the line shown.
    state->setModelLine(QStringLiteral("kept"));
    server.on("GET", "/api/settings").reply(Reply::status(500));
    await(loadModelLine(state));
    EXPECT_EQ(state->modelLine(), "kept");
    // Puts the working handler back, because the failing reply would otherwise answer every later
    // read as well.
    server.on("GET", "/api/settings").handle([this](const Request&) { return Reply::json(settings); });

    const auto texts = t();
    struct Case {
        const char* name;
        QJsonObject usage;
        QString line;
    };
    // What is left is 100 minus the used share, rounded and kept between 0 and 100: 37.5 used
    // gives 62.5 and shows "63", 120 gives "0" and -5 gives "100". A null percentage drops its
    // limit from the line. Strings are not converted, so "37" leaves just the model's label.
    const Case table[] = {
        { "both", usageDoc(37.5, 120), texts->chatLimitBoth("Smart", "63", "0") },
        { "primary only", usageDoc(-5, QJsonValue()), texts->chatLimit5h("Smart", "100") },
        { "week only", usageDoc(QJsonValue(), 50), texts->chatLimitWeek("Smart", "50") },
        { "texts", usageDoc("37", "x"), "Smart" },
    };
    for (const Case& c : table) {
        server.on("GET", "/api/usage").reply(Reply::json(c.usage));
        await(loadModelLine(state));
        EXPECT_EQ(state->modelLine(), c.line) << c.name;
    }
    // The usage read goes through the disk copy.
    EXPECT_EQ(server.requests("/api/usage").last().query, "days=1");

    // A current model missing from the list: the default line, and no usage even though it reads.
    settings = settingsDoc("gone");
    // Usage is valid here on purpose, so the empty line can only come from the model that is not
    // in the list.
    server.on("GET", "/api/usage").reply(Reply::json(usageDoc(10, 10)));
    await(loadModelLine(state));
    EXPECT_EQ(state->modelLine(), std::nullopt);
}

TEST_F(ModelTest, SubtitleRowsAndChipsFollowTheServer)
{
    struct Case {
        QJsonValue used;
        QString shown;
    };
    // The same arithmetic as for the chat line, but a value that is no number keeps its place in
    // the subtitle as a dash instead of being dropped.
    const Case table[] = { { 38, "62%" }, { 120, "0%" }, { -5, "100%" }, { 37.5, "63%" }, { "x", "—" } };
    const auto texts = t();
    for (const Case& c : table) {
        server.on("GET", "/api/usage").reply(Reply::json(usageDoc(c.used, 50)));
        openSheet();
        StyledText* subtitle = find<SheetHeader>("modelHeader")->subtitleText();
        ASSERT_TRUE(subtitle);
        EXPECT_EQ(subtitle->text(), texts->limitsFiveHours() + ": " + c.shown + " · " + texts->usageWeek() + ": 50%")
            << c.used.toVariant().toString().toStdString();
        // Each round needs a sheet of its own, because a new one reads the usage reply just set.
        // Without the delete the old sheet would stay in the window with nothing pointing to it.
        delete sheet.data();
    }
    // An empty "limits" object and a missing one must look the same: no subtitle and no hint.
    for (const QJsonObject& usage : { QJsonObject { { "limits", QJsonObject() } }, QJsonObject() }) {
        server.on("GET", "/api/usage").reply(Reply::json(usage));
        openSheet();
        EXPECT_EQ(find<SheetHeader>("modelHeader")->subtitleText(), nullptr);
        EXPECT_FALSE(find("modelHint"));
        delete sheet.data();
    }

    server.on("GET", "/api/usage")
        .reply(Reply::json(QJsonObject { { "hint", QJsonObject { { "code", "week_low" }, { "model", "x-lite" } } } }));
    openSheet();
    EXPECT_TRUE(find("modelHint"));
    RadioRow* quick = find<RadioRow>("model-quick");
    // The part of the label before the first dash is the title. The rest, later dashes included,
    // goes into a text of its own, checked below.
    EXPECT_EQ(quick->titleText()->text(), "A");
    QStringList texts2;
    // isVisibleTo() asks whether a text would show if the row did, so the result does not depend
    // on the row being on screen yet.
    for (StyledText* text : quick->findChildren<StyledText*>())
        if (text->isVisibleTo(quick))
            texts2 << text->text();
    EXPECT_TRUE(texts2.contains("b — c")) << texts2.join("|").toStdString();
    EXPECT_TRUE(find<RadioRow>("model-smart")->isSelected());
    EXPECT_TRUE(find<RadioRow>("model-plain"));
    EXPECT_EQ(sheet->findChildren<RadioRow*>().size(), 3); // the item that is not a map is skipped
    EXPECT_EQ(find<QPushButton>("effort-low")->text(), "Low");
    EXPECT_TRUE(find<QPushButton>("effort-low")->isChecked());
    // Three entries were sent and one of them is a number, so two chips remain.
    EXPECT_EQ(sheet->findChildren<QPushButton*>(QRegularExpression("^effort-")).size(), 2);
}

TEST_F(ModelTest, PicksSaveOneAtATimeAndARefusalKeepsTheServersChoice)
{
    server.on("GET", "/api/usage").reply(Reply::json(usageDoc(10, 10)));
    openSheet();

    // The selected model row does nothing; the selected effort chip saves again.
    EXPECT_FALSE(find<RadioRow>("model-smart")->isTappable());
    find<QPushButton>("effort-low")->click();
    // The server counts the write as soon as it arrives, but the save is over only when
    // savingKey() is empty. The next check needs the reload to have been sent by then.
    ASSERT_TRUE(waitUntil([this] { return writes() == 1 && !sheet->savingKey(); }));
    EXPECT_EQ(server.requests("/api/settings").last().method, "GET"); // reloaded after the save
    QJsonObject last;
    // The last request on the path is the reload, so the body of the save has to be picked out by
    // its method.
    for (const Request& r : server.requests("/api/settings"))
        if (r.method == "POST")
            last = r.json();
    EXPECT_EQ(last, QJsonObject({ { "effort", "low" } }));

    // While a pick saves, every row and chip ignores clicks; the picked row shows its spinner.
    server.on("POST", "/api/settings").reply(Reply::hold());
    find<RadioRow>("model-plain")->click();
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    EXPECT_EQ(sheet->savingKey(), "model:plain");
    EXPECT_TRUE(find<RadioRow>("model-plain")->findChild<Spinner*>());
    EXPECT_FALSE(find<RadioRow>("model-quick")->isTappable());
    find<RadioRow>("model-quick")->click();
    find<QPushButton>("effort-high")->click();
    // The condition is never true, so this simply runs the event loop for 50 ms. A request wrongly
    // sent by the two clicks would have time to arrive and raise the held count above 1.
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(server.held(), 1);

    // Refused: the toast names the failure and the server's model stays marked.
    server.release(Reply::json(QJsonObject { { "error", "bad_model" }, { "message", "No such model" } }, 400));
    ASSERT_TRUE(waitUntil([this] { return !sheet->savingKey(); }));
    // With an empty reason the trimmed text is just the fixed beginning of the message, so the
    // check does not depend on how the reason is worded.
    ASSERT_TRUE(waitUntil([this] { return toastText().startsWith(t()->chatFailed("").trimmed()); }));
    EXPECT_TRUE(find<RadioRow>("model-smart")->isSelected());
    EXPECT_FALSE(find<RadioRow>("model-plain")->isSelected());
    // The refused row can be picked again, which also shows that the lock on the rows has been
    // lifted.
    EXPECT_TRUE(find<RadioRow>("model-plain")->isTappable());
}

// Thousands of models: the sheet builds the rows near what shows; a pick builds again only the rows whose
// mark or spinner changes; the sheet may be closed while the rest are still coming.
TEST_F(ModelTest, ThousandsOfModelsBuildWhatShowsAndAPickKeepsTheRest)
{
    QJsonArray models;
    for (int i = 0; i < 5000; ++i)
        models.append(
            QJsonObject { { "id", QStringLiteral("m%1").arg(i) }, { "label", QStringLiteral("Model %1").arg(i) } });
    settings.insert("models", models);
    settings.insert("current", QJsonObject { { "model", "m0" }, { "effort", "low" } });
    server.on("GET", "/api/usage").reply(Reply::json(usageDoc(10, 10)));
    // openSheet() is not used because the sheet has to sit inside a scroll area, whose viewport
    // limits how much of it shows.
    QScrollArea area(&window);
    area.setWidgetResizable(true);
    window.layout()->addWidget(&area);
    sheet = new ModelSheet;
    area.setWidget(sheet);
    window.show();
    ASSERT_TRUE(waitUntil([this] { return sheet->settings().has_value(); }));
    // Gives rows that are built in later turns of the event loop a chance to appear before they
    // are counted.
    for (int i = 0; i < 200; ++i)
        QCoreApplication::processEvents();
    const qsizetype first = sheet->findChildren<RadioRow*>().size();
    // More than two rows are needed because m0, m1 and m2 are all used below. The upper bound
    // shows that the 5000 models did not each get a row.
    EXPECT_GT(first, 2);
    EXPECT_LT(first, 1000);

    // A QPointer turns null if the row is deleted, so a rebuilt m2 cannot pass for the old one.
    QPointer<RadioRow> kept = find<RadioRow>("model-m2");
    ASSERT_TRUE(kept);
    find<RadioRow>("model-m1")->click();
    ASSERT_TRUE(waitUntil([this] { return writes() == 1 && !sheet->savingKey(); }));
    // Carries out pending deleteLater() calls, so replaced rows are gone before the lookups and
    // the count. If m2 had been scheduled for deletion, kept would be null from here on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(find<RadioRow>("model-m1")->isSelected());
    EXPECT_FALSE(find<RadioRow>("model-m0")->isSelected());
    EXPECT_TRUE(find<RadioRow>("model-m0")->isTappable());
    EXPECT_EQ(find<RadioRow>("model-m2"), kept.data()) << "a row whose look did not change stays";
    EXPECT_TRUE(kept->isTappable());
    EXPECT_LT(sheet->findChildren<RadioRow*>().size(), 1000);

    // Jumping to the end calls for rows far from those already built, and the sheet is deleted
    // right after. The rounds that follow let leftover work run, which must not touch the deleted
    // sheet.
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    delete sheet.data();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

TEST_F(ModelTest, SheetShowsAnErrorWithRetryAndSurvivesClosingMidRead)
{
    server.on("GET", "/api/settings").reply(Reply::status(500));
    // The window is never shown in this test. find() still works, because it rejects only widgets
    // that were hidden explicitly.
    sheet = new ModelSheet(&window);
    ASSERT_TRUE(waitUntil([this] { return find<ErrorBox>("modelError"); }));
    // Both replies have to be in place before the click, since retrying reads at once. Settings
    // now succeed and usage fails, and the sheet must open without a hint or subtitle instead of
    // showing the error again.
    server.on("GET", "/api/settings").reply(Reply::json(settingsDoc()));
    server.on("GET", "/api/usage").reply(Reply::status(500));
    find<ErrorBox>("modelError")->retryButton()->click();
    ASSERT_TRUE(waitUntil([this] { return sheet->settings().has_value(); }));
    EXPECT_FALSE(find("modelHint"));
    EXPECT_EQ(find<SheetHeader>("modelHeader")->subtitleText(), nullptr);
    delete sheet.data();

    server.on("GET", "/api/settings").reply(Reply::hold());
    sheet = new ModelSheet(&window);
    ASSERT_TRUE(waitUntil([this] { return server.held() == 1; }));
    delete sheet.data();
    server.release(Reply::json(settingsDoc()));
    // Nothing is checked after this. The late answer gets 50 ms to be delivered, and the test
    // passes if handling it does not reach into the deleted sheet.
    waitUntil([] { return false; }, 50);
}

} // namespace
