// Turns the text tables (app/l10n/tables) into the typed AppLocalizations interface: one header with
// an accessor per key and one data file per language. Any fault in the tables stops the build here,
// with the file and key named, rather than showing up as a wrong text at run time.
//
//   l10n_gen --tables <dir> [--out <dir>]     without --out it only checks the tables
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QTextStream>

#include <array>
#include <map>
#include <optional>

namespace {

// The position in this array is the language number used throughout the generator. It indexes
// Key::values and kClassSuffix, so both arrays must keep the same order and length. A new language
// also has to be added to kLanguages and makeSet in l10n.cpp.
constexpr std::array<const char*, 5> kLangs { "de", "en", "es", "ru", "uk" };
constexpr std::array<const char*, 5> kClassSuffix { "De", "En", "Es", "Ru", "Uk" };
// The order of L10nForm in l10n_frame.h.
constexpr std::array<const char*, 8> kForms { "zero", "one", "two", "few", "many", "other", "=2", "f" };
// Positions in kForms, written out by hand. Moving an entry there means changing these two and the
// L10nForm order that the run-time code indexes with.
constexpr int kOther = 5;
constexpr int kF = 7;

enum class Kind { Text, Plural, Select };

// One key's entry in one language. `arg` is the 1-based number of the argument that chooses the
// form and stays 0 for a plain text. `placeholders` is the union over the forms, so a "one" form
// may leave {1} out as long as another form has it.
struct Value {
    Kind kind = Kind::Text;
    int arg = 0;
    std::array<std::optional<QString>, 8> forms; // Text keeps its text in forms[kOther]
    QSet<int> placeholders;
};

// A key as gathered from the language files of its group. An empty entry in `values` means the
// language lacks the key or its value was rejected. generate reads the entries without testing
// them, so it relies on checkKeys having reported each gap.
struct Key {
    QString group;
    std::array<std::optional<Value>, kLangs.size()> values;
    QStringList args; // "int", "text", "gender"
};

// Faults are collected rather than thrown, so one run can list many of them. main generates only
// while this list is empty and returns 1 when it is not.
QStringList g_errors;

void fail(const QString& where, const QString& what)
{
    g_errors << where + QStringLiteral(": ") + what;
}

// An empty file and an unreadable one both give an empty string; `ok` tells them apart.
QString readText(const QString& path, bool* ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? QString::fromUtf8(file.readAll()) : QString();
}

int lineAt(const QString& text, qsizetype offset)
{
    return int(text.left(offset).count(QLatin1Char('\n'))) + 1;
}

// QJsonDocument keeps the last of two equal keys without a word; the tables must not have any.
void checkDuplicateKeys(const QString& where, const QString& text)
{
    // A small scanner over text that readObject has already parsed without error, so brackets
    // balance and strings are closed. It only has to track nesting and step over strings, whose
    // contents must not count as brackets.
    QSet<QString> seen;
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('{') || c == QLatin1Char('['))
            ++depth;
        else if (c == QLatin1Char('}') || c == QLatin1Char(']'))
            --depth;
        else if (c == QLatin1Char('"')) {
            const qsizetype start = i;
            for (++i; i < text.size() && text.at(i) != QLatin1Char('"'); ++i) {
                // The character after a backslash is skipped, so an escaped quote does not end the
                // string.
                if (text.at(i) == QLatin1Char('\\'))
                    ++i;
            }
            // Depth 1 is the inside of the file's own object. Deeper names are let through,
            // because a form such as "other" recurs in every plural. `i` stands on the closing
            // quote here, so the scan goes on right behind the string.
            if (depth != 1)
                continue;
            qsizetype j = i + 1;
            while (j < text.size() && text.at(j).isSpace())
                ++j;
            // A string with no colon after it is a value, not a key.
            if (j >= text.size() || text.at(j) != QLatin1Char(':'))
                continue;
            const QString raw = text.mid(start, i - start + 1);
            const QString key
                = QJsonDocument::fromJson(QStringLiteral("[%1]").arg(raw).toUtf8()).array().at(0).toString();
            if (seen.contains(key))
                fail(QStringLiteral("%1:%2").arg(where).arg(lineAt(text, start)),
                    QStringLiteral("key \"%1\" is defined twice").arg(key));
            seen.insert(key);
        }
    }
}

