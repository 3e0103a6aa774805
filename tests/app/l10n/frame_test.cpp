/*
 * Checks how a locale becomes a set of texts, and how a set turns counts, gender codes and names
 * into a finished sentence. The first tests use the real language sets, fetched through
 * lookupAppLocalizations or the delegate. ProbeSet then puts a small hand-made table under the
 * same base class, so that form choice and placeholder filling can be driven by entry index. The
 * last tests cover two ways to reach a set: from a widget up to the nearest one that install() was
 * called on, and through t(), which follows the text language. That language is shared by the
 * whole process, so the test that changes it sets "ru" again at its end.
 */
#include "l10n/l10n.h"

#include <QtCore/QLocale>
#include <QtWidgets/QWidget>
#include <gtest/gtest.h>

#include <stdexcept>
#include <typeinfo>

namespace {

// The result is compared whole with what(), so a change of wording in the exception must be made
// here too. The locale name takes the place of %1, for example fr_CA.
QString unsupportedMessage(const QString& locale)
{
    return QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\". This is likely an issue "
                          "with the localizations generation tool. Please file an issue with a reproducible sample "
                          "app and the generator configuration that was used.")
        .arg(locale);
}

TEST(L10nLookup, FindsTheSetByLanguageAloneAndRefusesOthers)
{
    const struct {
        QLocale locale;
        QString canonical;
        // std::type_info cannot be copied, so the row holds a reference; the objects typeid yields
        // live until the program ends.
        const std::type_info& type;
    } cases[] = {
        { QLocale(QStringLiteral("uk")), QStringLiteral("uk"), typeid(AppLocalizationsUk) },
        { QLocale(QLocale::Russian, QLocale::Ukraine), QStringLiteral("ru"), typeid(AppLocalizationsRu) },
        { QLocale(QStringLiteral("ru_RU")), QStringLiteral("ru"), typeid(AppLocalizationsRu) },
        { QLocale(QStringLiteral("de_AT")), QStringLiteral("de"), typeid(AppLocalizationsDe) },
        { QLocale(QStringLiteral("en_GB")), QStringLiteral("en"), typeid(AppLocalizationsEn) },
        { QLocale(QStringLiteral("es_MX")), QStringLiteral("es"), typeid(AppLocalizationsEs) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        const auto set = lookupAppLocalizations(c.locale);
        ASSERT_TRUE(set);
        EXPECT_EQ(set->canonicalLocale, c.canonical);
        // The sets are polymorphic, so typeid on the dereferenced pointer gives the derived class,
        // not AppLocalizations. This catches a set that reports the right locale but has the wrong
        // type.
        EXPECT_EQ(typeid(*set), c.type);
        EXPECT_TRUE(AppLocalizations::delegate.isSupported(c.locale));
        const auto loaded = AppLocalizations::delegate.load(c.locale);
        EXPECT_EQ(typeid(*loaded), c.type);
        // Every lookup makes its own set.
        EXPECT_NE(set.get(), lookupAppLocalizations(c.locale).get());
    }
    // The overload taking codes ignores the country as well: Russian in Ukraine stays Russian and
    // does not become Ukrainian.
    EXPECT_EQ(lookupAppLocalizations(u"ru", u"UA")->canonicalLocale, QStringLiteral("ru"));
    EXPECT_FALSE(AppLocalizations::delegate.shouldReload(AppLocalizationsDelegate()));
    EXPECT_EQ(AppLocalizations::supportedLanguages(),
        (QStringList { QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("ru"),
            QStringLiteral("uk") }));

    // The name in the message is not always the one the locale was built from: fr_CA keeps its
    // territory, while be_BY is reported as be.
    const struct {
        QLocale locale;
        QString named;
    } refused[] = {
        { QLocale(QStringLiteral("fr")), QStringLiteral("fr") },
        { QLocale(QStringLiteral("fr_CA")), QStringLiteral("fr_CA") },
        { QLocale(QStringLiteral("he")), QStringLiteral("he") },
        { QLocale(QStringLiteral("be_BY")), QStringLiteral("be") },
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.named.toStdString());
        EXPECT_FALSE(AppLocalizations::delegate.isSupported(c.locale));
        try {
            lookupAppLocalizations(c.locale);
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), unsupportedMessage(c.named));
        }
    }
    // Codes are read in their current form.
    try {
        // "iw" is the old code for Hebrew. The lookup turns it into "he" before refusing it, so
        // the message carries the new code.
        lookupAppLocalizations(u"iw");
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), unsupportedMessage(QStringLiteral("he")));
    }
    // Bare codes are matched by case: "ru" finds a set, "RU" throws.
    EXPECT_THROW(lookupAppLocalizations(u"RU"), std::invalid_argument);
}

