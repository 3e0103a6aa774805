// The outbox survives being killed at any moment: a child process adds and removes messages in a
// loop and is killed with SIGKILL at random points; each time the file must read back whole and
// hold exactly what the child had been told was stored.
#include "outbox.h"

#include "support/temp_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <random>

using namespace testsupport;

namespace {

constexpr int kKills = 200;
constexpr int kLanes = 4;

// One child's reports: completed adds and removals, in order.
struct Reports {
    QByteArray pending;
    QStringList added, removed;

    void take(const QByteArray& bytes)
    {
        pending += bytes;
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (line.startsWith('+'))
                added << QString::fromLatin1(line.mid(1));
            else if (line.startsWith('-'))
                removed << QString::fromLatin1(line.mid(1));
        }
    }
    qsizetype count() const { return added.size() + removed.size(); }
};

// One child's folder and what its outbox must hold, oldest first.
struct Lane {
    QString support;
    QStringList stored;
    std::unique_ptr<QProcess> child;
    Reports reports;
};

// Reads the lane's outbox after a kill and checks it against the reports; the file must then be
// what the next child starts from.
void checkAfterKill(Lane& lane, int& landedUnreported)
{
    QFile outbox(lane.support + QStringLiteral("/offline/outbox.json"));
    if (!outbox.exists()) {
        EXPECT_TRUE(lane.reports.added.isEmpty());
        return;
    }
    ASSERT_TRUE(outbox.open(QIODevice::ReadOnly));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(outbox.readAll(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    ASSERT_TRUE(doc.isArray());
    QStringList onDisk;
    for (const QJsonValue& value : doc.array()) {
        ASSERT_TRUE(value.isObject());
        onDisk << Queued::fromJson(value).cid;
    }

    QStringList expected = lane.stored;
    expected << lane.reports.added;
    for (const QString& cid : std::as_const(lane.reports.removed))
        expected.removeAll(cid);
    // The update under way when the kill came may or may not have reached the disk: an add only
    // at the end, a removal only of the oldest message.
    QStringList tolerated = expected;
    if (onDisk.size() == expected.size() + 1) {
        tolerated << onDisk.last();
        ++landedUnreported;
    } else if (onDisk.size() + 1 == expected.size()) {
        tolerated.removeFirst();
        ++landedUnreported;
    }
    ASSERT_EQ(onDisk, tolerated);
    lane.stored = onDisk;
}

TEST(OutboxCrash, EveryCompletedUpdateSurvivesSigkill)
{
    TempHome home;
    const unsigned seed = std::random_device {}();
    RecordProperty("seed", int(seed));
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);

    // Children start and flush slowly, so several run side by side, each on a folder of its own.
    std::vector<Lane> lanes(kLanes);
    for (int i = 0; i < kLanes; ++i)
        lanes[i].support = home.path() + QStringLiteral("/lane%1").arg(i);

    auto stopAll = qScopeGuard([&lanes] {
        for (Lane& lane : lanes)
            if (lane.child && lane.child->state() != QProcess::NotRunning) {
                lane.child->kill();
                lane.child->waitForFinished(5000);
            }
    });

    int killsMidWrite = 0, landedUnreported = 0;
    for (int round = 0; round < kKills / kLanes; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        for (int i = 0; i < kLanes; ++i) {
            Lane& lane = lanes[i];
            lane.reports = {};
            lane.child = std::make_unique<QProcess>();
            QProcess* child = lane.child.get();
            QObject::connect(child, &QProcess::readyReadStandardOutput, child,
                [child, &lane] { lane.reports.take(child->readAllStandardOutput()); });
            child->start(
                QStringLiteral(OUTBOX_CRASH_CHILD), { lane.support, QStringLiteral("%1.%2").arg(round).arg(i) });
        }
        for (Lane& lane : lanes) {
            QProcess& child = *lane.child;
            ASSERT_TRUE(child.waitForStarted(5000));
            // A few completed updates first (none at all now and then), then a random moment
            // inside the next ones.
            const qsizetype updates = std::uniform_int_distribution<int>(0, 5)(random);
            ASSERT_TRUE(waitUntil(
                [&] { return lane.reports.count() >= updates || child.state() != QProcess::Running; }, 15000));
            ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().constData();
            QThread::usleep(std::uniform_int_distribution<unsigned>(0, 3000)(random));
            ::kill(pid_t(child.processId()), SIGKILL);
        }
        for (int i = 0; i < kLanes; ++i) {
            Lane& lane = lanes[i];
            SCOPED_TRACE(::testing::Message() << "lane " << i);
            // Its end may already have been seen while the other lanes were waited for.
            ASSERT_TRUE(lane.child->state() == QProcess::NotRunning || lane.child->waitForFinished(5000));
            ASSERT_EQ(lane.child->exitStatus(), QProcess::CrashExit);
            lane.reports.take(lane.child->readAllStandardOutput());
            if (QFile::exists(lane.support + QStringLiteral("/offline/outbox.json.tmp")))
                ++killsMidWrite;
            checkAfterKill(lane, landedUnreported);
            if (HasFatalFailure())
                return;
        }
    }
    for (const Lane& lane : lanes) {
        EXPECT_TRUE(QDir(lane.support + QStringLiteral("/offline"))
                        .entryList({ QStringLiteral("outbox.json.bad-*") })
                        .isEmpty());
        EXPECT_FALSE(lane.stored.isEmpty());
    }
    // The kills did land inside writes, not only between them.
    EXPECT_GT(killsMidWrite, 0);
    RecordProperty("kills_mid_write", killsMidWrite);
    RecordProperty("landed_unreported", landedUnreported);
}

} // namespace