// `path` opens the file, `where` names it in messages. An unreadable, broken or non-object file
// gives nothing back. A duplicate key is only recorded and the object is still returned, so its
// other faults are found in the same run.
std::optional<QJsonObject> readObject(const QString& path, const QString& where)
{
    bool ok = false;
    const QString text = readText(path, &ok);
    if (!ok) {
        fail(where, QStringLiteral("cannot read the file"));
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        // The parser counts bytes; good enough to find the spot.
        fail(QStringLiteral("%1:%2").arg(where).arg(
                 lineAt(QString::fromUtf8(text.toUtf8().left(error.offset)), error.offset)),
            QStringLiteral("not valid JSON: %1").arg(error.errorString()));
        return std::nullopt;
    }
    if (!doc.isObject()) {
        fail(where, QStringLiteral("the file must hold one JSON object"));
        return std::nullopt;
    }
    checkDuplicateKeys(where, text);
    return doc.object();
}

// Gathers distinct numbers, so "{1} of {1}" gives just 1. A number too large for int comes back
// from toInt as 0, which checkKeys rejects as out of range.
QSet<int> placeholdersOf(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("\\{(\\d+)\\}"));
    QSet<int> found;
    for (auto it = re.globalMatch(text); it.hasNext();)
        found.insert(it.next().captured(1).toInt());
    return found;
}

// A key becomes a method name in the generated class, so it must not clash with the members that
// class already has. Digits and capitals may follow the first lower case letter: "daysLeft2"
// passes, "DaysLeft" and "days_left" do not.
bool isIdentifier(const QString& key)
{
    static const QRegularExpression re(QStringLiteral("^[a-z][A-Za-z0-9]*$"));
    // C++ keywords and the members every set already has.
    static const QSet<QString> taken { "alignas", "alignof", "and", "asm", "auto", "bool", "break", "case", "catch",
        "char", "class", "concept", "const", "consteval", "constexpr", "constinit", "continue", "decltype", "default",
        "delete", "do", "double", "else", "enum", "explicit", "export", "extern", "false", "float", "for", "friend",
        "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "nullptr", "operator",
        "or", "private", "protected", "public", "register", "requires", "return", "short", "signed", "sizeof", "static",
        "struct", "switch", "template", "this", "throw", "true", "try", "typedef", "typeid", "typename", "union",
        "unsigned", "using", "virtual", "void", "volatile", "while", "xor", "canonicalLocale", "delegate", "of",
        "install", "supportedLanguages", "text", "fill" };
    return re.match(key).hasMatch() && !taken.contains(key);
}

// Reads a plain string or an object such as {"plural": 1, "one": "{1} day", "other": "{1} days"}.
// A fault in the outer shape returns at once, while faults in single forms only clear `ok`, so
// they are reported together. Whether `arg` and the placeholders fit the key's arguments is left
// to checkKeys, because args.json is read later.
std::optional<Value> parseValue(const QString& where, const QJsonValue& json)
{
    Value value;
    if (json.isString()) {
        value.forms[kOther] = json.toString();
        value.placeholders = placeholdersOf(json.toString());
        return value;
    }
    if (!json.isObject()) {
        fail(where, QStringLiteral("a value must be a text, a plural or a select"));
        return std::nullopt;
    }
    const QJsonObject obj = json.toObject();
    const bool plural = obj.contains(QLatin1String("plural"));
    const bool select = obj.contains(QLatin1String("select"));
    // Equal flags mean that both names are present or that neither is.
    if (plural == select) {
        fail(where, QStringLiteral("an object value needs exactly one of \"plural\" and \"select\""));
        return std::nullopt;
    }
    value.kind = plural ? Kind::Plural : Kind::Select;
    const QJsonValue arg = obj.value(QLatin1String(plural ? "plural" : "select"));
    // toInt gives 0 for a number that is not whole, so 1.5 fails the comparison; 0 and negative
    // numbers fail the last test.
    if (!arg.isDouble() || arg.toDouble() != double(arg.toInt()) || arg.toInt() < 1) {
        fail(where,
            QStringLiteral("\"%1\" must name an argument by its number (1, 2, ...)").arg(plural ? "plural" : "select"));
        return std::nullopt;
    }
    value.arg = arg.toInt();
    bool ok = true;
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        if (it.key() == QLatin1String(plural ? "plural" : "select"))
            continue;
        int form = -1;
        for (int i = 0; i < int(kForms.size()); ++i) {
            if (it.key() == QLatin1String(kForms[i]))
                form = i;
        }
        // A plural may use each form except "f", a select only "f" and "other". An unknown name
        // leaves `form` at -1 and is refused first.
        const bool allowed = form >= 0 && (plural ? form != kF : (form == kF || form == kOther));
        if (!allowed) {
            fail(where, QStringLiteral("unknown form \"%1\" in a %2").arg(it.key(), plural ? "plural" : "select"));
            ok = false;
            continue;
        }
        if (!it.value().isString()) {
            fail(where, QStringLiteral("form \"%1\" must be a text").arg(it.key()));
            ok = false;
            continue;
        }
        value.forms[form] = it.value().toString();
        value.placeholders += placeholdersOf(it.value().toString());
    }
    // "other" is the run-time fallback, both for a count whose category has no form and for a
    // gender that is not "f", so it may not be absent.
    if (!value.forms[kOther]) {
        fail(where, QStringLiteral("a %1 needs an \"other\" form").arg(plural ? "plural" : "select"));
        ok = false;
    }
    if (select && !value.forms[kF]) {
        fail(where, QStringLiteral("a select needs an \"f\" form"));
        ok = false;
    }
    return ok ? std::optional<Value>(value) : std::nullopt;
}

