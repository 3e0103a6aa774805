// Texts of the time journal, planning and lists, focus, health and study, life suggestions, progress,
// the story and goals: the rows that count by a plural or select by gender, the focus texts the native
// host reads as printf templates, the composer prefills, and the examples their screens rely on.
#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

// The expected texts of the duration range test are listed in this order and read by the same
// index, so the two lists have to change together.
const char* const kLangs[] = { "de", "en", "es", "ru", "uk" };

// Returns the texts of a language after checking that the lookup honoured the code. Without that
// check a substitute language could pass the tests that look only at shape, such as a trailing
// blank or distinct names.
std::unique_ptr<AppLocalizations> textsFor(const char* lang)
{
    auto texts = lookupAppLocalizations(QString::fromLatin1(lang));
    EXPECT_EQ(texts->canonicalLocale, QString::fromLatin1(lang));
    return texts;
}

// Decodes the UTF-8 literals used as expected texts and arguments. Followed by a parenthesis it is
// an ordinary function call; only u8 directly before a quote is the literal prefix of the
// language.
QString u8(const char* s)
{
    return QString::fromUtf8(s);
}

// ---- Plural rows: the count picks the form; exact forms (1, =2) come before the language's category.

struct PluralCase {
    const char* lang;
    // ROW fills this with the name of the callable, so a failure prints "ru daysInJournal(21)";
    // the prefix of the instantiation tells which text of the catalogue is meant.
    const char* key;
    // A callable and not a method pointer, because timeDaysInJournal takes a second number. The
    // lambdas below reduce each text to a catalogue and a count.
    std::function<QString(const AppLocalizations&, qint64)> text;
    qint64 n;
    const char* expected;
};

// Lets GoogleTest print a readable row. The default output would be raw bytes, which say nothing
// about the language or the count.
void PrintTo(const PluralCase& c, std::ostream* os)
{
    *os << c.lang << ' ' << c.key << '(' << c.n << ')';
}

// Shared by three instantiations, one for each counted text. It keeps no state, so one row cannot
// affect another.
class PluralForms : public testing::TestWithParam<PluralCase> { };

TEST_P(PluralForms, CountChoosesTheForm)
{
    const PluralCase& c = GetParam();
    // The temporary catalogue lives to the end of the full expression, and the callable returns
    // its QString by value, so nothing refers to the catalogue once it is gone.
    EXPECT_EQ(c.text(*textsFor(c.lang), c.n), u8(c.expected));
}

// The journal days of a 30-day period ({2} stays as given).
auto daysInJournal = [](const AppLocalizations& l, qint64 n) { return l.timeDaysInJournal(n, 30); };
// Hands the count on unchanged. The special wording for 2 is chosen inside the text, so neither
// this wrapper nor the test treats 2 as a special case.
auto everyN = [](const AppLocalizations& l, qint64 n) { return l.healthEveryN(n); };
// The method takes nothing but the count, yet it gets a wrapper too: ROW needs one plain name that
// serves as both the callable and its label.
auto inDays = [](const AppLocalizations& l, qint64 n) { return l.studyInDays(n); };

// #fn turns the argument into the label, so fn should be the name of a variable. A lambda written
// in place would put its whole source into the label, and commas outside parentheses would split
// it into several macro arguments.
#define ROW(lang, fn, n, expected)                                                                                     \
    PluralCase                                                                                                         \
    {                                                                                                                  \
        lang, #fn, fn, n, expected                                                                                     \
    }

