// House style of the tables, checked over every text of every group: the slips a translator makes
// again and again (a wrong apostrophe, a missing ё, a second word for one term, the other quotes) and
// words that are wrong on this host.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <gtest/gtest.h>

#include <functional>

namespace {

struct Text {
    QString where; // group/lang.json key
    QString key;
    QString text;
};

// Every form of every text of one language (plural and select forms one by one); notes are skipped.
std::vector<Text> textsOf(const QString& lang)
{
    const QDir tables(QStringLiteral(L10N_TABLES));
    QFile groups(tables.filePath(QStringLiteral("groups.txt")));
    EXPECT_TRUE(groups.open(QIODevice::ReadOnly));
    std::vector<Text> out;
    for (const QString& line : QString::fromUtf8(groups.readAll()).split(QLatin1Char('\n'))) {
        const QString group = line.trimmed();
        if (group.isEmpty())
            continue;
        const QString path = group + QLatin1Char('/') + lang + QStringLiteral(".json");
        QFile file(tables.filePath(path));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = table.begin(); it != table.end(); ++it) {
            if (it.key().startsWith(QLatin1Char('_')))
                continue;
            const QString where = path + QLatin1Char(' ') + it.key();
            if (it.value().isString()) {
                out.push_back({ where, it.key(), it.value().toString() });
                continue;
            }
            const QJsonObject forms = it.value().toObject();
            for (auto form = forms.begin(); form != forms.end(); ++form)
                if (form.value().isString())
                    out.push_back({ where + QLatin1Char('.') + form.key(), it.key(), form.value().toString() });
        }
    }
    EXPECT_FALSE(out.empty()) << lang.toStdString();
    return out;
}

struct Rule {
    const char* name;
    const char* lang; // nullptr: every language
    const char* pattern; // what must not occur
    // Wording given to us as it stands (names shared with the service, fixed phrases), kept even
    // where it breaks the rule.
    QSet<QString> keep;
};

TEST(TextsStyleTest, NoTableBreaksTheHouseStyle)
{
    const Rule rules[] = {
        // Dorvo runs on Linux: no text says "Mac", asks for a pull gesture the pages here lack, or
        // sends the user to a microphone permission this system does not have.
        { "no Mac", nullptr, R"(\bMac\b)", {} },
        { "no pull to refresh", nullptr, R"(pull down|nach unten|hacia abajo|вниз)", {} },
        { "no microphone permission", nullptr,
            R"(allow the microphone|allow it in|Mikrofon in den|erlaube ihn|permite el micr|permítelo|разреши|дозволь)",
            {} },
        { "typographic apostrophe in Ukrainian words", "uk", R"(\p{L}'\p{L})",
            { QStringLiteral("moneyCatBills"), QStringLiteral("moneyCatHealth") } },
        { "one German quote style", "de", "[«»]", { QStringLiteral("settingsTgGroupsNote") } },
        { "guillemets in Spanish", "es", "[“”„\"]", {} },
        { "guillemets in Russian", "ru", "[“”„\"]", {} },
        { "guillemets in Ukrainian", "uk", "[“”„\"]", {} },
        { "phone = Handy", "de", R"(Telefon|Smartphone)", { QStringLiteral("settingsWakeNote") } },
        { "button = Schaltfläche", "de", R"(\bTaste|Knopf|Button)", {} },
        { "achievement = Erfolg", "de", R"(Auszeichnung|Errungenschaft)", {} },
        { "level = Level", "de", R"(\bStufe|Niveau)", {} },
        { "study = Lernen", "de", R"(Studium)", {} },
    };
    for (const Rule& rule : rules) {
        const QRegularExpression pattern(
            QString::fromUtf8(rule.pattern), QRegularExpression::UseUnicodePropertiesOption);
        ASSERT_TRUE(pattern.isValid()) << rule.name;
        const QStringList langs
            = rule.lang ? QStringList { QString::fromLatin1(rule.lang) } : QStringList { "de", "en", "es", "ru", "uk" };
        for (const QString& lang : langs)
            for (const Text& t : textsOf(lang))
                if (!rule.keep.contains(t.key))
                    EXPECT_FALSE(pattern.match(t.text).hasMatch())
                        << rule.name << ": " << t.where.toStdString() << " = " << t.text.toStdString();
    }
}

// Russian texts write ё: a word that some text spells with ё must not appear elsewhere with е.
TEST(TextsStyleTest, RussianKeepsYo)
{
    // Different words that only differ by ё ("все" and "всё", "чем" and "чём").
    const QSet<QString> homographs { QStringLiteral("все"), QStringLiteral("чем") };
    const QRegularExpression word(QStringLiteral("[а-яё]+"), QRegularExpression::CaseInsensitiveOption);
    const std::vector<Text> texts = textsOf(QStringLiteral("ru"));
    QSet<QString> withYo;
    for (const Text& t : texts)
        for (auto it = word.globalMatch(t.text.toLower()); it.hasNext();) {
            const QString w = it.next().captured();
            if (w.contains(u'ё'))
                withYo.insert(QString(w).replace(u'ё', u'е'));
        }
    ASSERT_FALSE(withYo.isEmpty());
    for (const Text& t : texts) {
        for (auto it = word.globalMatch(t.text.toLower()); it.hasNext();) {
            const QString w = it.next().captured();
            EXPECT_FALSE(withYo.contains(w) && !homographs.contains(w))
                << t.where.toStdString() << ": \"" << w.toStdString() << "\" without ё in " << t.text.toStdString();
        }
    }
}

} // namespace
