// Texts of the shell and for the native host whose wording is fixed in every language: the host rows
// with their printf placeholders and wake phrase, and the compact chart hours.
#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Ties one getter to its fixed wording. The entries of expected are found by position alone, so
// their order has to stay that of the languages array in the test; swapping two there would
// compare, say, Spanish text with the Russian wording.
struct HostRow {
    const char* key;
    std::function<QString(const AppLocalizations&)> text;
    std::array<const char*, 5> expected; // de, en, es, ru, uk
};

TEST(TextsShellTest, HostRowsReadAsGivenInEveryLanguage)
{
    // These placeholders go in as ordinary arguments and must come out unchanged. They also look
    // like QString place markers: with chained arg() calls the first would leave "%1$s" in the
    // text and the second would then replace that %1, giving "%2$d$s". The rows with two arguments
    // fail if that happens.
    const QString s1 = QStringLiteral("%1$s");
    const QString d2 = QStringLiteral("%2$d");
    // The lambdas with [&] refer to s1 and d2, so the rows must not outlive this test body.
    const HostRow rows[] = {
        { "nativeChannelWake", [](const AppLocalizations& l) { return l.nativeChannelWake(); },
            { "„Окей, Бриско“", "“Okay, Brisko”", "«Окей, Бриско»", "«Окей, Бриско»", "«Окей, Бріско»" } },
        { "nativeWakeTitle", [](const AppLocalizations& l) { return l.nativeWakeTitle(); },
            { "Warte auf „Окей, Бриско“", "Waiting for “Okay, Brisko”", "Esperando «Окей, Бриско»",
                "Жду «Окей, Бриско»", "Чекаю «Окей, Бріско»" } },
        { "nativeFocusTitle", [](const AppLocalizations& l) { return l.nativeFocusTitle(QStringLiteral("%s")); },
            { "Fokus: %s", "Focus: %s", "Enfoque: %s", "Фокус: %s", "Фокус: %s" } },
        { "nativeFocusPaused", [](const AppLocalizations& l) { return l.nativeFocusPaused(QStringLiteral("%d")); },
            { "Pausiert · noch %d Min.", "Paused · %d min left", "En pausa · quedan %d min", "Пауза · осталось %d мин",
                "Пауза · залишилось %d хв" } },
        { "nativeFocusNudge", [&](const AppLocalizations& l) { return l.nativeFocusNudge(s1, d2); },
            { "Du bist im Fokus auf „%1$s“, noch %2$d Min.", "You're focusing on “%1$s”, %2$d min to go",
                "Estás en enfoque en «%1$s», quedan %2$d min", "Ты в фокусе на «%1$s», ещё %2$d мин",
                "Ти у фокусі на «%1$s», ще %2$d хв" } },
        { "nativeFocusResultText", [&](const AppLocalizations& l) { return l.nativeFocusResultText(s1, d2); },
            { "„%1$s“ · %2$d Min.", "“%1$s” · %2$d min", "«%1$s» · %2$d min", "«%1$s» · %2$d мин",
                "«%1$s» · %2$d хв" } },
    };
    // Index i picks the language here and its wording in row.expected, so a language added here
    // needs a further entry in every row and a larger array in HostRow.
    const char* languages[] = { "de", "en", "es", "ru", "uk" };
    for (const HostRow& row : rows) {
        for (size_t i = 0; i < std::size(languages); ++i) {
            const auto texts = lookupAppLocalizations(QString::fromLatin1(languages[i]));
            // A mismatch does not stop the loops, so one run reports each wrong pair of key and
            // language. The wording is UTF-8; reading it as Latin-1 would garble the quotes and
            // Cyrillic.
            EXPECT_EQ(row.text(*texts), QString::fromUtf8(row.expected[i])) << row.key << ' ' << languages[i];
        }
    }
}

TEST(TextsShellTest, ArgumentsLandInTheirPlaces)
{
    // Here each case names its own language, since only chosen pairs of text and language are
    // checked.
    struct Case {
        const char* lang;
        std::function<QString(const AppLocalizations&)> text;
        const char* expected;
    };
    // The values are picked for what formatting could spoil: 1234 must stay "1234h" without a
    // thousands separator, and the percent sign in "50% off" must pass through as plain text.
    const Case cases[] = {
        { "en", [](const AppLocalizations& l) { return l.phoneAxisHours(12); }, "12h" },
        { "ru", [](const AppLocalizations& l) { return l.phoneAxisHours(12); }, "12ч" },
        { "en", [](const AppLocalizations& l) { return l.phoneAxisHours(1234); }, "1234h" },
        { "en", [](const AppLocalizations& l) { return l.celebrateLevel("Health", "3"); }, "Health: new level — 3" },
        { "en", [](const AppLocalizations& l) { return l.celebrateAchievement("Early bird"); },
            "Achievement «Early bird» is yours" },
        { "en", [](const AppLocalizations& l) { return l.nativeChannelAlarmDesc("Dorvo"); }, "Dorvo's voice alarm" },
        { "ru", [](const AppLocalizations& l) { return l.nativeSayTo("Дорво"); }, "Сказать Дорво" },
        { "en", [](const AppLocalizations& l) { return l.notSavedError("50% off"); }, "Not saved: 50% off" },
        { "de", [](const AppLocalizations& l) { return l.updateInstalled("1.2.3"); }, "Version 1.2.3" },
    };
    // The looked-up texts live until the end of the full expression, so the reference given to
    // c.text stays valid during the call.
    for (const Case& c : cases)
        EXPECT_EQ(c.text(*lookupAppLocalizations(QString::fromLatin1(c.lang))), QString::fromUtf8(c.expected))
            << c.lang << ' ' << c.expected;
}

} // namespace