// 1 takes the one form everywhere; 21 is one only in Russian and Ukrainian, 22 few, 25 and 11 many.
const PluralCase kDaysInJournal[] = {
    ROW("en", daysInJournal, 1, "1 day of 30 in the journal — I average over those."),
    ROW("en", daysInJournal, 21, "21 days of 30 in the journal — I average over those."),
    ROW("en", daysInJournal, 0, "0 days of 30 in the journal — I average over those."),
    ROW("de", daysInJournal, 1, "1 Tag von 30 im Journal — der Schnitt zählt nur diese."),
    ROW("de", daysInJournal, 22, "22 Tage von 30 im Journal — der Schnitt zählt nur diese."),
    ROW("es", daysInJournal, 1, "1 día de 30 en el diario: hago la media con esos."),
    ROW("es", daysInJournal, 25, "25 días de 30 en el diario: hago la media con esos."),
    ROW("ru", daysInJournal, 1, "В журнале 1 день из 30 — в среднем считаю по ним."),
    ROW("ru", daysInJournal, 21, "В журнале 21 день из 30 — в среднем считаю по ним."),
    ROW("ru", daysInJournal, 22, "В журнале 22 дня из 30 — в среднем считаю по ним."),
    ROW("ru", daysInJournal, 3, "В журнале 3 дня из 30 — в среднем считаю по ним."),
    ROW("ru", daysInJournal, 25, "В журнале 25 дней из 30 — в среднем считаю по ним."),
    ROW("ru", daysInJournal, 11, "В журнале 11 дней из 30 — в среднем считаю по ним."),
    ROW("ru", daysInJournal, 0, "В журнале 0 дней из 30 — в среднем считаю по ним."),
    ROW("uk", daysInJournal, 1, "У журналі 1 день з 30 — середнє рахую по них."),
    ROW("uk", daysInJournal, 21, "У журналі 21 день з 30 — середнє рахую по них."),
    ROW("uk", daysInJournal, 22, "У журналі 22 дні з 30 — середнє рахую по них."),
    ROW("uk", daysInJournal, 25, "У журналі 25 днів з 30 — середнє рахую по них."),
    ROW("uk", daysInJournal, 14, "У журналі 14 днів з 30 — середнє рахую по них."),
};
// The period stays out of the choice: 30 is the same in each row, while the count moves the
// Russian noun from "1 день" to "22 дня" and "25 дней". Zero takes the other form in English, "0
// days", and the many form in Russian, "0 дней". The Ukrainian 14 is many although it ends in 4.
INSTANTIATE_TEST_SUITE_P(TimeDaysInJournal, PluralForms, testing::ValuesIn(kDaysInJournal));

// Callers pass intervals above 1. 2 takes the =2 form in every language, ahead of the Russian and
// Ukrainian few; those two rows have no one form, so 21 and 31 fall to their other form ("дня").
const PluralCase kEveryN[] = {
    ROW("en", everyN, 2, "every other day"),
    ROW("de", everyN, 2, "jeden zweiten Tag"),
    ROW("es", everyN, 2, "un día sí, un día no"),
    ROW("ru", everyN, 2, "через день"),
    ROW("uk", everyN, 2, "через день"),
    ROW("en", everyN, 3, "every 3 days"),
    ROW("de", everyN, 3, "alle 3 Tage"),
    ROW("es", everyN, 3, "cada 3 días"),
    ROW("ru", everyN, 3, "раз в 3 дня"),
    ROW("ru", everyN, 22, "раз в 22 дня"),
    ROW("ru", everyN, 5, "раз в 5 дней"),
    ROW("ru", everyN, 12, "раз в 12 дней"),
    ROW("ru", everyN, 21, "раз в 21 дня"),
    ROW("ru", everyN, 31, "раз в 31 дня"),
    ROW("uk", everyN, 3, "раз на 3 дні"),
    ROW("uk", everyN, 5, "раз на 5 днів"),
    ROW("uk", everyN, 11, "раз на 11 днів"),
    ROW("uk", everyN, 21, "раз на 21 дня"),
};
// The exact form holds no number at all: 2 is "every other day". It matches the value and not the
// last digit, so 22 gives "раз в 22 дня" and 12 gives "раз в 12 дней". In Russian the few and
// other forms read alike, "дня"; Ukrainian tells them apart, with "3 дні" for few and "21 дня" for
// other.
INSTANTIATE_TEST_SUITE_P(HealthEveryN, PluralForms, testing::ValuesIn(kEveryN));

