// State files far larger than the app writes are set aside unread, and their readers go on with defaults.
#include "alarm_texts.h"
#include "base/app_paths.h"
#include "base/state_file.h"
#include "features/celebrate/celebrations.h"
#include "support/temp_dir.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>

#include <gtest/gtest.h>

namespace {

struct StateFileTest : ::testing::Test {
    testsupport::TempHome home;
    // The home member is built before this body runs and destroyed after the destructor's body, so
    // the support directory is set and cleared while the home exists.
    StateFileTest() { setAppSupportDirForTesting(home.file(QStringLiteral("support"))); }
    ~StateFileTest() override { setAppSupportDirForTesting({}); }

    // What the reader would accept, padded with spaces to `size` bytes.
    static void write(const QString& path, QByteArray text, qint64 size)
    {
        QDir().mkpath(QFileInfo(path).path());
        // The size must not be below the text's length: nothing would be padded then, and the
        // count check after the write would fail.
        text.append(QByteArray(size - text.size(), ' '));
        QFile file(path);
        // A failed assertion here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(text), size);
    }
    static QStringList aside(const QString& path)
    {
        return QDir(QFileInfo(path).path()).entryList({ QFileInfo(path).fileName() + QStringLiteral(".bad-*") });
    }
};

TEST_F(StateFileTest, ReadsUpToTheLimitAndSetsALargerFileAside)
{
    const QString path = home.file(QStringLiteral("state.json"));
    EXPECT_TRUE(stateFileFits(path)) << "a missing file fits";
    EXPECT_EQ(readStateFile(path), std::nullopt);

    write(path, "{}", 100);
    // The limit is inclusive: 100 bytes pass with a limit of 100, and with 99 the same file is
    // moved away.
    EXPECT_EQ(readStateFile(path, 100).value_or("none").trimmed(), QByteArray("{}"));
    EXPECT_TRUE(aside(path).isEmpty());

    EXPECT_EQ(readStateFile(path, 99), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(path));
    ASSERT_EQ(aside(path).size(), 1);
    EXPECT_EQ(QFileInfo(QFileInfo(path).dir().filePath(aside(path).first())).size(), 100) << "kept as it was";

    // A second one is set aside beside the first, never over it.
    write(path, "{}", 100);
    // The size check moves the file by itself, without a call to the reader.
    EXPECT_FALSE(stateFileFits(path, 99));
    EXPECT_EQ(aside(path).size(), 2);
}

TEST_F(StateFileTest, ReadersStartWithDefaultsFromAnOversizedFile)
{
    // One byte over is the smallest size that must be refused.
    const qint64 tooLarge = kStateFileLimit + 1;
    struct Case {
        QString path;
        QByteArray text;
        std::function<bool()> defaults;
    };
    const QList<Case> cases {
        { Celebrations::file(), R"(["day:2026-01-01"])", [] { return Celebrations::shown().isEmpty(); } },
        { AlarmTexts::_cacheFile(), R"({"phrase":"x"})", [] { return !AlarmTexts::cached().has_value(); } },
        { settingsFilePath(), "[General]\norigin=https://example.com\n",
            [] {
                // QSettings opens the file on its own and knows no limit, so the size check has to
                // run first and move an oversized file out of its way.
                stateFileFits(settingsFilePath());
                return !QSettings(settingsFilePath(), QSettings::IniFormat).contains(QStringLiteral("origin"));
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // The usual size goes first to prove that the text is one the reader accepts; otherwise
        // defaults after the large file would prove nothing.
        write(c.path, c.text, 200);
        EXPECT_FALSE(c.defaults()) << "a file of a usual size is read";
        write(c.path, c.text, tooLarge);
        EXPECT_TRUE(c.defaults());
        EXPECT_FALSE(QFileInfo::exists(c.path));
        EXPECT_EQ(aside(c.path).size(), 1);
    }
}

} // namespace
