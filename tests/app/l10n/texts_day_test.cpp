// Texts of the day screen, the messenger digest, speech, alarms and money: the rows that count by a
// plural, select by gender or go to the native host, and the examples their screens rely on.
#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Gets the texts of one language and checks that the lookup returned that language and not a
// substitute, which would make the later comparisons fail with misleading output. The caller owns
// the object, so a call used inside an expression frees it when that expression ends.
std::unique_ptr<AppLocalizations> textsFor(const char* lang)
{
    auto texts = lookupAppLocalizations(QString::fromLatin1(lang));
    // EXPECT is not fatal: a wrong locale is reported here, and the test still goes on to compare
    // its texts.
    EXPECT_EQ(texts->canonicalLocale, QString::fromLatin1(lang));
    return texts;
}

using Counted = QString (AppLocalizations::*)(qint64) const;

// One row of a counted text: the language, the method, the count to pass and the text that must
// come back. Holding the method as a pointer lets one test body serve different texts, as long as
// each takes a single qint64.
struct PluralCase {
    const char* lang;
    // Used for the printed label alone. ROW makes it from the same token as the method pointer, so
    // label and call cannot differ.
    const char* key;
    Counted text;
    qint64 n;
    // UTF-8 bytes of a string literal. The test decodes them with fromUtf8, because Cyrillic and
    // accented letters would be garbled by fromLatin1.
    const char* expected;
};

// GoogleTest finds this overload through the namespace of the type and prints a row with it
// instead of its raw bytes, so it has to stay in the same namespace as PluralCase. The Russian row
// for 21 reads "ru homeTileListsOpen(21)".
void PrintTo(const PluralCase& c, std::ostream* os)
{
    *os << c.lang << ' ' << c.key << '(' << c.n << ')';
}

// Holds no state; it ties the row type to the suite name, so that each instantiation below can
// feed its own array to the same test.
class PluralForms : public testing::TestWithParam<PluralCase> { };

TEST_P(PluralForms, CountChoosesTheForm)
{
    const PluralCase& c = GetParam();
    // get() is needed because unique_ptr has no ->* operator. The temporary owner lives until the
    // full expression ends, which is after the method has returned its QString by value.
    EXPECT_EQ((textsFor(c.lang).get()->*c.text)(c.n), QString::fromUtf8(c.expected));
}

// clang-format off
#define ROW(lang, key, n, expected) PluralCase { lang, #key, &AppLocalizations::key, n, expected }
// clang-format on

// Russian and Ukrainian: one for 1, 21, 101; few for 2–4, 22, 104; many for 0, 5–20, 25, 111.
// German, English and Spanish: one only for exactly 1 (21 is other there).
const PluralCase kOpenTasks[] = {
    ROW("ru", homeTileListsOpen, 1, "1 дело"),
    ROW("ru", homeTileListsOpen, 21, "21 дело"),
    ROW("ru", homeTileListsOpen, 101, "101 дело"),
    ROW("ru", homeTileListsOpen, 2, "2 дела"),
    ROW("ru", homeTileListsOpen, 3, "3 дела"),
    ROW("ru", homeTileListsOpen, 104, "104 дела"),
    ROW("ru", homeTileListsOpen, 0, "0 дел"),
    ROW("ru", homeTileListsOpen, 5, "5 дел"),
    ROW("ru", homeTileListsOpen, 11, "11 дел"),
    ROW("ru", homeTileListsOpen, 12, "12 дел"),
    ROW("ru", homeTileListsOpen, 111, "111 дел"),
    ROW("uk", homeTileListsOpen, 1, "1 справа"),
    ROW("uk", homeTileListsOpen, 31, "31 справа"),
    ROW("uk", homeTileListsOpen, 4, "4 справи"),
    ROW("uk", homeTileListsOpen, 22, "22 справи"),
    ROW("uk", homeTileListsOpen, 14, "14 справ"),
    ROW("uk", homeTileListsOpen, 25, "25 справ"),
    ROW("en", homeTileListsOpen, 1, "1 task"),
    ROW("en", homeTileListsOpen, 0, "0 tasks"),
    ROW("en", homeTileListsOpen, 2, "2 tasks"),
    ROW("en", homeTileListsOpen, 21, "21 tasks"),
    ROW("de", homeTileListsOpen, 1, "1 Aufgabe"),
    ROW("de", homeTileListsOpen, 21, "21 Aufgaben"),
    ROW("es", homeTileListsOpen, 1, "1 tarea"),
    ROW("es", homeTileListsOpen, 3, "3 tareas"),
    // A whole number is written in plain digits, without a group separator.
    ROW("ru", homeTileListsOpen, 1234, "1234 дела"),
    ROW("de", homeTileListsOpen, 1234, "1234 Aufgaben"),
};
// The Russian and Ukrainian rows probe both the last digit and the last two digits. 21 ends in 1
// but not in 11, so it gives "21 дело"; 111 ends in 11, so it gives "111 дел"; 1234 ends in 4 but
// not in 14, so it gives "1234 дела". The prefix becomes part of the test name and must differ
// from the other prefixes used with PluralForms.
INSTANTIATE_TEST_SUITE_P(HomeTileListsOpen, PluralForms, testing::ValuesIn(kOpenTasks));