// Groups are read in the order of groups.txt. Within a group the language files come before
// args.json, which may only refer to keys already collected. A file that cannot be used is skipped
// so the rest is still checked. The map is sorted by name, and that order later gives each key its
// index.
std::map<QString, Key> readTables(const QString& tablesDir)
{
    std::map<QString, Key> keys;
    bool ok = false;
    const QString groupsText = readText(tablesDir + QStringLiteral("/groups.txt"), &ok);
    if (!ok) {
        fail(tablesDir + QStringLiteral("/groups.txt"), QStringLiteral("cannot read the list of groups"));
        return keys;
    }
    QStringList groups;
    for (QString line : groupsText.split(QLatin1Char('\n'))) {
        // Trimming also drops the carriage return that Windows line ends leave behind after the
        // split.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (groups.contains(line))
            fail(QStringLiteral("groups.txt"), QStringLiteral("group \"%1\" is listed twice").arg(line));
        else
            groups << line;
    }

    for (const QString& group : groups) {
        const QString dir = tablesDir + QLatin1Char('/') + group;
        for (int lang = 0; lang < int(kLangs.size()); ++lang) {
            const QString where = group + QLatin1Char('/') + QLatin1String(kLangs[lang]) + QStringLiteral(".json");
            const auto obj
                = readObject(dir + QLatin1Char('/') + QLatin1String(kLangs[lang]) + QStringLiteral(".json"), where);
            if (!obj)
                continue;
            for (auto it = obj->begin(); it != obj->end(); ++it) {
                // Names with a leading underscore never become keys, so their values may be any
                // valid JSON.
                if (it.key().startsWith(QLatin1Char('_')))
                    continue;
                // checkKeys searches g_errors for this exact spelling, group/lang.json "key", to
                // see whether an absent value was already explained. Change both places together.
                const QString at = where + QStringLiteral(" \"") + it.key() + QLatin1Char('"');
                if (!isIdentifier(it.key())) {
                    fail(at, QStringLiteral("a key is a lower camel case name that is not a C++ word"));
                    continue;
                }
                // Creates the entry on first sight, and the first group to name a key owns it. The
                // same name in a later group is reported and its value dropped, so values of two
                // groups never mix.
                Key& key = keys[it.key()];
                if (key.group.isEmpty())
                    key.group = group;
                if (key.group != group) {
                    fail(at, QStringLiteral("key is defined twice: also in group \"%1\"").arg(key.group));
                    continue;
                }
                key.values[lang] = parseValue(at, it.value());
            }
        }
        const QString argsPath = dir + QStringLiteral("/args.json");
        // A group may do without args.json. Its keys then have no arguments, and a placeholder in
        // one of their texts is reported by checkKeys.
        if (!QFile::exists(argsPath))
            continue;
        const QString where = group + QStringLiteral("/args.json");
        const auto args = readObject(argsPath, where);
        if (!args)
            continue;
        for (auto it = args->begin(); it != args->end(); ++it) {
            if (it.key().startsWith(QLatin1Char('_')))
                continue;
            const QString at = where + QStringLiteral(" \"") + it.key() + QLatin1Char('"');
            auto key = keys.find(it.key());
            // `keys` holds the groups read so far, not just this one, so finding the name is not
            // enough.
            if (key == keys.end() || key->second.group != group) {
                fail(at, QStringLiteral("arguments for a key that the group's tables do not have"));
                continue;
            }
            if (!it.value().isArray() || it.value().toArray().isEmpty()) {
                fail(at, QStringLiteral("arguments are a list of types"));
                continue;
            }
            for (const QJsonValue& type : it.value().toArray()) {
                const QString name = type.toString();
                if (name != QLatin1String("int") && name != QLatin1String("text") && name != QLatin1String("gender")) {
                    // Putting the bad value into a list lets it be printed whatever its JSON type;
                    // cutting the first and last byte takes the brackets off again, so [7] is
                    // shown as 7.
                    const QByteArray json = QJsonDocument(QJsonArray { type }).toJson(QJsonDocument::Compact);
                    fail(at,
                        QStringLiteral("unknown argument type %1 (int, text or gender)")
                            .arg(QString::fromUtf8(json.mid(1, json.size() - 2))));
                    // Drops the types accepted before the bad one, so the key does not keep half a
                    // list. checkKeys may then report its placeholders as well.
                    key->second.args.clear();
                    break;
                }
                key->second.args << name;
            }
        }
    }
    return keys;
}

