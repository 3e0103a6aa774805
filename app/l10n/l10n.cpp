/*
 * Picks one of five text sets and turns a key's row in its table into a finished string. A locale
 * or code is reduced to an index into kLanguages, and makeSet builds the set for it. A root object
 * carries its set as a property, which of() finds by climbing the parents. Accessors with
 * arguments go through fill, which chooses a plural or gender form before it replaces {n}. Apart
 * from that, one process-wide language index serves t() and textLanguage(); changing it leaves
 * installed sets as they are.
 */
#include "l10n/l10n.h"

#include <QtCore/QLocale>
#include <QtCore/QLoggingCategory>
#include <QtCore/QObject>
#include <QtCore/QVariant>

#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <array>
#include <atomic>
#include <charconv>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcL10n, "dorvo.l10n")

namespace {

// The position is the language index used below: the cases of makeSet and kRussian follow this
// order and must change with it.
constexpr std::array<QStringView, 5> kLanguages { u"de", u"en", u"es", u"ru", u"uk" };
constexpr int kRussian = 3;
constexpr const char* kSetProperty = "_dorvo_l10n";

// Codes the toolkit reads in their current form; none of them is one of ours.
QStringView currentCode(QStringView code)
{
    // A renamed code still finds no set. The new spelling only shows in the error text, where "iw"
    // is named as "he".
    static constexpr std::array<std::pair<QStringView, QStringView>, 5> kRenamed { {
        { u"iw", u"he" },
        { u"in", u"id" },
        { u"ji", u"yi" },
        { u"jw", u"jv" },
        { u"mo", u"ro" },
    } };
    for (const auto& [old, current] : kRenamed) {
        if (code == old)
            return current;
    }
    return code;
}

// Matches the bare lower case code exactly, so "DE" and "de-AT" both give -1.
int languageIndex(QStringView code)
{
    for (int i = 0; i < int(kLanguages.size()); ++i) {
        if (code == kLanguages[i])
            return i;
    }
    return -1;
}

std::unique_ptr<AppLocalizations> makeSet(int index)
{
    switch (index) {
    case 0:
        return std::make_unique<AppLocalizationsDe>();
    case 1:
        return std::make_unique<AppLocalizationsEn>();
    case 2:
        return std::make_unique<AppLocalizationsEs>();
    case 3:
        return std::make_unique<AppLocalizationsRu>();
    default:
        return std::make_unique<AppLocalizationsUk>();
    }
}

struct LocaleParts {
    QString language;
    QString region;
};

// Takes the two-letter language code, or the first tag when there is none. A region is a tag of
// two characters or of three starting with a digit, such as "AT" or "419"; a script tag such as
// "Latn" has four and is passed over.
LocaleParts partsOf(const QLocale& locale)
{
    // bcp47Name leaves out a region that is only the language's usual one ("fr", not "fr_FR").
    const QStringList tags = locale.bcp47Name().split(QLatin1Char('-'));
    LocaleParts parts { QLocale::languageToCode(locale.language(), QLocale::ISO639Part1), {} };
    if (parts.language.isEmpty())
        parts.language = tags.value(0);
    for (int i = 1; i < tags.size(); ++i) {
        if (tags[i].size() == 2 || (tags[i].size() == 3 && tags[i].front().isDigit()))
            parts.region = tags[i];
    }
    return parts;
}

// Plural rules are built once per language; selecting with them is read-only.
const icu::PluralRules* pluralRules(const char* language)
{
    // Built on first use and owned by this static array, so callers must not delete the result. A
    // language that is unknown or has no rules gives null, which categoryOf treats as "other".
    static const auto rules = [] {
        std::array<std::unique_ptr<icu::PluralRules>, kLanguages.size()> all;
        for (size_t i = 0; i < kLanguages.size(); ++i) {
            UErrorCode status = U_ZERO_ERROR;
            all[i].reset(
                icu::PluralRules::forLocale(icu::Locale(kLanguages[i].toString().toLatin1().constData()), status));
            if (U_FAILURE(status)) {
                qCWarning(lcL10n) << "no plural rules for" << kLanguages[i] << u_errorName(status);
                all[i].reset();
            }
        }
        return all;
    }();
    const int index = languageIndex(QString::fromLatin1(language));
    return index < 0 ? nullptr : rules[index].get();
}

L10nForm categoryOf(const char* language, qint64 n)
{
    const icu::PluralRules* rules = pluralRules(language);
    if (!rules)
        return L10nForm::Other;
    // ICU selects by int32_t or double, so only counts outside the 32-bit range take the double.
    // In Russian 1 and 21 give "one", 3 gives "few" and 5 gives "many".
    const icu::UnicodeString keyword
        = (n >= INT32_MIN && n <= INT32_MAX) ? rules->select(int32_t(n)) : rules->select(double(n));
    static constexpr std::array<std::pair<const char16_t*, L10nForm>, 5> kCategories { {
        { u"zero", L10nForm::Zero },
        { u"one", L10nForm::One },
        { u"two", L10nForm::Two },
        { u"few", L10nForm::Few },
        { u"many", L10nForm::Many },
    } };
    for (const auto& [name, form] : kCategories) {
        if (keyword == icu::UnicodeString(name))
            return form;
    }
    return L10nForm::Other;
}

QStringView pluralForm(const L10nTable& table, const L10nChoice& choice, qint64 n)
{
    const auto form = [&](L10nForm f) { return choice.forms[int(f)]; };
    // Exact forms first: "one" for 1 and "=2" for 2, whatever the language's categories say.
    if (n == 1 && !form(L10nForm::One).isNull())
        return form(L10nForm::One);
    if (n == 2 && !form(L10nForm::Exact2).isNull())
        return form(L10nForm::Exact2);
    // A category without a form of its own falls back to "other", which the generator insists on.
    // Russian 2 without "=2" tries "few" first.
    const QStringView byCategory = form(categoryOf(table.language, n));
    return byCategory.isNull() ? form(L10nForm::Other) : byCategory;
}

void appendArg(QString& out, const L10nArg& arg)
{
    if (!arg.isNumber) {
        out += arg.text;
        return;
    }
    // Plain digits: no grouping and no localised digits, whatever the language.
    char digits[24];
    // The longest qint64 takes 20 characters with its sign, so the buffer is large enough.
    // to_chars writes no terminator, hence the explicit length.
    const auto end = std::to_chars(digits, digits + sizeof digits, arg.number).ptr;
    out += QLatin1StringView(digits, end - digits);
}

// Relaxed access is enough because the index stands alone: no other data is published through it.
std::atomic<int> g_language { kRussian };

} // namespace