// The noun follows a preposition here, so the Russian and Ukrainian one form is the accusative,
// "минуту" and "хвилину". 13 ends in 3 and still takes the many form, "13 минут", while 44 takes
// the few form, "44 минуты".
const PluralCase kLaterIn[] = {
    ROW("en", alarmLaterIn, 30, "In 30 minutes"),
    ROW("en", alarmLaterIn, 1, "In 1 minute"),
    ROW("de", alarmLaterIn, 1, "In 1 Minute"),
    ROW("de", alarmLaterIn, 15, "In 15 Minuten"),
    ROW("es", alarmLaterIn, 1, "En 1 minuto"),
    ROW("es", alarmLaterIn, 5, "En 5 minutos"),
    ROW("ru", alarmLaterIn, 1, "Через 1 минуту"),
    ROW("ru", alarmLaterIn, 21, "Через 21 минуту"),
    ROW("ru", alarmLaterIn, 2, "Через 2 минуты"),
    ROW("ru", alarmLaterIn, 44, "Через 44 минуты"),
    ROW("ru", alarmLaterIn, 30, "Через 30 минут"),
    ROW("ru", alarmLaterIn, 13, "Через 13 минут"),
    ROW("uk", alarmLaterIn, 1, "Через 1 хвилину"),
    ROW("uk", alarmLaterIn, 3, "Через 3 хвилини"),
    ROW("uk", alarmLaterIn, 45, "Через 45 хвилин"),
    ROW("uk", alarmLaterIn, 11, "Через 11 хвилин"),
};
// The position of a row in its array becomes the number at the end of the test name, so a row
// inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(AlarmLaterIn, PluralForms, testing::ValuesIn(kLaterIn));

// Callers pass 10; every form holds the number itself and the argument only picks the form.
const PluralCase kSnooze[] = {
    ROW("en", alarmRingSnooze, 10, "10 more minutes"),
    ROW("de", alarmRingSnooze, 10, "Noch 10 Minuten"),
    ROW("es", alarmRingSnooze, 10, "10 minutos más"),
    ROW("ru", alarmRingSnooze, 10, "Ещё 10 минут"),
    ROW("uk", alarmRingSnooze, 10, "Ще 10 хвилин"),
    ROW("en", alarmRingSnooze, 1, "10 more minute"),
    ROW("de", alarmRingSnooze, 1, "Noch 10 Minute"),
    ROW("es", alarmRingSnooze, 1, "10 minuto más"),
    ROW("ru", alarmRingSnooze, 1, "Ещё 10 минуту"),
    ROW("ru", alarmRingSnooze, 3, "Ещё 10 минуты"),
    ROW("ru", alarmRingSnooze, 5, "Ещё 10 минут"),
    ROW("uk", alarmRingSnooze, 21, "Ще 10 хвилину"),
    ROW("uk", alarmRingSnooze, 2, "Ще 10 хвилини"),
    ROW("uk", alarmRingSnooze, 12, "Ще 10 хвилин"),
};
// The rows with other counts show that the argument does not reach the text: 3 in Russian gives
// "Ещё 10 минуты", the few form with the number still 10. Another snooze length therefore needs
// new texts in each language, not just another argument at the call.
INSTANTIATE_TEST_SUITE_P(AlarmRingSnooze, PluralForms, testing::ValuesIn(kSnooze));

