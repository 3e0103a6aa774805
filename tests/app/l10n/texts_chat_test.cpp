// Texts of the settings screen, AI usage and mechanics, the chat and the persona: the rows that select
// by gender or whose callers pass fixed values, and the examples their screens rely on.
#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

const char* const kLanguages[] = { "de", "en", "es", "ru", "uk" };

// Gives the caller a set of its own. The check on canonicalLocale makes a wrong set show up as
// such, and not as a puzzling difference between two sentences.
std::unique_ptr<AppLocalizations> textsFor(const char* lang)
{
    auto texts = lookupAppLocalizations(QString::fromLatin1(lang));
    EXPECT_EQ(texts->canonicalLocale, QString::fromLatin1(lang));
    return texts;
}

// --- Gender selects -------------------------------------------------------------------------------

using ByGender = std::function<QString(const AppLocalizations&, const QString& gender)>;

// The accessor is wrapped in a function, so one test body can drive keys with different parameter
// lists. The expected texts are UTF-8 and go through QString::fromUtf8 before the comparison.
struct SelectCase {
    const char* lang;
    const char* key;
    ByGender text;
    const char* female;
    const char* other;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of SelectCase.
// Without it a failing row would be shown as raw bytes instead of, say, "ru presetCalm".
void PrintTo(const SelectCase& c, std::ostream* os)
{
    *os << c.lang << ' ' << c.key;
}

// Rows whose only argument is the gender code, and rows that take the assistant's name first and the
// gender code second.
#define GENDER(key) #key, [](const AppLocalizations& t, const QString& g) { return t.key(g); }
// Expands to two initializers, the key as a string and the lambda, which fill the key and text
// fields of a row or the two halves of a pair. The name is fixed, so the expected texts must
// contain "Бриско" in every language, English included.
#define NAME_GENDER(key)                                                                                               \
#key, [](const AppLocalizations& t, const QString& g) { return t.key(QStringLiteral("Бриско"), g); }

// Every select key of these tables; the German, English and Spanish texts never depend on the code.
const std::pair<const char*, ByGender> kSelectKeys[] = {
    { GENDER(settingsTgNote) },
    { NAME_GENDER(settingsTgGroupsNote) },
    { GENDER(assistNotHeard) },
    { GENDER(assistRepliedLocked) },
    { NAME_GENDER(personaCasesCheck) },
    { NAME_GENDER(personaSubtitle) },
    { GENDER(presetBrisko) },
    { GENDER(presetBusiness) },
    { GENDER(presetCalm) },
    { GENDER(presetCaring) },
};

// Adds nothing to the base; it exists to carry a SelectCase as the parameter.
class GenderForms : public testing::TestWithParam<SelectCase> { };

TEST_P(GenderForms, OnlyLowerCaseFPicksTheFemaleForm)
{
    const SelectCase& c = GetParam();
    const auto texts = textsFor(c.lang);
    EXPECT_EQ(c.text(*texts, QStringLiteral("f")), QString::fromUtf8(c.female));
    // The code is compared exactly. An empty code, a capital, a longer word and a leading space
    // all give the other form, so callers have to pass a bare lower-case "f" to get the female
    // one.
    for (const char* code : { "m", "", "F", "female", " f" })
        EXPECT_EQ(c.text(*texts, QString::fromLatin1(code)), QString::fromUtf8(c.other)) << "code \"" << code << '"';
}

// The text for "f" comes first, the text for any other code second. Each of the ten keys has a
// Russian, a Ukrainian and one further row, whose two texts are equal. Whose gender counts depends
// on the key: settingsTgNote agrees with the reader ("ты обещала"), assistNotHeard with the
// speaker ("Не расслышала"), so a caller must pass the code of the right one.
const SelectCase kSelects[] = {
    { "ru", GENDER(settingsTgNote),
        "Карточка на главной: кто ждёт ответа и что ты обещала. Ничего не отмечается прочитанным.",
        "Карточка на главной: кто ждёт ответа и что ты обещал. Ничего не отмечается прочитанным." },
    { "uk", GENDER(settingsTgNote),
        "Картка на головній: хто чекає на відповідь і що ти обіцяла. Нічого не позначається прочитаним.",
        "Картка на головній: хто чекає на відповідь і що ти обіцяв. Нічого не позначається прочитаним." },
    { "en", GENDER(settingsTgNote),
        "A card on Home: who is waiting for a reply and what you promised. Nothing gets marked as read.",
        "A card on Home: who is waiting for a reply and what you promised. Nothing gets marked as read." },
    { "ru", NAME_GENDER(settingsTgGroupsNote),
        "«Авто» — Бриско сама решает, есть ли там что-то для тебя; «Да» — смотреть всегда. Каналы и группы больше 50 "
        "человек не смотрю.",
        "«Авто» — Бриско сам решает, есть ли там что-то для тебя; «Да» — смотреть всегда. Каналы и группы больше 50 "
        "человек не смотрю." },
    { "uk", NAME_GENDER(settingsTgGroupsNote),
        "«Авто» — Бриско сама вирішує, чи є там щось для тебе; «Так» — дивитися завжди. Канали й групи понад 50 людей "
        "не дивлюся.",
        "«Авто» — Бриско сам вирішує, чи є там щось для тебе; «Так» — дивитися завжди. Канали й групи понад 50 людей "
        "не дивлюся." },
    { "en", NAME_GENDER(settingsTgGroupsNote),
        "«Auto» — Бриско decides whether there's anything for you; «Yes» — always look. Channels and groups over 50 "
        "people are skipped.",
        "«Auto» — Бриско decides whether there's anything for you; «Yes» — always look. Channels and groups over 50 "
        "people are skipped." },
    { "ru", GENDER(assistNotHeard), "Не расслышала. Нажми на микрофон и скажи ещё раз.",
        "Не расслышал. Нажми на микрофон и скажи ещё раз." },
    { "uk", GENDER(assistNotHeard), "Не розчула. Натисни на мікрофон і скажи ще раз.",
        "Не розчув. Натисни на мікрофон і скажи ще раз." },
    { "en", GENDER(assistNotHeard), "I didn't catch that. Tap the mic and say it again.",
        "I didn't catch that. Tap the mic and say it again." },
    { "ru", GENDER(assistRepliedLocked), "Ответила. Текст — в чате, после разблокировки.",
        "Ответил. Текст — в чате, после разблокировки." },
    { "uk", GENDER(assistRepliedLocked), "Відповіла. Текст — у чаті, після розблокування.",
        "Відповів. Текст — у чаті, після розблокування." },
    { "en", GENDER(assistRepliedLocked), "Replied. The text is in the chat, after unlocking.",
        "Replied. The text is in the chat, after unlocking." },
    { "ru", NAME_GENDER(personaCasesCheck), "Бриско предложила формы — проверь и поправь, если что-то не так.",
        "Бриско предложил формы — проверь и поправь, если что-то не так." },
    { "uk", NAME_GENDER(personaCasesCheck), "Бриско запропонувала форми — перевір і виправ, якщо щось не так.",
        "Бриско запропонував форми — перевір і виправ, якщо щось не так." },
    { "en", NAME_GENDER(personaCasesCheck), "Бриско suggested the forms — check them and fix anything that's off.",
        "Бриско suggested the forms — check them and fix anything that's off." },
    { "ru", NAME_GENDER(personaSubtitle), "Какой будет Бриско", "Каким будет Бриско" },
    { "uk", NAME_GENDER(personaSubtitle), "Якою буде Бриско", "Яким буде Бриско" },
    { "de", NAME_GENDER(personaSubtitle), "Wie Бриско sein soll", "Wie Бриско sein soll" },
    { "ru", GENDER(presetBrisko), "Классическая", "Классический" },
    { "uk", GENDER(presetBrisko), "Класична", "Класичний" },
    { "es", GENDER(presetBrisko), "Clásico", "Clásico" },
    { "ru", GENDER(presetBusiness), "Деловая", "Деловой" },
    { "uk", GENDER(presetBusiness), "Ділова", "Діловий" },
    { "en", GENDER(presetBusiness), "Businesslike", "Businesslike" },
    { "ru", GENDER(presetCalm), "Спокойная", "Спокойный" },
    { "uk", GENDER(presetCalm), "Спокійна", "Спокійний" },
    { "de", GENDER(presetCalm), "Ruhig", "Ruhig" },
    { "ru", GENDER(presetCaring), "Заботливая", "Заботливый" },
    { "uk", GENDER(presetCaring), "Турботлива", "Турботливий" },
    { "es", GENDER(presetCaring), "Atento", "Atento" },
};
// Makes one test of each row, 30 in all, under the prefix Persona. A key added to kSelectKeys gets
// no exact check until it has rows in kSelects too.
INSTANTIATE_TEST_SUITE_P(Persona, GenderForms, testing::ValuesIn(kSelects));

TEST(GenderForms, GermanEnglishAndSpanishIgnoreTheCode)
{
    // Goes through every key in all three languages, where kSelects has only one such language for
    // each key. It compares the two results with each other, so a reworded translation passes as
    // long as it ignores the code.
    for (const char* lang : { "de", "en", "es" }) {
        const auto texts = textsFor(lang);
        for (const auto& [key, text] : kSelectKeys)
            EXPECT_EQ(text(*texts, QStringLiteral("f")), text(*texts, QStringLiteral("m"))) << lang << ' ' << key;
    }
}

TEST(GenderForms, RussianAndUkrainianDifferByTheCode)
{
    // The opposite check: a translation that gives one wording for both codes fails here, even if
    // that wording reads well. A key whose Russian or Ukrainian text needs no gender therefore
    // does not belong in kSelectKeys.
    for (const char* lang : { "ru", "uk" }) {
        const auto texts = textsFor(lang);
        for (const auto& [key, text] : kSelectKeys)
            EXPECT_NE(text(*texts, QStringLiteral("f")), text(*texts, QStringLiteral("m"))) << lang << ' ' << key;
    }
}

// --- Exact texts: rows with fixed arguments and the examples the screens rely on ---------------------

struct ExactCase {
    const char* lang;
    // The source text of the call, used only in the test's printed name and never compared.
    const char* what;
    // The arguments are fixed inside the lambda, so calls with none, one or several arguments
    // share this one type.
    std::function<QString(const AppLocalizations&)> text;
    const char* expected;
};

// The same hook as for SelectCase; the overload is chosen by the row type.
void PrintTo(const ExactCase& c, std::ostream* os)
{
    *os << c.lang << ' ' << c.what;
}

class ExactTexts : public testing::TestWithParam<ExactCase> { };

TEST_P(ExactTexts, ReadAsGiven)
{
    const ExactCase& c = GetParam();
    // The set is a temporary that lives until the end of the whole expression, so it is still
    // there while the accessor runs and the result is compared.
    EXPECT_EQ(c.text(*textsFor(c.lang)), QString::fromUtf8(c.expected));
}

// Turns one call into the what and text fields. Commas inside the call's own parentheses do not
// split the macro argument, so appearanceUndoNote(10, 3) passes as one. The # operator takes the
// call as written, while in the lambda QStringLiteral is still expanded.
#define CALL(call) #call, [](const AppLocalizations& t) { return t.call; }

// What the only callers pass: 5 attachments, 20 MB, 10 and 3 seconds, the app's name. The number of
// attachments and the size stand in every text itself.
const ExactCase kFixedArguments[] = {
    { "de", CALL(chatAttachLimit(5)), "Höchstens 5 Anhänge auf einmal" },
    { "en", CALL(chatAttachLimit(5)), "No more than 5 attachments at once" },
    { "es", CALL(chatAttachLimit(5)), "No más de 5 adjuntos a la vez" },
    { "ru", CALL(chatAttachLimit(5)), "Не больше 5 вложений за раз" },
    { "uk", CALL(chatAttachLimit(5)), "Не більше 5 вкладень за раз" },
    { "de", CALL(chatAttachTooBig(20)), "Die Datei ist größer als 20 MB, zu groß zum Senden" },
    { "en", CALL(chatAttachTooBig(20)), "The file is over 20 MB, too big to send" },
    { "es", CALL(chatAttachTooBig(20)), "El archivo pasa de 20 MB, es demasiado grande" },
    { "ru", CALL(chatAttachTooBig(20)), "Файл больше 20 МБ — такой не отправлю" },
    { "uk", CALL(chatAttachTooBig(20)), "Файл більший за 20 МБ — такий не надішлю" },
    { "de", CALL(appearanceUndoNote(10, 3)), "„Rückgängig“ bleibt 10 statt 3 Sekunden verfügbar." },
    { "en", CALL(appearanceUndoNote(10, 3)), "Undo is available for 10 seconds instead of 3." },
    { "es", CALL(appearanceUndoNote(10, 3)), "Puedes deshacer durante 10 segundos en lugar de 3." },
    { "ru", CALL(appearanceUndoNote(10, 3)), "Кнопка «Отменить» видна 10 секунд вместо 3." },
    { "uk", CALL(appearanceUndoNote(10, 3)), "Кнопка «Скасувати» доступна 10 секунд замість 3." },
    { "de", CALL(settingsSitesOff(QStringLiteral("Dorvo"))),
        "Aus. Einschalten in den Systemeinstellungen — Bedienungshilfen → Dorvo." },
    { "en", CALL(settingsSitesOff(QStringLiteral("Dorvo"))),
        "Off. Turn it on in system settings — Accessibility → Dorvo." },
    { "es", CALL(settingsSitesOff(QStringLiteral("Dorvo"))),
        "Desactivado. Se activa en los ajustes del sistema: Accesibilidad → Dorvo." },
    { "ru", CALL(settingsSitesOff(QStringLiteral("Dorvo"))),
        "Выключено. Включается в системных настройках — Спец. возможности → Dorvo." },
    { "uk", CALL(settingsSitesOff(QStringLiteral("Dorvo"))),
        "Вимкнено. Вмикається в системних налаштуваннях — Спец. можливості → Dorvo." },
};
// Four calls in five languages make 20 tests. The Examples suite below uses the same fixture, so
// the prefixes have to differ.
INSTANTIATE_TEST_SUITE_P(FixedArguments, ExactTexts, testing::ValuesIn(kFixedArguments));

// Samples, not full coverage: a key appears here in the languages where its wording has something
// to hold on to. Percentages reach the texts in two ways: settingsWakeDownloading takes a number,
// while limitsLeft and usageLast24 take text that is already formatted, so the accessor adds just
// the sign and the words around it.
const ExactCase kExamples[] = {
    // The German percent sign is set off by a space here, and follows "noch" in the limits line.
    { "en", CALL(settingsWakeDownloading(42)), "Downloading the model: 42%" },
    { "de", CALL(settingsWakeDownloading(42)), "Modell wird geladen: 42 %" },
    { "en", CALL(limitsLeft(QStringLiteral("37"), QStringLiteral("14:00"))), "37% left · resets 14:00" },
    { "de", CALL(limitsLeft(QStringLiteral("37"), QStringLiteral("14:00"))), "noch 37% · Reset 14:00" },
    { "en", CALL(usageLast24(QStringLiteral("12"))), "12% of the week went in the last 24 hours" },
    // The wake phrase stays in Cyrillic letters everywhere but in the English title.
    { "en", CALL(settingsWakeTitle()), "Listen for “Okay, Brisko”" },
    { "de", CALL(settingsWakeTitle()), "Auf „Окей, Бриско“ hören" },
    { "es", CALL(settingsWakeTitle()), "Escuchar «Окей, Бриско»" },
    { "uk", CALL(settingsWakeTitle()), "Слухати «Окей, Бріско»" },
    { "en", CALL(settingsWakeNote(48)),
        "Say “Окей, Бриско” or “Эй, Бриско” in Russian and “Listening” opens. While on, the mic runs all the time and "
        "uses battery; audio never leaves the phone. A 48 MB model downloads once." },
    { "ru", CALL(settingsWakeNote(48)),
        "Скажи «Окей, Бриско» или «Эй, Бриско» по-русски — откроется «Слушаю». Пока включено, микрофон работает "
        "постоянно и тратит батарею; звук не покидает телефон. Один раз скачается модель, 48 МБ." },
    // A whole number is written in plain digits, without a group separator.
    { "en", CALL(settingsMb(1234)), "1234 MB" },
    { "ru", CALL(settingsMb(1234)), "1234 МБ" },
    { "de", CALL(settingsMembers(1234)), "1234 Mitglieder" },
    // Plain rows that screens of other areas reuse by name.
    { "en", CALL(settingsModeOn()), "Yes" },
    { "en", CALL(settingsModeOff()), "No" },
    { "en", CALL(limitsFiveHours()), "5 hours" },
    { "en", CALL(usageWeek()), "Week" },
    { "en", CALL(genderF()), "She" },
    { "en", CALL(genderM()), "He" },
    { "en", CALL(draftCardTitle(QStringLiteral("Anna"))), "Draft → Anna" },
    { "en", CALL(chatNamed(QStringLiteral("Trip"))), "Name: “Trip”" },
    { "en", CALL(limitsAdvice()),
        "Everyday — Vek 6.2 or Tirsa, hard things — Pelko, night runs — Tirsa: the limit lasts longer." },
};
INSTANTIATE_TEST_SUITE_P(Examples, ExactTexts, testing::ValuesIn(kExamples));

// --- Where the arguments stand ----------------------------------------------------------------------

TEST(ArgumentPlaces, LastDayShareStandsInsideTheSentenceOutsideEnglish)
{
    // English is left out because its sentence opens with the number, as the usageLast24 row in
    // kExamples shows.
    for (const char* lang : { "de", "es", "ru", "uk" }) {
        const QString text = textsFor(lang)->usageLast24(QStringLiteral("12"));
        EXPECT_TRUE(text.contains(QStringLiteral("12%"))) << lang << ": " << text.toStdString();
        // Together with the check before it, these two put the share strictly inside the sentence:
        // "12%" has to occur, but neither at the start nor at the very end. The exact wording
        // stays free for translators.
        EXPECT_FALSE(text.startsWith(QStringLiteral("12"))) << lang << ": " << text.toStdString();
        EXPECT_FALSE(text.endsWith(QStringLiteral("12%"))) << lang << ": " << text.toStdString();
    }
}

TEST(ArgumentPlaces, ModelLineCarriesThePercentRightAfterEachNumber)
{
    // The name contains digits, but neither 41 nor 73, so the searches below can only hit the
    // shares themselves.
    const QString model = QStringLiteral("Vek 6.2");
    const QString five = QStringLiteral("41");
    const QString week = QStringLiteral("73");
    for (const char* lang : kLanguages) {
        const auto texts = textsFor(lang);
        const QString fiveOnly = texts->chatLimit5h(model, five);
        const QString weekOnly = texts->chatLimitWeek(model, week);
        const QString both = texts->chatLimitBoth(model, five, week);
        // All three lines open with the model name and the same separator, whatever the language.
        for (const QString& line : { fiveOnly, weekOnly, both })
            EXPECT_TRUE(line.startsWith(model + QStringLiteral(" · "))) << lang << ": " << line.toStdString();
        // The sign must follow the digits directly, in German too, unlike the download line above,
        // which reads "42 %".
        EXPECT_TRUE(fiveOnly.contains(QStringLiteral("41%"))) << lang << ": " << fiveOnly.toStdString();
        EXPECT_TRUE(weekOnly.contains(QStringLiteral("73%"))) << lang << ": " << weekOnly.toStdString();
        // indexOf gives -1 for a text that is not found. A missing "73%" fails this check by
        // itself, but a missing "41%" would pass it, as -1 is less than any position; the next
        // check, which wants a position above 0, closes that gap. The five-hour share thus has to
        // be present and stand before the weekly one.
        EXPECT_LT(both.indexOf(QStringLiteral("41%")), both.indexOf(QStringLiteral("73%"))) << lang;
        EXPECT_GT(both.indexOf(QStringLiteral("41%")), 0) << lang;
    }
}

} // namespace
