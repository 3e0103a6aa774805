/*
 * Exercises keeping a file or raw bytes as an attachment, and the record that describes the copy,
 * against a temporary home directory. The fixture points the support directory into that home, so
 * the copies land under support/attachments and can be read back from there. The keep calls are
 * asynchronous and the tests wait for them: an empty result means the content was refused, while a
 * missing source ends in an exception.
 */
#include "base/app_paths.h"
#include "base/attachment.h"

#include "support/await.h"
#include "support/temp_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

class AttachmentTest : public ::testing::Test {
protected:
    void SetUp() override { setAppSupportDirForTesting(home.path() + QStringLiteral("/support")); }
    // The directory setting outlives the fixture, so it is emptied before the temporary home goes
    // away.
    void TearDown() override { setAppSupportDirForTesting({}); }

    QString source(const QString& fileName, const QByteArray& bytes)
    {
        const QString path = home.file(fileName);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Nothing closes the file by hand: its destructor does so on return, which flushes the
        // bytes before the caller reads the path.
        file.write(bytes);
        return path;
    }
    QString storedPath(const Attachment& a) { return home.path() + QStringLiteral("/support/attachments/") + a.id; }

    TempHome home;
};

TEST_F(AttachmentTest, KeepingAFileChecksItsExtensionAndCopiesIt)
{
    struct Case {
        const char* name;
        QString path;
        QString shownName;
        QByteArray bytes;
        QString ext; // empty: nothing is kept
        QString kind;
    };
    // The shown name's extension decides and the path's is only a fallback: a.zip is refused
    // although its path ends in .pdf, while "shot." has nothing after its dot and takes webp from
    // shot.webp.
    const Case cases[] = {
        { "upper-case pdf", "in/any", "Scan.PDF", "%PDF", "pdf", "file" },
        { "jpeg in capitals", "x.bin", "a.JPEG", "jpg", "jpg", "image" },
        { "no dot in the name", "shot.png", "shot", "png", "png", "image" },
        { "a bare dot", "shot.webp", "shot.", "webp", "webp", "image" },
        { "zip", "a.pdf", "a.zip", "PK", {}, {} },
        { "empty file", "e.pdf", "e.pdf", "", {}, {} },
        { "no extension anywhere", "plain", "plain", "x", {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Slashes become underscores, so "in/any" is written as in_any straight into the home and
        // no subfolder has to exist.
        const QString path = source(QString(c.path).replace('/', '_'), c.bytes);
        const std::optional<Attachment> kept = await(keepAttachment(path, c.shownName));
        if (c.ext.isEmpty()) {
            EXPECT_FALSE(kept);
            continue;
        }
        ASSERT_TRUE(kept);
        EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}\\." + c.ext + "$").match(kept->id).hasMatch())
            << kept->id.toStdString();
        EXPECT_EQ(kept->name, c.shownName);
        EXPECT_EQ(kept->kind, c.kind);
        EXPECT_FALSE(kept->uploaded);
        QFile copy(storedPath(*kept));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), c.bytes);
        EXPECT_TRUE(QFile::exists(path)); // the source stays
    }
}

TEST_F(AttachmentTest, KeepingTwiceMakesTwoCopiesAndAMissingSourceFails)
{
    const QString path = source("r.pdf", "data");
    const auto a = await(keepAttachment(path, "r.pdf"));
    const auto b = await(keepAttachment(path, "r.pdf"));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->id, b->id);
    EXPECT_TRUE(QFile::exists(storedPath(*a)) && QFile::exists(storedPath(*b)));
    EXPECT_THROW(await(keepAttachment(home.file("nope.pdf"), "nope.pdf")), AttachmentError);
}

TEST_F(AttachmentTest, KeepingBytesTakesTheExtensionFromTheNameAlone)
{
    // A name without a dot is taken whole as the extension, so "pdf" is accepted.
    const auto pdf = await(keepAttachmentBytes("%PDF", "pdf"));
    ASSERT_TRUE(pdf);
    EXPECT_TRUE(pdf->id.endsWith(".pdf"));
    EXPECT_EQ(pdf->name, "pdf");
    QFile copy(storedPath(*pdf));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "%PDF");
    EXPECT_FALSE(await(keepAttachmentBytes({}, "a.gif")));
    EXPECT_FALSE(await(keepAttachmentBytes("x", "a.exe")));
    const auto jpeg = await(keepAttachmentBytes("x", "Photo.JPEG"));
    ASSERT_TRUE(jpeg);
    EXPECT_TRUE(jpeg->id.endsWith(".jpg"));
    EXPECT_EQ(jpeg->kind, "image");
}

TEST_F(AttachmentTest, RecordsReadTolerantlyAndOnlyPlainIdsHaveACopy)
{
    // A numeric id is read as text; a missing name falls back to the id and a missing kind to
    // "file".
    const Attachment numeric = Attachment::fromJson(QJsonObject { { "id", 5 } });
    EXPECT_EQ(numeric.id, "5");
    EXPECT_EQ(numeric.name, "5");
    EXPECT_EQ(numeric.kind, "file");
    EXPECT_FALSE(numeric.uploaded);
    // Only a JSON true counts as uploaded; the text "true" and the number 1 do not.
    EXPECT_FALSE(Attachment::fromJson(QJsonObject { { "id", "a" }, { "uploaded", "true" } }).uploaded);
    EXPECT_FALSE(Attachment::fromJson(QJsonObject { { "id", "a" }, { "uploaded", 1 } }).uploaded);
    EXPECT_TRUE(Attachment::fromJson(QJsonObject { { "id", "a" }, { "uploaded", true } }).uploaded);
    const Attachment full { "abc.def.png", "n", "image", true };
    EXPECT_EQ(Attachment::fromJson(full.toJson()), full);
    EXPECT_EQ(full.toJson().keys(), (QStringList { "id", "kind", "name", "uploaded" }));

    // The upload id is the part before the first dot, so abc.def.png gives abc, not abc.def.
    EXPECT_EQ(full.uploadId(), "abc");
    EXPECT_EQ((Attachment { "plain", "n", "file", false }).uploadId(), "plain");

    for (const char* id : { "../x.png", "a/b.png", "a\\b.png", ".", "..", "" }) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(await((Attachment { id, "x.png", "image", false }).file()));
    }
    // Nothing here writes this copy, so file() answers with a path even though no such file is
    // there.
    const auto path = await(full.file());
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, home.path() + "/support/attachments/abc.def.png");
}

} // namespace