#undef ROW

// A gender select: "f" gives the f form; "m", "" and "F" give the other form.
struct SelectCase {
    const char* lang;
    // Written by hand, since these rows do not go through ROW; keep it in step with the method
    // named in the same row. It shows up in messages only.
    const char* key;
    // A common shape, catalogue plus gender code, for methods whose parameters differ. The helpers
    // named and plain build it, so the test need not know whether a name is passed as well.
    std::function<QString(const AppLocalizations&, const QString&)> text;
    const char* female;
    // Expected for each tried code except "f". It equals the female text where a language has one
    // wording, and such a row proves that the code neither changes the text nor gets printed in
    // it.
    const char* other;
};

// Leaves out the gender code, because one row covers four of them; the test adds the failing one
// to its own message.
void PrintTo(const SelectCase& c, std::ostream* os)
{
    *os << c.lang << ' ' << c.key;
}

class GenderForms : public testing::TestWithParam<SelectCase> { };

// Each row makes four calls: one with "f" against the female text, then three against the other
// text. The select must therefore match the case of the letter, and a missing gender has to fall
// back to the other form.
TEST_P(GenderForms, OnlyLowerCaseFChoosesTheFemaleForm)
{
    const SelectCase& c = GetParam();
    const auto texts = textsFor(c.lang);
    EXPECT_EQ(c.text(*texts, QStringLiteral("f")), QString::fromUtf8(c.female));
    // QString() is a null string, which Qt treats as equal to an empty one, so it covers a gender
    // that was not set. The message puts the code in quotes to keep the empty one visible.
    for (const QString& code : { QStringLiteral("m"), QString(), QStringLiteral("F") })
        EXPECT_EQ(c.text(*texts, code), QString::fromUtf8(c.other)) << "code \"" << code.toStdString() << '"';
}

// The assistant's name is passed as {2} after the gender code.
auto named(QString (AppLocalizations::*key)(const QString&, const QString&) const, const char* name)
{
    // Captures both pointers by value and decodes the name on each call. The characters of the
    // name are not copied, so they must outlive the row, as string literals do. The gender code
    // goes first and the name second; both are QStrings, so a swap would still compile.
    return [key, name](const AppLocalizations& l, const QString& g) { return (l.*key)(g, QString::fromUtf8(name)); };
}
auto plain(QString (AppLocalizations::*key)(const QString&) const)
{
    // For texts without a name. The lambda has the same shape as the one from named, so both fit
    // SelectCase::text.
    return [key](const AppLocalizations& l, const QString& g) { return (l.*key)(g); };
}