TEST(L10nTexts, RemainingTasksFollowsEachLanguagesPluralRules)
{
    // Russian and Ukrainian choose by the last digits, with 11 to 14 as exceptions: 21 ends in 1
    // and takes the singular "дело", but 111 ends in 11 and takes "дел"; 22 takes "дела", 12 takes
    // "дел". English, German and Spanish keep the singular for 1 alone, so 0 and -3 are plural in
    // English. A whole million in Spanish, which CLDR can put in a category of its own, must still
    // read as the ordinary plural.
    const struct {
        const char* lang;
        std::vector<qint64> counts;
        QString form; // with %1 for the count
    } cases[] = {
        { "ru", { 1, 21, 101 }, QStringLiteral("Ещё %1 дело") },
        { "ru", { 2, 3, 4, 22, 104 }, QStringLiteral("Ещё %1 дела") },
        { "ru", { 0, 5, 11, 12, 14, 25, 111 }, QStringLiteral("Ещё %1 дел") },
        { "uk", { 1, 31 }, QStringLiteral("Ще %1 справа") },
        { "uk", { 2, 23, 1002 }, QStringLiteral("Ще %1 справи") },
        { "uk", { 0, 5, 11, 13, 100 }, QStringLiteral("Ще %1 справ") },
        { "en", { 1 }, QStringLiteral("%1 more task") },
        { "en", { 0, 2, 21, -3 }, QStringLiteral("%1 more tasks") },
        { "de", { 1 }, QStringLiteral("%1 weitere Aufgabe") },
        { "de", { 0, 2, 101 }, QStringLiteral("%1 weitere Aufgaben") },
        { "es", { 1 }, QStringLiteral("%1 tarea más") },
        { "es", { 0, 2, 1000000 }, QStringLiteral("%1 tareas más") },
    };
    for (const auto& c : cases) {
        const auto set = lookupAppLocalizations(QString::fromLatin1(c.lang));
        for (qint64 n : c.counts) {
            SCOPED_TRACE(std::string(c.lang) + " " + std::to_string(n));
            // QString::arg writes the number without group separators, so this also requires
            // "1000000 tareas más" with plain digits.
            EXPECT_EQ(set->workspaceRemainingTasks(n), c.form.arg(n));
        }
    }
}

TEST(L10nTexts, NumbersArePlainDigitsInEveryLanguage)
{
    // The sets must not group digits the way a locale would: German gives 1234, not 1.234, and the
    // minus of -1234 is the plain ASCII hyphen.
    const struct {
        const char* lang;
        qint64 n;
        QString error;
        QString refused;
    } cases[] = {
        { "en", 502, QStringLiteral("Server error 502"), QStringLiteral("The server refused (502)") },
        { "en", 1234, QStringLiteral("Server error 1234"), QStringLiteral("The server refused (1234)") },
        { "de", 1234, QStringLiteral("Serverfehler 1234"), QStringLiteral("Der Server hat abgelehnt (1234)") },
        { "es", 1234567, QStringLiteral("Error del servidor 1234567"),
            QStringLiteral("El servidor rechazó la solicitud (1234567)") },
        { "ru", -1234, QStringLiteral("Ошибка сервера -1234"), QStringLiteral("Сервер отказал (-1234)") },
        { "uk", 1234, QStringLiteral("Помилка сервера 1234"), QStringLiteral("Сервер відмовив (1234)") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " " + std::to_string(c.n));
        const auto set = lookupAppLocalizations(QString::fromLatin1(c.lang));
        EXPECT_EQ(set->serverError(c.n), c.error);
        EXPECT_EQ(set->serverRefused(c.n), c.refused);
    }
    EXPECT_EQ(lookupAppLocalizations(u"en")->serverRefused(403), QStringLiteral("The server refused (403)"));
    // An argument is inserted as it stands and not scanned again: the "{2}" and "%s" inside it
    // come out unchanged.
    EXPECT_EQ(lookupAppLocalizations(u"ru")->offlineDataFrom(QStringLiteral("{2} %s")),
        QStringLiteral("Нет связи · данные от {2} %s"));
}