// No exact form for 2 here: 2 is other in German, English and Spanish and few in Russian and Ukrainian.
const PluralCase kInDays[] = {
    ROW("en", inDays, 1, "in 1 day"),
    ROW("de", inDays, 1, "in 1 Tag"),
    ROW("es", inDays, 1, "en 1 día"),
    ROW("ru", inDays, 1, "через 1 день"),
    ROW("uk", inDays, 1, "через 1 день"),
    ROW("en", inDays, 2, "in 2 days"),
    ROW("de", inDays, 2, "in 2 Tagen"),
    ROW("es", inDays, 2, "en 2 días"),
    ROW("en", inDays, 21, "in 21 days"),
    ROW("ru", inDays, 2, "через 2 дня"),
    ROW("ru", inDays, 104, "через 104 дня"),
    ROW("ru", inDays, 5, "через 5 дней"),
    ROW("ru", inDays, 11, "через 11 дней"),
    ROW("ru", inDays, 111, "через 111 дней"),
    ROW("ru", inDays, 21, "через 21 день"),
    ROW("uk", inDays, 2, "через 2 дні"),
    ROW("uk", inDays, 6, "через 6 днів"),
    ROW("uk", inDays, 12, "через 12 днів"),
    ROW("uk", inDays, 101, "через 101 день"),
    // A whole number is written in plain digits, without a group separator.
    ROW("ru", inDays, 1234, "через 1234 дня"),
    ROW("de", inDays, 1234, "in 1234 Tagen"),
};
// The rows above 100 show that the last two digits decide: 104 leaves 4 and is few, 101 leaves 1
// and is one, 111 leaves 11 and is many. 1234 leaves 34, which ends in 4, so it is few, "1234
// дня". German needs the dative after "in", hence "22 Tage" in the journal text but "in 2 Tagen"
// here.
INSTANTIATE_TEST_SUITE_P(StudyInDays, PluralForms, testing::ValuesIn(kInDays));

#undef ROW

// ---- Gender selects: "f" gives the f form; "m", "" and "F" give the other form.

struct SelectCase {
    const char* lang;
    // Typed by hand, as these rows use no macro; a renamed text has to be changed here too, or
    // failures point to the old name.
    const char* key;
    // The texts take the gender code at different positions and with up to two more arguments. The
    // wrappers below hide this, so the test supplies just the catalogue and the code.
    std::function<QString(const AppLocalizations&, const QString&)> text;
    const char* female;
    // Repeats the female text in languages with a single wording. Such rows still count: they
    // prove that the code is dropped and does not appear in the sentence.
    const char* other;
};

// Prints the language and the key only; the code that failed is streamed by the test, since one
// row tries several.
void PrintTo(const SelectCase& c, std::ostream* os)
{
    *os << c.lang << ' ' << c.key;
}

class GenderForms : public testing::TestWithParam<SelectCase> { };

// Four calls for each row, all on one catalogue: "f" must give the female text, and the three
// other codes must agree on the second one.
TEST_P(GenderForms, OnlyLowerCaseFChoosesTheFemaleForm)
{
    const SelectCase& c = GetParam();
    const auto texts = textsFor(c.lang);
    EXPECT_EQ(c.text(*texts, QStringLiteral("f")), u8(c.female));
    // The null QString checks that an unset gender still yields a full sentence. Upper-case "F" is
    // tried because a comparison that ignores case would otherwise go unnoticed.
    for (const QString& code : { QStringLiteral("m"), QString(), QStringLiteral("F") })
        EXPECT_EQ(c.text(*texts, code), u8(c.other)) << "code \"" << code.toStdString() << '"';
}

// The user's gender after the assistant's name.
auto noDecision(const char* name)
{
    // Both arguments are QStrings, so the compiler would accept them swapped, and the text would
    // then show the code in place of the name. The lambda keeps only the pointer to the name,
    // which works because the rows pass string literals.
    return [name](const AppLocalizations& l, const QString& g) { return l.timeNoDecisionText(u8(name), g); };
}
// The assistant's gender after its name in the dative.
auto listsEmpty(const char* name)
{
    // Same order as in noDecision, but the code describes the assistant and not the user: it
    // switches "она соберёт" to "он соберёт".
    return [name](const AppLocalizations& l, const QString& g) { return l.listsEmptyText(u8(name), g); };
}
// The assistant's gender first, then its name and the time of the update.
auto updated(const char* name, const char* when)
{
    // The time arrives as finished text, such as "5 марта, 21:40", and is inserted as it stands,
    // so the caller has to format it for the language.
    return [name, when](const AppLocalizations& l, const QString& g) { return l.studyUpdated(g, u8(name), u8(when)); };
}
// The assistant's gender first, then its name in the dative.
auto growthEmpty(const char* name)
{
    // The order is the reverse of listsEmpty, although both take the assistant's name and gender.
    // It follows the signature of each method and cannot be inferred from a similar text.
    return [name](const AppLocalizations& l, const QString& g) { return l.growthEmptyText(g, u8(name)); };
}
// No name is involved; the code is the gender of the user, who speaks in the first person here.
auto changedMind = [](const AppLocalizations& l, const QString& g) { return l.weekChangedMind(g); };
auto take = [](const AppLocalizations& l, const QString& g) { return l.healthTake(g); };