// Whose gender the code means depends on the text. In homeEmptyText, homeNoticed and homePicked it
// is the assistant's, as in "ЛИЗА ЗАМЕТИЛА" and "ЛИЗА ЗАМЕТИЛ". In telegramTapHint,
// telegramYouPromised and alarmRingUp it is the user's, as in "Ты обещала" and "Ты обещал". The
// name is inserted as given, with the capitals the caller chose, and does not bend with the code.
const SelectCase kSelects[] = {
    { "ru", "homeEmptyText", named(&AppLocalizations::homeEmptyText, "Лиза"),
        "Лиза соберёт сюда самое важное: сон, сроки, цели, телефон. Попроси её в чате.",
        "Лиза соберёт сюда самое важное: сон, сроки, цели, телефон. Попроси его в чате." },
    { "uk", "homeEmptyText", named(&AppLocalizations::homeEmptyText, "Ліза"),
        "Ліза збере сюди найважливіше: сон, терміни, цілі, телефон. Попроси про це в чаті.",
        "Ліза збере сюди найважливіше: сон, терміни, цілі, телефон. Попроси про це в чаті." },
    { "en", "homeEmptyText", named(&AppLocalizations::homeEmptyText, "Liz"),
        "Liz will gather what matters most here: sleep, deadlines, goals, phone. Just ask in the chat.",
        "Liz will gather what matters most here: sleep, deadlines, goals, phone. Just ask in the chat." },
    { "ru", "homeNoticed", named(&AppLocalizations::homeNoticed, "ЛИЗА"), "ЛИЗА ЗАМЕТИЛА", "ЛИЗА ЗАМЕТИЛ" },
    { "uk", "homeNoticed", named(&AppLocalizations::homeNoticed, "ЛІЗА"), "ЛІЗА ПОМІТИЛА", "ЛІЗА ПОМІТИВ" },
    { "de", "homeNoticed", named(&AppLocalizations::homeNoticed, "LIZ"), "LIZ IST AUFGEFALLEN", "LIZ IST AUFGEFALLEN" },
    { "es", "homeNoticed", named(&AppLocalizations::homeNoticed, "LIZ"), "LIZ SE DIO CUENTA", "LIZ SE DIO CUENTA" },
    { "en", "homeNoticed", named(&AppLocalizations::homeNoticed, "LIZ"), "LIZ NOTICED", "LIZ NOTICED" },
    { "ru", "homePicked", named(&AppLocalizations::homePicked, "ЛИЗА"), "ПОДОБРАЛА ЛИЗА", "ПОДОБРАЛ ЛИЗА" },
    { "uk", "homePicked", named(&AppLocalizations::homePicked, "ЛІЗА"), "ПІДІБРАЛА ЛІЗА", "ПІДІБРАВ ЛІЗА" },
    { "de", "homePicked", named(&AppLocalizations::homePicked, "LIZ"), "VON LIZ AUSGEWÄHLT", "VON LIZ AUSGEWÄHLT" },
    { "en", "homePicked", named(&AppLocalizations::homePicked, "LIZ"), "PICKED BY LIZ", "PICKED BY LIZ" },
    { "ru", "telegramTapHint", plain(&AppLocalizations::telegramTapHint),
        "Нажми на человека — напишу черновик, отправишь сама из чата.",
        "Нажми на человека — напишу черновик, отправишь сам из чата." },
    { "uk", "telegramTapHint", plain(&AppLocalizations::telegramTapHint),
        "Натисни на людину — напишу чернетку, відправиш сама з чату.",
        "Натисни на людину — напишу чернетку, відправиш сам з чату." },
    { "es", "telegramTapHint", plain(&AppLocalizations::telegramTapHint),
        "Toca a una persona: escribo un borrador y lo envías tú desde el chat.",
        "Toca a una persona: escribo un borrador y lo envías tú desde el chat." },
    { "ru", "telegramYouPromised", plain(&AppLocalizations::telegramYouPromised), "Ты обещала", "Ты обещал" },
    { "uk", "telegramYouPromised", plain(&AppLocalizations::telegramYouPromised), "Ти обіцяла", "Ти обіцяв" },
    { "de", "telegramYouPromised", plain(&AppLocalizations::telegramYouPromised), "Du hast versprochen",
        "Du hast versprochen" },
    { "es", "telegramYouPromised", plain(&AppLocalizations::telegramYouPromised), "Prometiste", "Prometiste" },
    { "en", "telegramYouPromised", plain(&AppLocalizations::telegramYouPromised), "You promised", "You promised" },
    { "ru", "alarmRingUp", plain(&AppLocalizations::alarmRingUp), "Встала", "Встал" },
    { "uk", "alarmRingUp", plain(&AppLocalizations::alarmRingUp), "Встала", "Встав" },
    { "de", "alarmRingUp", plain(&AppLocalizations::alarmRingUp), "Bin wach", "Bin wach" },
    { "es", "alarmRingUp", plain(&AppLocalizations::alarmRingUp), "Ya estoy", "Ya estoy" },
    { "en", "alarmRingUp", plain(&AppLocalizations::alarmRingUp), "I'm up", "I'm up" },
};
INSTANTIATE_TEST_SUITE_P(DayDigestAlarms, GenderForms, testing::ValuesIn(kSelects));