Q_DECLARE_METATYPE(std::shared_ptr<const AppLocalizations>)

const AppLocalizationsDelegate AppLocalizations::delegate;

// Only the table's address is kept, so the table must outlive the set; the generated ones are
// constants that last as long as the program.
AppLocalizations::AppLocalizations(QString locale, const L10nTable& table)
    : canonicalLocale(std::move(locale))
    , m_table(&table)
{
}

AppLocalizations::~AppLocalizations() = default;

QStringList AppLocalizations::supportedLanguages()
{
    QStringList codes;
    for (QStringView code : kLanguages)
        codes << code.toString();
    return codes;
}

QString AppLocalizations::fill(int key, std::initializer_list<L10nArg> args) const
{
    QStringView pattern = m_table->texts[key];
    const L10nChoice* end = m_table->choices + m_table->choiceCount;
    const L10nChoice* choice
        = std::lower_bound(m_table->choices, end, key, [](const L10nChoice& c, int k) { return c.key < k; });
    // Arguments count from 1 in the table. A key without a row here is a plain text and keeps its
    // pattern from `texts`.
    if (choice != end && choice->key == key && choice->arg <= int(args.size())) {
        const L10nArg& arg = args.begin()[choice->arg - 1];
        if (choice->select)
            pattern = arg.text == u"f" ? choice->forms[int(L10nForm::F)] : choice->forms[int(L10nForm::Other)];
        else
            pattern = pluralForm(*m_table, *choice, arg.number);
    }
    // Only {n} is filled in; "%s" and any other brace stay as they are.
    QString out;
    out.reserve(pattern.size() + 16);
    // `done` marks the end of what is already copied. "{1} of {2}" with 3 and 10 appends "3", then
    // " of " and "10".
    qsizetype done = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != u'{')
            continue;
        qsizetype j = i + 1;
        int n = 0;
        // The limit keeps `n` from overflowing. "{12345}" stops at 1234, finds a digit instead of
        // the brace and stays as written.
        while (j < pattern.size() && pattern[j].isDigit() && n < 1000)
            n = n * 10 + pattern[j++].digitValue();
        if (j == i + 1 || j >= pattern.size() || pattern[j] != u'}' || n < 1 || n > int(args.size()))
            continue;
        out += pattern.mid(done, i - done);
        appendArg(out, args.begin()[n - 1]);
        done = j + 1;
        // Goes on behind the placeholder. Inserted text is not scanned, so an argument that
        // contains "{2}" is shown unchanged.
        i = j;
    }
    out += pattern.mid(done);
    return out;
}