TEST(L10nTexts, PlainAccessorsPointAtConstants)
{
    const auto set = lookupAppLocalizations(u"uk");
    const QString a = set->retry();
    const QString b = set->retry();
    EXPECT_EQ(a, QStringLiteral("Спробувати знову"));
    // Both strings are alive at this point, so equal data pointers mean they share one buffer; a
    // fresh allocation for each call would give two addresses.
    EXPECT_EQ(a.constData(), b.constData());
    EXPECT_EQ(lookupAppLocalizations(u"en")->workspaceNotes(), QStringLiteral("Notes"));
}

// A set over a table of its own, to drive the form choice and the filling directly.
class ProbeSet : public AppLocalizations {
public:
    // The language is given twice, here and inside the table; the tests below pass the same code
    // in both places.
    ProbeSet(const char* lang, const L10nTable& table)
        : AppLocalizations(QString::fromLatin1(lang), table)
    {
    }
    using AppLocalizations::fill;
};

// Entries 0 and 1 are empty because their wording sits in kProbeChoices. Each length must match
// its text: the 46 UTF-16 units of entry 2 include the unclosed "{1" at the end, which a smaller
// number would cut off.
constexpr QStringView kProbeTexts[] = {
    {}, // 0: select
    {}, // 1: plural with =2
    { u"%s and %1$s stay; {2} then {1}, {0} {3} {x} {1", 46 }, // 2: template
    {},
};
// A row gives the text index, whether it is a gender select, the number of the argument that
// decides, and the forms by position. Row 0 looks at argument 2 and holds the general form in the
// sixth place and the "f" form in the last. Row 1 looks at argument 1 and has forms for one, few,
// other and exactly 2; it gives no "many" form on purpose, so the fallback can be tested. The
// tables below pass 2, the number of rows before the -1 row.
constexpr L10nChoice kProbeChoices[] = {
    { 0, true, 2, { {}, {}, {}, {}, {}, { u"{1} wrote", 9 }, {}, { u"{1} wrote (f)", 13 } } },
    { 1, false, 1,
        { {}, { u"exactly one", 11 }, {}, { u"few {1}", 7 }, {}, { u"other {1}", 9 }, { u"every other day", 15 },
            {} } },
    { -1, false, 0, {} },
};

TEST(L10nFrame, GenderSelectsOnlyOnLowercaseF)
{
    const L10nTable table { "ru", kProbeTexts, kProbeChoices, 2 };
    const ProbeSet set("ru", table);
    // Only the exact code "f" selects the special form. An empty code, a capital "F" and "ff" all
    // end in the general one without an error, so a mistyped code goes unnoticed at run time.
    const struct {
        QString gender;
        QString text;
    } cases[] = {
        { QStringLiteral("f"), QStringLiteral("Ann wrote (f)") },
        { QStringLiteral("m"), QStringLiteral("Ann wrote") },
        { QString(), QStringLiteral("Ann wrote") },
        { QStringLiteral("F"), QStringLiteral("Ann wrote") },
        { QStringLiteral("ff"), QStringLiteral("Ann wrote") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gender.toStdString());
        EXPECT_EQ(set.fill(0, { QStringLiteral("Ann"), c.gender }), c.text);
    }
}