// The order matters: CategoryCase::names is read with the same index, so reordering this list
// would compare one language with the names of another. A further language also needs a larger
// names array and a higher bound in the loop that counts to 5.
const char* const kLangs[] = { "de", "en", "es", "ru", "uk" };

// Five texts go to the native host, which reads them as printf templates: none may hold a "%" that
// the host would take for a placeholder, and the snooze text carries its number itself.
TEST(HostTexts, HoldNoPrintfDirectiveInAnyLanguage)
{
    for (const char* lang : kLangs) {
        const auto texts = textsFor(lang);
        // Six strings for five texts, since alarmRingUp is taken in both of its gender forms.
        const QString sent[] = { texts->wakeNotifText(), texts->alarmRingUp(QStringLiteral("f")),
            texts->alarmRingUp(QStringLiteral("m")), texts->alarmRingSnooze(10), texts->wakePhoto(),
            texts->protocolSendFailed() };
        for (const QString& text : sent) {
            // Comes before the percent check because an empty text would pass that one.
            EXPECT_FALSE(text.isEmpty()) << lang;
            // Stricter than a search for real directives: a single percent sign fails, and so does
            // a doubled one.
            EXPECT_FALSE(text.contains(QLatin1Char('%'))) << lang << ": " << text.toStdString();
        }
        EXPECT_TRUE(texts->alarmRingSnooze(10).contains(QStringLiteral("10"))) << lang;
    }
    // The checks above accept whatever non-empty text has no percent sign, so two texts that
    // traded places would go unnoticed. Pinning the English wording catches that.
    const auto en = textsFor("en");
    EXPECT_EQ(en->wakeNotifText(), QStringLiteral("Wake-up. Tap to open the alarm screen."));
    EXPECT_EQ(en->wakePhoto(), QString::fromUtf8("📷 Photo"));
    EXPECT_EQ(
        en->protocolSendFailed(), QStringLiteral("Couldn't send — no connection. Tap again once you're back online."));
}

// The chat composer is prefilled with these; the user types on after the one trailing blank.
TEST(MoneyTexts, PrefillsEndWithExactlyOneBlank)
{
    for (const char* lang : kLangs) {
        const auto texts = textsFor(lang);
        for (const QString& text : { texts->moneyChatPrefill(), texts->moneyStatementPrefill() }) {
            // The three checks work together. This one wants a trailing blank, the next rejects
            // two of them, and the last rejects a text that is nothing else: a lone " " would pass
            // the first two.
            EXPECT_TRUE(text.endsWith(QLatin1Char(' '))) << lang << ": \"" << text.toStdString() << '"';
            EXPECT_FALSE(text.endsWith(QStringLiteral("  "))) << lang;
            EXPECT_FALSE(text.trimmed().isEmpty()) << lang;
        }
    }
    // The expected literal ends in a blank as well; an editor that trims it breaks the comparison.
    EXPECT_EQ(textsFor("en")->moneyChatPrefill(), QStringLiteral("Let's set up my money goals and shopping plans. "));
}

// The chart names each category id of the server's monthly totals in the persona's language.
struct CategoryCase {
    // Only labels a failure here; the test does not look a text up by its id.
    const char* id;
    QString (AppLocalizations::*text)() const;
    // Aggregate initialisation accepts fewer than five names and fills the rest with null
    // pointers. A forgotten translation therefore compiles and shows up only at run time, as an
    // empty expected text.
    const char* names[5]; // de, en, es, ru, uk
};

