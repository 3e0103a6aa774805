// The generator is the gate every table change passes; these cases are the faults it must stop.
#include "support/temp_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <gtest/gtest.h>

#include <map>

namespace {

using Files = std::map<QString, QByteArray>;

// A small correct group in all five languages.
Files goodTables()
{
    // The blank line in groups.txt is part of the correct input. args.json lists argument types by
    // key; alphaPlain and betaOnly are absent from it, which means they take no arguments. Keys
    // starting with an underscore are notes and must not reach the output.
    Files files {
        { "groups.txt", "alpha\n\nbeta\n" },
        { "alpha/args.json", R"({"_note": "types", "alphaCount": ["int"], "alphaHello": ["text", "gender"]})" },
        { "beta/args.json", "{}" },
    };
    const std::pair<const char*, const char*> langs[]
        = { { "de", "Hallo" }, { "en", "Hello" }, { "es", "Hola" }, { "ru", "Привет" }, { "uk", "Привіт" } };
    for (const auto& [lang, hello] : langs) {
        // arg() replaces each %1 with the greeting and leaves {1} and %s alone. The literal is
        // raw, so \n reaches the file as a JSON escape and becomes a real newline only when the
        // generator parses it.
        files[QStringLiteral("alpha/%1.json").arg(lang)] = QStringLiteral(
            R"({"_glossary": {"x": 1},
  "alphaPlain": "%1 %s “quoted”\n",
  "alphaCount": {"plural": 1, "one": "one {1}", "=2": "two", "other": "{1} many"},
  "alphaHello": {"select": 2, "f": "%1, {1}!", "other": "%1 {1}"}
})")
                                                               .arg(QString::fromUtf8(hello))
                                                               .toUtf8();
        files[QStringLiteral("beta/%1.json").arg(lang)] = R"({"betaOnly": "b"})";
    }
    return files;
}

struct GeneratorRun {
    int code;
    QString errors;
};

// Without out the --out option is left off. L10N_GEN has to be a string literal supplied by the
// build, since QStringLiteral accepts nothing else. The exit code means something only once the
// process has finished, hence the wait of up to 30 seconds before it is read.
GeneratorRun runGenerator(const QString& tables, const QString& out = {})
{
    QProcess process;
    QStringList args { QStringLiteral("--tables"), tables };
    if (!out.isEmpty())
        args << QStringLiteral("--out") << out;
    process.start(QStringLiteral(L10N_GEN), args);
    EXPECT_TRUE(process.waitForFinished(30000));
    return { process.exitCode(), QString::fromUtf8(process.readAllStandardError()) };
}