// Checks what only shows once all tables are read: that each key exists in every language, that
// args.json covers its placeholders and its choosing argument, and that the languages use the same
// placeholders. It also runs on tables that already have faults, so it tests each value before
// use.
void checkKeys(const std::map<QString, Key>& keys)
{
    for (const auto& [name, key] : keys) {
        const QString at = key.group + QStringLiteral(" \"") + name + QLatin1Char('"');
        std::optional<QSet<int>> reference;
        int referenceLang = -1;
        for (int lang = 0; lang < int(kLangs.size()); ++lang) {
            const auto& value = key.values[lang];
            if (!value) {
                // parseValue already said why when the key was there but broken.
                if (std::none_of(g_errors.begin(), g_errors.end(), [&](const QString& e) {
                        // The prefix includes the closing quote, so a fault of "days" does not
                        // hide a missing "day".
                        return e.startsWith(key.group + QLatin1Char('/') + QLatin1String(kLangs[lang])
                            + QStringLiteral(".json \"") + name + QLatin1Char('"'));
                    }))
                    fail(at, QStringLiteral("missing in %1.json").arg(QLatin1String(kLangs[lang])));
                continue;
            }
            for (int p : value->placeholders) {
                // Placeholders count from 1: with two arguments {1} and {2} pass, {0} and {3}
                // fail.
                if (p < 1 || p > key.args.size())
                    fail(at,
                        QStringLiteral("{%1} in %2.json, but args.json gives the key %3 argument(s)")
                            .arg(p)
                            .arg(QLatin1String(kLangs[lang]))
                            .arg(key.args.size()));
            }
            if (value->kind != Kind::Text) {
                const bool plural = value->kind == Kind::Plural;
                // The range test has to come first, since the branches below index `args` with arg
                // - 1. parseValue has already made sure that `arg` is at least 1.
                if (value->arg > key.args.size())
                    fail(at,
                        QStringLiteral("%1.json chooses by argument %2, which args.json does not give")
                            .arg(QLatin1String(kLangs[lang]))
                            .arg(value->arg));
                else if (plural && key.args[value->arg - 1] != QLatin1String("int"))
                    fail(at,
                        QStringLiteral("%1.json: a plural chooses by a whole number (\"int\")")
                            .arg(QLatin1String(kLangs[lang])));
                else if (!plural && key.args[value->arg - 1] == QLatin1String("int"))
                    fail(at,
                        QStringLiteral("%1.json: a select chooses by a gender or a text")
                            .arg(QLatin1String(kLangs[lang])));
            }
            // The first language with a value becomes the measure for the later ones. If that one
            // is the odd one out, each of the others is reported against it.
            if (!reference) {
                reference = value->placeholders;
                referenceLang = lang;
            } else if (*reference != value->placeholders) {
                auto list = [](const QSet<int>& set) {
                    // A QSet has no fixed order; sorting keeps the message the same from run to
                    // run.
                    QList<int> sorted(set.begin(), set.end());
                    std::sort(sorted.begin(), sorted.end());
                    QStringList parts;
                    for (int p : sorted)
                        parts << QStringLiteral("{%1}").arg(p);
                    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QLatin1Char(' '));
                };
                fail(at,
                    QStringLiteral("placeholders differ: %1.json has %2, %3.json has %4")
                        .arg(QLatin1String(kLangs[referenceLang]), list(*reference), QLatin1String(kLangs[lang]),
                            list(value->placeholders)));
            }
        }
    }
}