// The grammar of each language decides what the code changes. In the Russian timeNoDecisionText it
// is just the last word, "сама" or "сам", because the future verb "предложит" shows no gender. In
// studyUpdated the past-tense verb follows the assistant, "обновила" or "обновил", while German
// and Spanish keep one wording.
const SelectCase kSelects[] = {
    { "ru", "timeNoDecisionText", noDecision("Лиза"),
        "В воскресном разборе Лиза предложит одно небольшое изменение на неделю — выберешь сама.",
        "В воскресном разборе Лиза предложит одно небольшое изменение на неделю — выберешь сам." },
    { "uk", "timeNoDecisionText", noDecision("Ліза"),
        "У недільному розборі Ліза запропонує одну невелику зміну на тиждень — обереш сама.",
        "У недільному розборі Ліза запропонує одну невелику зміну на тиждень — обереш сам." },
    { "en", "timeNoDecisionText", noDecision("Liz"),
        "In the Sunday review Liz will suggest one small change for the week — you choose.",
        "In the Sunday review Liz will suggest one small change for the week — you choose." },
    { "de", "timeNoDecisionText", noDecision("Liz"),
        "Im Sonntagsrückblick schlägt Liz eine kleine Änderung für die Woche vor — du entscheidest selbst.",
        "Im Sonntagsrückblick schlägt Liz eine kleine Änderung für die Woche vor — du entscheidest selbst." },
    { "es", "timeNoDecisionText", noDecision("Liz"),
        "En el repaso del domingo Liz te propondrá un pequeño cambio para la semana; lo eliges tú.",
        "En el repaso del domingo Liz te propondrá un pequeño cambio para la semana; lo eliges tú." },

    { "ru", "weekChangedMind", changedMind, "передумала", "передумал" },
    { "uk", "weekChangedMind", changedMind, "передумала", "передумав" },
    { "en", "weekChangedMind", changedMind, "changed my mind", "changed my mind" },
    { "de", "weekChangedMind", changedMind, "doch anders", "doch anders" },
    { "es", "weekChangedMind", changedMind, "cambié de idea", "cambié de idea" },

    { "ru", "listsEmptyText", listsEmpty("Лизе"),
        "Скажи Лизе в чате «добавь в покупки…» или «заведи список дел» — она соберёт их здесь.",
        "Скажи Лизе в чате «добавь в покупки…» или «заведи список дел» — он соберёт их здесь." },
    { "uk", "listsEmptyText", listsEmpty("Ліза"),
        "Скажи Ліза в чаті «додай у покупки…» або «заведи список справ» — вона збере їх тут.",
        "Скажи Ліза в чаті «додай у покупки…» або «заведи список справ» — він збере їх тут." },
    { "en", "listsEmptyText", listsEmpty("Liz"),
        "Tell Liz in the chat “add to shopping…” or “start a to-do list” — they'll show up here.",
        "Tell Liz in the chat “add to shopping…” or “start a to-do list” — they'll show up here." },
    { "de", "listsEmptyText", listsEmpty("Liz"),
        "Sag Liz im Chat „setz auf die Einkaufsliste…“ oder „leg eine To-do-Liste an“ — hier findest du sie dann.",
        "Sag Liz im Chat „setz auf die Einkaufsliste…“ oder „leg eine To-do-Liste an“ — hier findest du sie dann." },
    { "es", "listsEmptyText", listsEmpty("Liz"),
        "Dile a Liz en el chat «añade a la compra…» o «crea una lista de tareas» y aparecerán aquí.",
        "Dile a Liz en el chat «añade a la compra…» o «crea una lista de tareas» y aparecerán aquí." },

    { "ru", "healthTake", take, "Приняла", "Принял" },
    { "uk", "healthTake", take, "Прийняла", "Прийняв" },
    { "en", "healthTake", take, "Taken", "Taken" },
    { "de", "healthTake", take, "Genommen", "Genommen" },
    { "es", "healthTake", take, "Tomado", "Tomado" },

    { "ru", "studyUpdated", updated("Лиза", "5 марта, 21:40"), "Лиза обновила 5 марта, 21:40",
        "Лиза обновил 5 марта, 21:40" },
    { "uk", "studyUpdated", updated("Ліза", "5 березня, 21:40"), "Ліза оновила 5 березня, 21:40",
        "Ліза оновив 5 березня, 21:40" },
    { "en", "studyUpdated", updated("Liz", "March 5, 21:40"), "Liz updated March 5, 21:40",
        "Liz updated March 5, 21:40" },
    { "de", "studyUpdated", updated("Liz", "5. März, 21:40"), "Liz hat aktualisiert: 5. März, 21:40",
        "Liz hat aktualisiert: 5. März, 21:40" },
    { "es", "studyUpdated", updated("Liz", "5 de marzo, 21:40"), "Liz actualizó 5 de marzo, 21:40",
        "Liz actualizó 5 de marzo, 21:40" },

    // Only Russian selects here; the Ukrainian text has one form with the name as its subject.
    { "ru", "growthEmptyText", growthEmpty("Лизе"), "Расскажи Лизе, к чему хочешь прийти, — она разложит на шаги.",
        "Расскажи Лизе, к чему хочешь прийти, — он разложит на шаги." },
    { "uk", "growthEmptyText", growthEmpty("Ліза"), "Розкажи в чаті, до чого хочеш дійти, — Ліза розкладе це на кроки.",
        "Розкажи в чаті, до чого хочеш дійти, — Ліза розкладе це на кроки." },
    { "en", "growthEmptyText", growthEmpty("Liz"),
        "Tell Liz where you'd like to get to — it'll be broken down into steps.",
        "Tell Liz where you'd like to get to — it'll be broken down into steps." },
    { "de", "growthEmptyText", growthEmpty("Liz"),
        "Erzähl Liz, wohin du kommen möchtest — es wird in Schritte aufgeteilt.",
        "Erzähl Liz, wohin du kommen möchtest — es wird in Schritte aufgeteilt." },
    { "es", "growthEmptyText", growthEmpty("Liz"), "Cuéntale a Liz adónde quieres llegar y lo dividirá en pasos.",
        "Cuéntale a Liz adónde quieres llegar y lo dividirá en pasos." },
};
// The rows belong to several screens but run under one prefix; the printed language and key tell
// them apart.
INSTANTIATE_TEST_SUITE_P(JournalPlanningHealthGoals, GenderForms, testing::ValuesIn(kSelects));