// The nearest set on the way up wins, and a null context throws as well. The property keeps the
// set alive, so the reference must not be used after install replaces it or the root is destroyed.
const AppLocalizations& AppLocalizations::of(const QObject* context)
{
    for (const QObject* o = context; o; o = o->parent()) {
        const QVariant set = o->property(kSetProperty);
        if (set.isValid())
            return *set.value<std::shared_ptr<const AppLocalizations>>();
    }
    throw std::logic_error("AppLocalizations.of() called in a context without an installed text set");
}

void AppLocalizations::install(QObject* root, std::unique_ptr<AppLocalizations> set)
{
    // QVariant needs a type it can copy, which is why the unique pointer becomes a shared one.
    root->setProperty(kSetProperty, QVariant::fromValue(std::shared_ptr<const AppLocalizations>(std::move(set))));
}

bool AppLocalizationsDelegate::isSupported(const QLocale& locale) const
{
    return languageIndex(partsOf(locale).language) >= 0;
}

std::unique_ptr<AppLocalizations> AppLocalizationsDelegate::load(const QLocale& locale) const
{
    return lookupAppLocalizations(locale);
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale& locale)
{
    const LocaleParts parts = partsOf(locale);
    return lookupAppLocalizations(parts.language, parts.region);
}

// Only the language decides; the region just completes the name in the error, such as "fr_CA". An
// unsupported language throws, so callers that cannot handle that ask isSupported first.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(QStringView languageCode, QStringView region)
{
    const QStringView code = currentCode(languageCode);
    const int index = languageIndex(code);
    if (index >= 0)
        return makeSet(index);
    QString name = code.toString();
    if (!region.isEmpty())
        name += u'_' + region.toString();
    throw std::invalid_argument(
        QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\". This is likely an issue "
                       "with the localizations generation tool. Please file an issue with a reproducible sample app "
                       "and the generator configuration that was used.")
            .arg(name)
            .toStdString());
}

// Makes a new set on each call, owned by the caller, which keeps its language if setTextLanguage
// is called later. Plain texts may outlive it, since they point into the table.
std::unique_ptr<AppLocalizations> t()
{
    return makeSet(g_language.load(std::memory_order_relaxed));
}

void setTextLanguage(const QString& code)
{
    // The persona only knows the five languages; anything else reads as Russian, as there.
    const int index = languageIndex(code);
    g_language.store(index < 0 ? kRussian : index, std::memory_order_relaxed);
}

QString textLanguage()
{
    return kLanguages[g_language.load(std::memory_order_relaxed)].toString();
}