// Fifteen categories in five languages make 75 comparisons. Names may coincide between languages,
// as "Taxi" does in German, English and Spanish, so each is compared with its exact text.
TEST(MoneyTexts, SpendingCategoriesInEveryLanguage)
{
    const CategoryCase cases[] = {
        { "groceries", &AppLocalizations::moneyCatGroceries,
            { "Lebensmittel", "Groceries", "Supermercado", "Продукты", "Продукти" } },
        { "cafe", &AppLocalizations::moneyCatCafe,
            { "Essen gehen", "Eating out", "Restaurantes", "Кафе и доставка", "Кафе і доставка" } },
        { "taxi", &AppLocalizations::moneyCatTaxi, { "Taxi", "Taxi", "Taxi", "Такси", "Таксі" } },
        { "transport", &AppLocalizations::moneyCatTransport,
            { "Verkehr", "Transport", "Transporte", "Транспорт", "Транспорт" } },
        { "shopping", &AppLocalizations::moneyCatShopping,
            { "Einkäufe", "Shopping", "Compras", "Покупки", "Покупки" } },
        { "home", &AppLocalizations::moneyCatHome,
            { "Wohnen", "Home and utilities", "Vivienda", "Жильё и ЖКХ", "Житло і комуналка" } },
        { "bills", &AppLocalizations::moneyCatBills,
            { "Handy und Abos", "Phone and subscriptions", "Teléfono y suscripciones", "Связь и подписки",
                "Зв'язок і підписки" } },
        { "health", &AppLocalizations::moneyCatHealth,
            { "Gesundheit und Sport", "Health and sport", "Salud y deporte", "Здоровье и спорт", "Здоров'я і спорт" } },
        { "education", &AppLocalizations::moneyCatEducation,
            { "Lernen und Bücher", "Study and books", "Estudios y libros", "Учёба и книги", "Навчання і книги" } },
        { "fun", &AppLocalizations::moneyCatFun,
            { "Freizeit und Reisen", "Fun and travel", "Ocio y viajes", "Развлечения и поездки",
                "Розваги і поїздки" } },
        { "gifts", &AppLocalizations::moneyCatGifts,
            { "Geschenke und Spenden", "Gifts and donations", "Regalos y donaciones", "Подарки и пожертвования",
                "Подарунки і пожертви" } },
        { "people", &AppLocalizations::moneyCatPeople,
            { "Überweisungen an Personen", "Transfers to people", "Transferencias a personas", "Переводы людям",
                "Перекази людям" } },
        { "cash", &AppLocalizations::moneyCatCash, { "Bargeld", "Cash", "Efectivo", "Наличные", "Готівка" } },
        { "fees", &AppLocalizations::moneyCatFees,
            { "Gebühren und Steuern", "Fees and taxes", "Comisiones e impuestos", "Комиссии и налоги",
                "Комісії і податки" } },
        { "other", &AppLocalizations::moneyCatOther, { "Sonstiges", "Other", "Otros", "Другое", "Інше" } },
    };
    // The language is the outer loop, so each catalogue is looked up once and serves all
    // categories. The index picks both the language and the column: i = 3 gives "ru" and, for
    // groceries, "Продукты".
    for (int i = 0; i < 5; ++i) {
        const auto texts = textsFor(kLangs[i]);
        for (const CategoryCase& c : cases)
            EXPECT_EQ((texts.get()->*c.text)(), QString::fromUtf8(c.names[i])) << kLangs[i] << ' ' << c.id;
    }
}