// ---- Fixed values and the native host's texts.

// Callers always pass the bounds 5 and 180.
TEST(FocusTexts, DurationRangeWithTheBoundsCallersPass)
{
    // Listed in the order of kLangs, German first.
    const char* const expected[]
        = { "5 bis 180 Minuten", "5 to 180 minutes", "De 5 a 180 minutos", "От 5 до 180 минут", "Від 5 до 180 хвилин" };
    // The index pairs a language with its sentence: i = 2 gives "es" and "De 5 a 180 minutos".
    // Only this pair of bounds is pinned, so the test says nothing about how the noun would read
    // after another upper bound.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(textsFor(kLangs[i])->focusDurationRange(5, 180), u8(expected[i])) << kLangs[i];
}

// Seven focus texts go to the native host as notification texts, which it reads as printf templates:
// none may hold a "%", and the answers and actions of one notification must read differently.
TEST(FocusTexts, HostTextsHoldNoPrintfDirectiveAndAreDistinct)
{
    for (const char* lang : kLangs) {
        const auto texts = textsFor(lang);
        const QString sent[] = { texts->focusAsk(), texts->focusFinish(), texts->focusNo(), texts->focusPartial(),
            texts->focusPause(), texts->focusResume(), texts->focusYes() };
        // Starts empty for each language, so two languages may share a word while one language may
        // not use it twice.
        std::set<QString> seen;
        for (const QString& text : sent) {
            // Trimming first makes a text of nothing but blanks count as empty.
            EXPECT_FALSE(text.trimmed().isEmpty()) << lang;
            EXPECT_FALSE(text.contains(QLatin1Char('%'))) << lang << ": " << text.toStdString();
            // insert returns false in second when the text is already in the set. Checking at each
            // insertion names the very text that repeats, which comparing sizes at the end could
            // not do.
            EXPECT_TRUE(seen.insert(text).second) << lang << ": repeated \"" << text.toStdString() << '"';
        }
    }
    // Two texts that traded places would still be distinct and free of percent signs; the exact
    // English wording catches this for the question and for one of its answers.
    const auto en = textsFor("en");
    EXPECT_EQ(en->focusAsk(), QStringLiteral("Did it work?"));
    EXPECT_EQ(en->focusPartial(), QStringLiteral("Partly"));
}

