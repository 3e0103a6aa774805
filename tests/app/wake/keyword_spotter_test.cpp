// The spotter in the helper process, against a fake helper that speaks its frames: a keyword that
// answers after a reset is dropped, and a helper's last words reach the listener.
#include "speech_failure.h"
#include "wake/keyword_spotter.h"

#include "support/await.h"
#include "support/temp_dir.h"

#include <QtCore/QFile>
#include <QtTest/QSignalSpy>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

class HelperSpotterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString fake = home.file(QStringLiteral("fake_kws_helper.py"));
        QFile::copy(QStringLiteral(DORVO_WAKE_TEST_DIR "/fake_kws_helper.py"), fake);
        QFile::setPermissions(fake, QFile::ReadOwner | QFile::ExeOwner);
        HelperSpotter::setProgramForTesting(fake);
        for (const char* name : { "FAKE_KWS_SPOT", "FAKE_KWS_FAIL", "FAKE_KWS_DIE_AT" })
            qunsetenv(name);
    }
    void TearDown() override { HelperSpotter::setProgramForTesting({}); }

    static QString failureOf(QCoro::Task<void>&& task)
    {
        try {
            await(std::move(task));
        } catch (const SpeechFailure& failure) {
            return failure.text;
        }
        return {};
    }

    TempHome home;
    const QVector<float> frame = QVector<float>(480, 0.25f);
};

TEST_F(HelperSpotterTest, AKeywordFromBeforeTheLastResetIsDropped)
{
    qputenv("FAKE_KWS_SPOT", "2,4");
    HelperSpotter spotter;
    QSignalSpy spotted(&spotter, &KeywordSpotter::spotted);
    EXPECT_EQ(failureOf(spotter.create(home.path())), QString());

    // Heard in the second frame, answered after the reset that follows it: stale.
    spotter.accept(frame);
    spotter.accept(frame);
    spotter.reset();
    // Heard in the fourth, answered once the fifth is in: current.
    spotter.accept(frame);
    spotter.accept(frame);
    spotter.accept(frame);
    ASSERT_TRUE(spotted.wait(30000));
    EXPECT_EQ(spotted.size(), 1);
    EXPECT_EQ(spotted[0][0].toString(), QStringLiteral("okay"));
    EXPECT_FALSE(spotted.wait(200));
}

TEST_F(HelperSpotterTest, TheHelpersLastLineSaysWhyItEnded)
{
    qputenv("FAKE_KWS_FAIL", "Errors in config");
    HelperSpotter refused;
    EXPECT_EQ(failureOf(refused.create(home.path())), QStringLiteral("Errors in config"));

    qunsetenv("FAKE_KWS_FAIL");
    qputenv("FAKE_KWS_DIE_AT", "2");
    HelperSpotter dying;
    QSignalSpy lost(&dying, &KeywordSpotter::lost);
    EXPECT_EQ(failureOf(dying.create(home.path())), QString());
    dying.accept(frame);
    dying.accept(frame);
    ASSERT_TRUE(lost.wait(30000));
    EXPECT_EQ(lost[0][0].toString(), QStringLiteral("decoder lost"));
}

} // namespace