// A C++ UTF-16 literal with its length in UTF-16 units.
QString literal(const std::optional<QString>& text)
{
    // An absent form becomes {}, a null view, while an empty text becomes {u"", 0}, which is not
    // null. pluralForm in l10n.cpp tells the two apart with isNull, so they must stay different.
    if (!text)
        return QStringLiteral("{}");
    QString out = QStringLiteral("{u\"");
    for (const QChar c : *text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\') + c;
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\%1").arg(c.unicode(), 3, 8, QLatin1Char('0'));
        else
            out += c;
    }
    // The length is that of the text before escaping: a tab is written as \011 but counts as one
    // unit. Control characters take exactly three octal digits, so a digit that follows in the
    // text is not read as part of the escape.
    return out + QStringLiteral("\", %1}").arg(text->size());
}

// A gender is passed as text, so it shares the type of "text".
QString cppType(const QString& type)
{
    return type == QLatin1String("int") ? QStringLiteral("qint64") : QStringLiteral("const QString&");
}

// Writes only when the content changed, so an unchanged table rebuilds nothing.
bool writeIfChanged(const QString& path, const QString& content)
{
    // The comparison is made on the encoded bytes. A file that does not exist yet fails to open
    // and falls through to the write; a failed write is recorded, so main still returns 1.
    const QByteArray bytes = content.toUtf8();
    QFile old(path);
    if (old.open(QIODevice::ReadOnly) && old.readAll() == bytes)
        return true;
    old.close();
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size()) {
        fail(path, QStringLiteral("cannot write: %1").arg(out.errorString()));
        return false;
    }
    return true;
}

constexpr const char* kBanner = "// Generated by l10n_gen from app/l10n/tables: edit the tables, not this file.\n";

