// The demo's persona as the app reads a real server's: saves merge into the whole document, Russian
// names come back in six forms, and the prompt follows what was saved.
#include "l10n/l10n.h"
#include "persona.h"
#include "screens/persona_screen.h"
#include "theme.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"
#include "voice.h"

#include "support/demo_signed_in.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// The voices count as on the device: the page's voice list fetches nothing.
class VoicesOnDisk : public Voices {
public:
    // Every voice counts as present, so nothing needs fetching. The co_return makes this a
    // coroutine that yields its result without any waiting.
    QCoro::Task<bool> ready(Voice) override { co_return true; }
    // Finishes at once and never calls the progress callback.
    QCoro::Task<void> fetch(Voice, std::function<void(double)>) override { co_return; }
};

// Voices and Persona are shared by the whole process, so what a test puts into them has to be
// taken out again before the next one.
class DemoPersonaTest : public DemoSignedInTest {
protected:
    void SetUp() override
    {
        DemoSignedInTest::SetUp();
        Voices::install(std::make_shared<VoicesOnDisk>());
    }
    void TearDown() override
    {
        // Undoes the setup in reverse: the stub voices and the persona's state go first, while the
        // signed-in demo session still stands.
        Voices::install(nullptr);
        Persona::instance().resetForTesting();
        DemoSignedInTest::TearDown();
    }
};

TEST_F(DemoPersonaTest, SavesMergeAndThePromptFollows)
{
    Persona& persona = Persona::instance();
    await(persona.refresh());
    EXPECT_EQ(persona.lang(), "ru");
    EXPECT_EQ(persona.userNames().value(u"gen"), "Алексея");

    await(persona.save(QJsonObject { { "preset", "custom" }, { "custom", "talk like an old friend" } }));
    // This save names only the gender, nested under "user". The checks below expect the preset
    // from the first save and the user's name to remain, so merging must reach into nested objects
    // and not replace them.
    await(persona.save(QJsonObject { { "user", QJsonObject { { "gender", "f" } } } }));
    EXPECT_EQ(persona.preset(), "custom");
    EXPECT_EQ(persona.ug(), "f");
    EXPECT_EQ(persona.userNames().value(u"nom"), "Алексей");
    EXPECT_EQ(persona.name(), "Дорво");
    EXPECT_TRUE(await(persona.prompt()).contains("talk like an old friend"));

    struct Case {
        const char* name;
        const char* gender;
        const char* forms[6];
    };
    // The forms run nominative, genitive, dative, accusative, instrumental, prepositional. For
    // "Иван" the accusative equals the genitive, "Ивана"; for "Маша" they differ, "Машу" and
    // "Маши".
    const Case table[] = {
        { "Маша", "f", { "Маша", "Маши", "Маше", "Машу", "Машей", "Маше" } },
        { "Иван", "m", { "Иван", "Ивана", "Ивану", "Ивана", "Иваном", "Иване" } },
        { "Катя", "f", { "Катя", "Кати", "Кате", "Катю", "Катей", "Кате" } },
    };
    for (const Case& c : table) {
        const NameCases cases = await(persona.proposeCases(c.name, c.gender));
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(cases.forms[i], QString::fromUtf8(c.forms[i])) << c.name << " " << i;
    }
}

// The page and the prompt as a user sees them, in both themes. Set DORVO_SHOT_DIR to keep the pictures.
TEST_F(DemoPersonaTest, DrawsInBothThemes)
{
    await(Persona::instance().refresh());
    QWidget window;
    window.resize(1440, 900);
    // The layout hands both screens to the window as children, so they are destroyed with it at
    // the end of the test.
    auto* stack = new QHBoxLayout(&window);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* page = new PersonaScreen;
    auto* prompt = new PromptScreen;
    stack->addWidget(page);
    stack->addWidget(prompt);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The prompt loads on its own after the screen is built; its text must be there before it is
    // read or drawn.
    ASSERT_TRUE(waitUntil([prompt] { return prompt->text().has_value(); }));
    EXPECT_TRUE(prompt->text()->contains("Дорво"));
    EXPECT_EQ(page->header()->subtitleText()->text(), t()->personaSubtitle("Дорво", "m"));

    const QString dir = qEnvironmentVariable("DORVO_SHOT_DIR");
    // Goes through pointers so that the address can tell below which theme is being drawn.
    for (const AppTokens* set : { &AppTokens::light, &AppTokens::dark }) {
        applyTheme(buildTheme(*set));
        // Applying a theme can leave layout requests queued. They are sent first so that the grab
        // shows the final layout.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        const QImage shot = window.grab().toImage();
        // Samples near the bottom left corner, at y = 896 for an image 900 high, where the plain
        // background should show.
        EXPECT_EQ(shot.pixelColor(4, shot.height() - 4), set->background);
        ASSERT_TRUE(prompt->findChild<QTextEdit*>("promptText"));
        const QString theme = set == &AppTokens::light ? "light" : "dark";
        if (!dir.isEmpty()) {
            shot.save(dir + "/persona-" + theme + ".png");
            // Scrolls to the end for a second picture; the bar goes back to 0 afterwards so that
            // the next theme starts at the top too.
            page->scrollArea()->verticalScrollBar()->setValue(page->scrollArea()->verticalScrollBar()->maximum());
            QCoreApplication::processEvents();
            window.grab().save(dir + "/persona-end-" + theme + ".png");
            page->scrollArea()->verticalScrollBar()->setValue(0);
        }
    }
    // The theme applies to the whole application, so the light one is put back after the dark
    // pass.
    applyTheme(buildTheme(AppTokens::light));
}

} // namespace