// Paths contain the group directory, so the parent is created first. A failed ASSERT leaves only
// this function; the caller carries on with whatever was written.
void writeTables(const QString& dir, const Files& files)
{
    for (const auto& [path, content] : files) {
        const QString full = dir + QLatin1Char('/') + path;
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
}

// A file that cannot be opened reads as empty, so the contains() checks on it fail as ordinary
// expectations.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(L10nGenerator, StopsOnEveryKindOfTableFault)
{
    // Each case starts from goodTables() and replaces whole files. The replacements keep the other
    // keys of the file valid, so that the fault named is the one reported: the alpha/es.json cases
    // still define all three alpha keys. Where a line number is expected it follows from the
    // content: the second betaOnly stands after a newline, hence "beta/en.json:2".
    const struct {
        const char* name;
        Files change; // an empty content removes the file
        // Matched as a part of the error output, so text around it may change freely.
        QString message;
    } cases[] = {
        { "key missing in one language", { { "beta/uk.json", "{}" } }, "beta \"betaOnly\": missing in uk.json" },
        { "placeholders differ", { { "beta/ru.json", R"({"betaOnly": "b {1}"})" } }, "placeholders differ" },
        { "plural without other",
            { { "alpha/es.json",
                R"({"alphaPlain": "x", "alphaHello": "{1}", "alphaCount": {"plural": 1, "one": "{1}"}})" } },
            "needs an \"other\" form" },
        { "select without f",
            { { "alpha/es.json",
                R"({"alphaPlain": "x", "alphaCount": "{1}", "alphaHello": {"select": 2, "other": "{1}"}})" } },
            "needs an \"f\" form" },
        { "unknown plural form",
            { { "alpha/es.json",
                R"({"alphaPlain": "x", "alphaHello": "{1}", "alphaCount": {"plural": 1, "several": "{1}", "other": "{1}"}})" } },
            "unknown form \"several\"" },
        { "value of the wrong kind", { { "beta/de.json", R"({"betaOnly": 5})" } }, "a value must be a text" },
        { "broken JSON", { { "beta/de.json", R"({"betaOnly": "b",})" } }, "beta/de.json:1: not valid JSON" },
        { "unknown argument type",
            { { "alpha/args.json", R"({"alphaCount": ["float"], "alphaHello": ["text", "gender"]})" } },
            "unknown argument type \"float\"" },
        { "key twice in one file", { { "beta/en.json", "{\"betaOnly\": \"b\",\n \"betaOnly\": \"c\"}" } },
            "beta/en.json:2: key \"betaOnly\" is defined twice" },
        { "key in two groups", { { "beta/de.json", R"({"betaOnly": "b", "alphaPlain": "p"})" } }, "is defined twice" },
        { "placeholder past the arguments",
            { { "beta/args.json", R"({"betaOnly": ["int"]})" }, { "beta/en.json", R"({"betaOnly": "{2}"})" } },
            "{2} in en.json, but args.json gives the key 1 argument(s)" },
        { "plural on a text",
            { { "alpha/args.json", R"({"alphaCount": ["text"], "alphaHello": ["text", "gender"]})" } },
            "a plural chooses by a whole number" },
        { "arguments for no key", { { "beta/args.json", R"({"betaGone": ["int"]})" } }, "arguments for a key" },
        { "key that is no name", { { "beta/en.json", R"({"betaOnly": "b", "Beta-x": "c"})" } }, "lower camel case" },
        { "key that is a C++ word", { { "beta/en.json", R"({"betaOnly": "b", "delete": "c"})" } }, "lower camel case" },
        { "language file missing", { { "beta/es.json", "" } }, "beta/es.json: cannot read" },
        { "group listed twice", { { "groups.txt", "alpha\nbeta\nalpha\n" } }, "listed twice" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case keeps files of an earlier case, or its output, from hiding
        // a fault.
        testsupport::TempHome home;
        Files files = goodTables();
        for (const auto& [path, content] : c.change) {
            if (content.isEmpty())
                files.erase(path);
            else
                files[path] = content;
        }
        writeTables(home.path(), files);
        const GeneratorRun run = runGenerator(home.path(), home.file(QStringLiteral("out")));
        EXPECT_EQ(run.code, 1);
        EXPECT_TRUE(run.errors.contains(c.message)) << run.errors.toStdString();
        // A refused table must leave no header behind, or a build could go on with accessors that
        // do not match the texts.
        EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("out/app_localizations.h"))));
    }
}

TEST(L10nGenerator, WritesTypedAccessorsAndLeavesUnchangedFilesAlone)
{
    testsupport::TempHome home;
    writeTables(home.path(), goodTables());
    const QString out = home.file(QStringLiteral("out"));
    const GeneratorRun run = runGenerator(home.path(), out);
    ASSERT_EQ(run.code, 0) << run.errors.toStdString();

    const QByteArray header = readFile(out + QStringLiteral("/app_localizations.h"));
    // The signatures come from args.json: no entry gives no parameters, "int" becomes qint64, and
    // "text" and "gender" both become const QString&.
    EXPECT_TRUE(header.contains("QString alphaPlain() const;"));
    EXPECT_TRUE(header.contains("QString alphaCount(qint64 a1) const;"));
    EXPECT_TRUE(header.contains("QString alphaHello(const QString& a1, const QString& a2) const;"));
    EXPECT_TRUE(header.contains("QString betaOnly() const;"));
    EXPECT_FALSE(header.contains("_glossary"));
    EXPECT_FALSE(header.contains("_note"));
    const QByteArray ru = readFile(out + QStringLiteral("/app_localizations_ru.cpp"));
    // The length counts UTF-16 units, not bytes: 6 for "Привет", 1 space, 2 for %s, 1 space, 8 for
    // the quoted word with its marks and 1 for the newline make 19. The newline is written as the
    // octal escape \012.
    EXPECT_TRUE(ru.contains(QStringLiteral("{u\"Привет %s “quoted”\\012\", 19}").toUtf8())) << ru.toStdString();

    // Nothing changed: the files keep their time, so the build has nothing to redo.
    const QDateTime past = QDateTime::currentDateTimeUtc().addDays(-1);
    for (const QString& name : QDir(out).entryList(QDir::Files)) {
        QFile file(out + QLatin1Char('/') + name);
        // setFileTime needs an open file, and ReadWrite without Truncate keeps the content, which
        // the second run has to find unchanged.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(past, QFileDevice::FileModificationTime));
    }
    ASSERT_EQ(runGenerator(home.path(), out).code, 0);
    for (const QString& name : QDir(out).entryList(QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        // Compared in whole seconds, since a file system may drop the fraction that past carries.
        EXPECT_EQ(QFileInfo(out + QLatin1Char('/') + name).lastModified().toUTC().toSecsSinceEpoch(),
            past.toSecsSinceEpoch());
    }
}

} // namespace