// Must only run on tables without faults. A key's index is its position in the sorted map, and the
// accessors, kTexts and kChoices all come from walking that same map, so they agree without
// storing any names. Adding a key can shift the indexes after it, so the header, accessors and
// language files belong together as one set.
void generate(const std::map<QString, Key>& keys, const QString& outDir)
{
    QDir().mkpath(outDir);
    QString header;
    QTextStream h(&header);
    h << kBanner << R"(#pragma once
#include "l10n/l10n_frame.h"

// The text interface: one accessor per key; each language is one data table behind it.
class AppLocalizations {
public:
    virtual ~AppLocalizations();
    AppLocalizations(const AppLocalizations&) = delete;
    AppLocalizations& operator=(const AppLocalizations&) = delete;

    // The language the set was made for ("de", "en", "es", "ru" or "uk"); it picks the plural rules.
    const QString canonicalLocale;

    // How the application root loads its set.
    static const AppLocalizationsDelegate delegate;
    // The languages in the order the root declares them.
    static QStringList supportedLanguages();
    // The set the application root installed for `context` or one of its parents; throws when none is.
    static const AppLocalizations& of(const QObject* context);
    // The root keeps `set` for itself and every view below it (a later call replaces it).
    static void install(QObject* root, std::unique_ptr<AppLocalizations> set);

)";
    QString accessors;
    QTextStream a(&accessors);
    a << kBanner << "#include \"l10n/app_localizations.h\"\n\n";
    int index = 0;
    for (const auto& [name, key] : keys) {
        QStringList params;
        QStringList args;
        for (int i = 0; i < key.args.size(); ++i) {
            // Parameter numbers match the placeholders: the types "int", "text" give (qint64 a1,
            // const QString& a2), and a1 fills {1}.
            params << cppType(key.args[i]) + QStringLiteral(" a") + QString::number(i + 1);
            args << QStringLiteral("a") + QString::number(i + 1);
        }
        h << "    QString " << name << "(" << params.join(QStringLiteral(", ")) << ") const;\n";
        a << "QString AppLocalizations::" << name << "(" << params.join(QStringLiteral(", ")) << ") const { return ";
        // A plural or select has at least one argument once checkKeys has passed, so it never goes
        // through text(), where its row in kTexts is empty.
        if (key.args.isEmpty())
            a << "text(" << index << "); }\n";
        else
            a << "fill(" << index << ", { " << args.join(QStringLiteral(", ")) << " }); }\n";
        ++index;
    }
    h << R"(
protected:
    AppLocalizations(QString locale, const L10nTable& table);

    // Plain texts point into the table's constants; nothing is allocated.
    QString text(int key) const
    {
        const QStringView v = m_table->texts[key];
        return QString::fromRawData(v.data(), v.size());
    }
    // Picks the plural or gender form when the row has them, then fills in {n}.
    QString fill(int key, std::initializer_list<L10nArg> args) const;

private:
    const L10nTable* m_table;
};
)";
    // Each language gets a class that only ties its code to its table. The table is declared just
    // before the class because the inline constructor names it.
    for (size_t lang = 0; lang < kLangs.size(); ++lang) {
        h << "\nextern const L10nTable kAppLocalizations" << kClassSuffix[lang] << ";\n";
        h << "class AppLocalizations" << kClassSuffix[lang] << " final : public AppLocalizations {\npublic:\n"
          << "    AppLocalizations" << kClassSuffix[lang] << "() : AppLocalizations(QStringLiteral(\"" << kLangs[lang]
          << "\"), kAppLocalizations" << kClassSuffix[lang] << ") { }\n};\n";
    }
    writeIfChanged(outDir + QStringLiteral("/app_localizations.h"), header);
    writeIfChanged(outDir + QStringLiteral("/app_localizations.cpp"), accessors);

    for (size_t lang = 0; lang < kLangs.size(); ++lang) {
        QString data;
        QTextStream d(&data);
        d << kBanner << "#include \"l10n/app_localizations.h\"\n\nnamespace {\n\n";
        d << "// One entry a key, in key order; plurals and selects keep their forms below.\n";
        d << "constexpr QStringView kTexts[] = {\n";
        QString choices;
        QTextStream c(&choices);
        int count = 0;
        index = 0;
        for (const auto& [name, key] : keys) {
            const Value& value = *key.values[lang];
            if (value.kind == Kind::Text) {
                d << "    " << literal(value.forms[kOther]) << ",\n";
            } else {
                // The empty row keeps the keys after it at their index; the forms go to kChoices
                // under the same index.
                d << "    {},\n";
                c << "    { " << index << ", " << (value.kind == Kind::Select ? "true" : "false") << ", " << value.arg
                  << ", { ";
                // All eight slots are written in kForms order, the absent ones as {}, because the
                // run-time code picks a form by its position.
                for (size_t f = 0; f < kForms.size(); ++f)
                    c << (f ? ", " : "") << literal(value.forms[f]);
                c << " } },\n";
                ++count;
            }
            ++index;
        }
        // The extra row keeps the array from having no elements when there are no keys.
        d << "    {},\n};\n\n";
        // Rows were added with a rising index, which gives the order that the binary search in
        // fill needs. The closing row with key -1 would break that order, so `count` leaves it
        // out.
        d << "// Sorted by key.\nconstexpr L10nChoice kChoices[] = {\n"
          << choices << "    { -1, false, 0, {} },\n};\n\n";
        d << "} // namespace\n\n";
        d << "const L10nTable kAppLocalizations" << kClassSuffix[lang] << " { \"" << kLangs[lang]
          << "\", kTexts, kChoices, " << count << " };\n";
        writeIfChanged(
            outDir + QStringLiteral("/app_localizations_") + QLatin1String(kLangs[lang]) + QStringLiteral(".cpp"),
            data);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString tables;
    QString out;
    // Options are read as pairs of name and value. An unknown name is skipped with its value, and
    // a last name without a value is ignored.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--tables"))
            tables = args[i + 1];
        else if (args[i] == QLatin1String("--out"))
            out = args[i + 1];
    }
    QTextStream err(stderr);
    if (tables.isEmpty()) {
        err << "usage: l10n_gen --tables <dir> [--out <dir>]\n";
        return 2;
    }
    const auto keys = readTables(tables);
    checkKeys(keys);
    if (g_errors.isEmpty() && !out.isEmpty())
        generate(keys, out);
    // Tested again after generate, which may have added write failures. The exit code is 1 for
    // faults and 2 for a wrong call.
    if (!g_errors.isEmpty()) {
        err << "l10n_gen: the text tables in " << QDir(tables).absolutePath() << " have faults:\n";
        for (const QString& e : g_errors)
            err << "  " << e << "\n";
        return 1;
    }
    return 0;
}