// ---- Composer prefills: the user types on after exactly one trailing blank.

TEST(WeekTexts, PrefillsEndWithAColonAndOneBlank)
{
    for (const char* lang : kLangs) {
        const auto texts = textsFor(lang);
        // Built once and kept, because it is needed twice: in the loop over both prefills and in
        // the check for its title after that loop.
        const QString change = texts->weekAskPrefill(QStringLiteral("X"));
        for (const QString& text : { change, texts->weekPlanEditPrefill() }) {
            EXPECT_TRUE(text.endsWith(QStringLiteral(": "))) << lang << ": \"" << text.toStdString() << '"';
            // A text that ends in a colon and two blanks already fails the line above; this second
            // failure names the extra blank as the cause.
            EXPECT_FALSE(text.endsWith(QStringLiteral("  "))) << lang;
        }
        // A translation that leaves out its argument could still end correctly, so the title is
        // looked for separately. The other prefill takes no argument and needs no such check.
        EXPECT_TRUE(change.contains(QLatin1Char('X'))) << lang;
    }
    // Shows where the title lands: inside the quotation marks, with the colon and the blank after
    // them.
    EXPECT_EQ(textsFor("en")->weekAskPrefill(QStringLiteral("Walks")), u8("About last week's change “Walks”: "));
    EXPECT_EQ(textsFor("en")->weekPlanEditPrefill(), QStringLiteral("About the week plan: "));
}

// ---- Lists of names that a screen picks by position or id: every entry differs from the others.

TEST(ProgressTexts, ElevenDistinctRankTitlesAndNineSphereNames)
{
    for (const char* lang : kLangs) {
        const auto l = textsFor(lang);
        // The method names carry the rank number, and the array follows it. The order itself is
        // not compared; only the first and last titles are pinned, in English, at the end of the
        // test.
        const QString ranks[] = { l->progressRank1(), l->progressRank2(), l->progressRank3(), l->progressRank4(),
            l->progressRank5(), l->progressRank6(), l->progressRank7(), l->progressRank8(), l->progressRank9(),
            l->progressRank10(), l->progressRank11() };
        // Kept apart from the ranks because names must differ only within their own list; a sphere
        // and a rank may share a word.
        const QString spheres[] = { l->progressSphereStudy(), l->progressSphereWork(), l->progressSphereProjects(),
            l->progressSphereMoney(), l->progressSphereHealth(), l->progressSphereSleep(), l->progressSphereRest(),
            l->progressSphereSocial(), l->progressSphereFaith() };
        // A set drops equal entries, so its size reaches 11 only when no two titles match. The
        // check runs for each language, since two titles can collide in one translation and differ
        // in the others.
        EXPECT_EQ(std::set<QString>(std::begin(ranks), std::end(ranks)).size(), 11u) << lang;
        EXPECT_EQ(std::set<QString>(std::begin(spheres), std::end(spheres)).size(), 9u) << lang;
    }
    const auto en = textsFor("en");
    EXPECT_EQ(en->progressRank1(), QStringLiteral("First steps"));
    EXPECT_EQ(en->progressRank11(), QStringLiteral("Living legend"));
}

// The section ids of phone time each have their own name.
TEST(TimeTexts, PhoneSectionNamesAreDistinct)
{
    for (const char* lang : kLangs) {
        const auto l = textsFor(lang);
        const QString names[] = { l->timeSecBot(), l->timeSecBrowse(), l->timeSecChannel(), l->timeSecChat(),
            l->timeSecDirect(), l->timeSecExplore(), l->timeSecFeed(), l->timeSecGroup(), l->timeSecList(),
            l->timeSecOther(), l->timeSecProfile(), l->timeSecVideo() };
        // Twelve names go in, so a smaller set means that two sections would look the same on
        // screen. The message gives only the language; the colliding pair has to be found by
        // reading the names.
        EXPECT_EQ(std::set<QString>(std::begin(names), std::end(names)).size(), 12u) << lang;
    }
}