TEST(L10nFrame, ExactFormsComeBeforeTheCategory)
{
    const struct {
        const char* lang;
        qint64 n;
        QString text;
    } cases[] = {
        { "ru", 1, QStringLiteral("exactly one") },
        { "ru", 2, QStringLiteral("every other day") },
        { "ru", 3, QStringLiteral("few 3") },
        { "ru", 22, QStringLiteral("few 22") },
        // "one" is also the category form (21 in Russian); a missing "many" falls back to other.
        { "ru", 21, QStringLiteral("exactly one") },
        { "ru", 5, QStringLiteral("other 5") },
        { "en", 21, QStringLiteral("other 21") },
        { "en", 1, QStringLiteral("exactly one") },
        { "en", 2, QStringLiteral("every other day") },
        { "en", 3, QStringLiteral("other 3") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " " + std::to_string(c.n));
        // The same forms are used under both languages, so the plural rule alone makes the
        // difference: 3 gives "few 3" in Russian and "other 3" in English. In Russian 22 gives
        // "few 22", because the "=2" form matches the number 2 and not the whole category.
        const L10nTable table { c.lang, kProbeTexts, kProbeChoices, 2 };
        EXPECT_EQ(ProbeSet(c.lang, table).fill(1, { c.n }), c.text);
    }
}

TEST(L10nFrame, OnlyNumberedPlaceholdersAreFilled)
{
    const L10nTable table { "en", kProbeTexts, kProbeChoices, 2 };
    // Placeholders count from 1 and may stand in any order: with "A" and 1234, "{2} then {1}"
    // becomes "1234 then A". {0}, {3} with only two arguments, {x} and the unclosed {1 stay as
    // literal text, and so do the printf marks.
    EXPECT_EQ(ProbeSet("en", table).fill(2, { QStringLiteral("A"), qint64(1234) }),
        QStringLiteral("%s and %1$s stay; 1234 then A, {0} {3} {x} {1"));
}

TEST(L10nFrame, ViewsFindTheSetTheirRootInstalled)
{
    QWidget root;
    // The parent owns panel and label, so they are deleted together with root; stranger has no
    // parent and so no way to a set.
    auto* panel = new QWidget(&root);
    auto* label = new QWidget(panel);
    QWidget stranger;

    EXPECT_THROW(AppLocalizations::of(label), std::logic_error);
    AppLocalizations::install(&root, lookupAppLocalizations(u"de"));
    EXPECT_EQ(AppLocalizations::of(label).canonicalLocale, QStringLiteral("de"));
    EXPECT_EQ(AppLocalizations::of(&root).retry(), QStringLiteral("Erneut versuchen"));
    // A set installed on another tree does not help: without one on the widget or its ancestors,
    // of() throws and falls back to no default.
    EXPECT_THROW(AppLocalizations::of(&stranger), std::logic_error);

    // A rebuilt root with a new language: views below see the new set.
    AppLocalizations::install(&root, lookupAppLocalizations(u"es"));
    EXPECT_EQ(AppLocalizations::of(label).canonicalLocale, QStringLiteral("es"));
    // The nearest installed set wins.
    AppLocalizations::install(panel, lookupAppLocalizations(u"uk"));
    EXPECT_EQ(AppLocalizations::of(label).canonicalLocale, QStringLiteral("uk"));
}

TEST(L10nFrame, TFollowsTheTextLanguageAtEveryCall)
{
    // Relies on the text language being "ru" on entry, so another test in this process that
    // changes it has to set it back.
    EXPECT_EQ(textLanguage(), QStringLiteral("ru"));
    EXPECT_EQ(t()->canonicalLocale, QStringLiteral("ru"));
    // "fr" comes right after "uk" and yields "ru": an unsupported language falls back to Russian
    // and does not keep the previous choice. An empty code does the same.
    const struct {
        QString set;
        QString used;
    } cases[] = {
        { QStringLiteral("en"), QStringLiteral("en") },
        { QStringLiteral("uk"), QStringLiteral("uk") },
        { QStringLiteral("fr"), QStringLiteral("ru") },
        { QString(), QStringLiteral("ru") },
        { QStringLiteral("de"), QStringLiteral("de") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set.toStdString());
        setTextLanguage(c.set);
        EXPECT_EQ(textLanguage(), c.used);
        EXPECT_EQ(t()->canonicalLocale, c.used);
    }
    EXPECT_EQ(t()->retry(), QStringLiteral("Erneut versuchen"));
    // Failed EXPECT checks above do not end the test, so this reset still runs after them.
    setTextLanguage(QStringLiteral("ru"));
}

} // namespace