// Templates take their arguments in the table's order; numbers go in as plain digits.
TEST(Templates, ArgumentsLandWhereTheTextsPutThem)
{
    // The catalogues stay in locals because the table calls them repeatedly and also feeds one
    // text into another: the label quoted at the end of alarmsAbout comes from alarmRingUp of the
    // same language.
    const auto en = textsFor("en");
    const auto ru = textsFor("ru");
    const auto uk = textsFor("uk");
    const auto de = textsFor("de");
    const auto es = textsFor("es");
    // Each result is computed while the array is built, so all calls run before the first
    // comparison. The rows also show edge cases: -5 passes through as "-5%", the count 1 gives "1
    // mes" where 14 gives "14 meses", and a model name of "%s" comes out unchanged, because
    // arguments are inserted and not read as templates.
    struct {
        QString got;
        const char* expected;
    } const cases[] = {
        { en->sttDownloadFailed(404), "The model didn't download: HTTP 404" },
        { ru->sttDownloadFailed(404), "Модель не скачалась: HTTP 404" },
        { en->voiceDownloadFailed(503), "The voice didn't download: HTTP 503" },
        { en->moneyForecast(QStringLiteral("$200"), QStringLiteral("March 2027"), 14),
            "At $200/mo — by March 2027 (14 mo)" },
        { ru->moneyForecast(QStringLiteral("5000 ₽"), QStringLiteral("март 2027"), 14),
            "При 5000 ₽/мес — срок: март 2027 (14 мес.)" },
        { es->moneyForecast(QStringLiteral("200 €"), QStringLiteral("marzo de 2027"), 1),
            "Con 200 €/mes — para marzo de 2027 (1 mes)" },
        { es->moneyForecast(QStringLiteral("200 €"), QStringLiteral("marzo de 2027"), 14),
            "Con 200 €/mes — para marzo de 2027 (14 meses)" },
        { en->moneyLastImport(QStringLiteral("Monzo"), QStringLiteral("1 Mar"), QStringLiteral("31 Mar")),
            "Last statement: Monzo, 1 Mar – 31 Mar" },
        { en->alarmsNext(QStringLiteral("tomorrow"), QStringLiteral("07:30")), "Next: tomorrow at 07:30" },
        { ru->statusTomorrow(QStringLiteral("09:00"), QStringLiteral("Зал")), "Завтра в 09:00: Зал" },
        { en->alarmsAbout(QStringLiteral("Liz"), QStringLiteral("Liz"), en->alarmRingUp(QStringLiteral("f"))),
            "In the morning — a soft chime and Liz's phrase for the day, repeated every minute; after 10 minutes "
            "the sound fades. Liz prepares the phrase at night; without internet, there's a backup one. «I'm up» "
            "turns off the morning reminders." },
        { ru->alarmsAbout(QStringLiteral("Лизы"), QStringLiteral("Лиза"), ru->alarmRingUp(QStringLiteral("f"))),
            "Утром — мягкий звон и фраза дня от Лизы, повторяется каждую минуту; через 10 минут звук затихает. "
            "Лиза готовит фразу ночью; без интернета есть запасная. «Встала» выключает утренние напоминания." },
        { uk->alarmsAbout(QStringLiteral("Ліза"), QStringLiteral("Ліза"), uk->alarmRingUp(QStringLiteral("m"))),
            "Вранці — м’який дзвін і фраза дня, яку пише Ліза; вона повторюється щохвилини, а через 10 хвилин звук "
            "стихає. Ліза готує фразу вночі; без інтернету є запасна. «Встав» вимикає ранкові нагадування." },
        { en->telegramMinutes(1234), "1234 min" },
        { de->dictationDownload(1234), "Modell herunterladen (1234 MB)" },
        { ru->dictationDownloading(-5), "Скачиваю модель · -5%" },
        { en->dictationDeviceModel(QStringLiteral("%s")), "%s · offline" },
        { en->homeTileLevel(QStringLiteral("7")), "lvl 7" },
        { en->statusUntilTomorrow(QStringLiteral("08:00")), "until 08:00 tomorrow" },
    };
    // Rows carry no key, so a failing one is recognised by the two texts that EXPECT_EQ prints.
    // The loop goes on after a mismatch and reports the remaining rows too.
    for (const auto& c : cases)
        EXPECT_EQ(c.got, QString::fromUtf8(c.expected));
}

} // namespace