// ---- Templates take their arguments in the table's order, wherever each language puts them.

TEST(Templates, ArgumentsLandWhereTheTextsPutThem)
{
    // Held in locals for the whole test, because some rows take an argument from the same
    // catalogue that builds the sentence.
    const auto en = textsFor("en");
    const auto de = textsFor("de");
    const auto ru = textsFor("ru");
    const auto uk = textsFor("uk");
    const auto es = textsFor("es");
    // The rows catch swapped placeholders, which can read fluently and still be wrong. progressXp
    // takes the total, the level and the missing points: English puts the third before the second,
    // "300 to level 8", and Russian does the reverse, "до уровня 8 ещё 300".
    struct {
        // Computed while the array is built. Some results are nested: "12" becomes "overall — 12"
        // through progressLevelUpHero, and progressLevelUp turns that into "New level: overall —
        // 12". The zone names for calendarTimeInTwoZones also come from the catalogue.
        QString got;
        const char* expected;
    } const cases[] = {
        { en->progressXp(QStringLiteral("1200"), QStringLiteral("8"), QStringLiteral("300")),
            "Experience: 1200 · 300 to level 8" },
        { ru->progressXp(QStringLiteral("1200"), QStringLiteral("8"), QStringLiteral("300")),
            "Опыт: 1200 · до уровня 8 ещё 300" },
        { de->progressXp(QStringLiteral("1200"), QStringLiteral("8"), QStringLiteral("300")),
            "Erfahrung: 1200 · noch 300 bis Level 8" },
        { en->progressXpWeek(QStringLiteral("40"), QStringLiteral("310")), "This week +40 · this chapter +310" },
        { en->calendarTimeInTwoZones(QStringLiteral("10:00"), QStringLiteral("09:00"), en->calendarMoscowZone()),
            "10:00 here · 09:00 MSK" },
        { ru->calendarTimeInTwoZones(QStringLiteral("10:00"), QStringLiteral("12 мар 09:00"), ru->calendarSamaraZone()),
            "10:00 здесь · 12 мар 09:00 Самара" },
        { en->weekAskHow(QStringLiteral("Walks"), QStringLiteral("Liz")), "How did “Walks” go? You can tell Liz" },
        { ru->weekAskHow(QStringLiteral("Прогулки"), QStringLiteral("Лизе")),
            "Как прошло «Прогулки»? Можно рассказать Лизе" },
        { en->weekChosenNote(QStringLiteral("3–9 March"), QStringLiteral("Liz")),
            "For 3–9 March. Liz will ask how it went on Sunday." },
        { en->focusAskText(QStringLiteral("Report"), QStringLiteral("40 min")), "“Report” · 40 min" },
        { de->focusAskText(QStringLiteral("Bericht"), QStringLiteral("40 Min.")), "„Bericht“ · 40 Min." },
        { en->healthRemindNote(QStringLiteral("09:00")),
            "A message with a «Taken» button at 09:00 and one repeat an hour later" },
        { en->healthMoreQuestions(1234), "1234 more" },
        { ru->studyCheckPast(QStringLiteral("ЛИЗОЙ")), "СТОИТ УТОЧНИТЬ С ЛИЗОЙ" },
        { en->progressLevelUp(en->progressLevelUpHero(QStringLiteral("12"))), "New level: overall — 12" },
        { es->progressRejectAsk(QStringLiteral("Paseo")),
            "¿Quitar «Paseo»? Su experiencia se pierde y Dorvo no contará nada parecido." },
        { en->timeVerdictNightly(QStringLiteral("Liz")), "Liz updates the “is it enough” verdict every night." },
        { uk->timePerDay(QStringLiteral("1 год 20 хв")), "≈ 1 год 20 хв на день" },
        // Arguments are inserted as they are: a percent sign stays literal.
        { en->progressNotSaved(QStringLiteral("100% %s")), "Not saved: 100% %s" },
    };
    // A mismatch does not stop the loop, so one run reports all wrong rows; each is recognised by
    // the printed texts, as the rows have no label.
    for (const auto& c : cases)
        EXPECT_EQ(c.got, u8(c.expected));
}

} // namespace
