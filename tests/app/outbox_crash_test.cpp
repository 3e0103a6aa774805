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
#include <QtCore/QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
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

// One child's folder and what its outbox must hold, oldest first; the child now running on it.
struct Lane {
    int index = 0;
    QString support;
    QStringList stored;
    std::unique_ptr<QProcess> child;
    Reports reports;
    qsizetype updatesBeforeKill = 0;
    bool killing = false;
    int ended = 0; // children killed and checked
    std::mt19937 random;
    QTimer deadline; // of the step under way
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

    // Children start and flush slowly, so several run side by side, each on a folder of its own.
    // Each lane starts its next child as soon as its own is checked: waiting for the slowest of
    // every round took twice as long.
    std::vector<Lane> lanes(kLanes);
    for (int i = 0; i < kLanes; ++i) {
        lanes[i].support = home.path() + QStringLiteral("/lane%1").arg(i);
        lanes[i].random.seed(seed + unsigned(i));
    }

    int killsMidWrite = 0, landedUnreported = 0;
    bool failed = false;
    const auto fail = [&failed](Lane& lane, const std::string& what) {
        ADD_FAILURE() << "lane " << lane.index << ", child " << lane.ended << ": " << what;
        failed = true;
    };
    std::function<void(Lane&)> startChild;

    // A few completed updates first (none at all now and then), then a random moment inside the
    // next ones.
    const auto killWhenDue = [&](Lane& lane) {
        if (failed || lane.killing || lane.reports.count() < lane.updatesBeforeKill)
            return;
        lane.killing = true;
        lane.deadline.start(5000);
        const int delayMs = std::uniform_int_distribution<int>(0, 3)(lane.random);
        QProcess* child = lane.child.get();
        QTimer::singleShot(delayMs, Qt::PreciseTimer, child, [child] {
            // A child that already ended has no id left to kill (0 would be this process group).
            if (child->state() == QProcess::Running)
                ::kill(pid_t(child->processId()), SIGKILL);
        });
    };

    const auto ended = [&](Lane& lane) {
        lane.deadline.stop();
        QProcess& child = *lane.child;
        lane.reports.take(child.readAllStandardOutput());
        if (failed)
            return;
        SCOPED_TRACE(::testing::Message() << "lane " << lane.index << ", child " << lane.ended);
        if (!lane.killing || child.exitStatus() != QProcess::CrashExit) {
            fail(lane, "the child ended on its own: " + child.readAllStandardError().toStdString());
            return;
        }
        if (QFile::exists(lane.support + QStringLiteral("/offline/outbox.json.tmp")))
            ++killsMidWrite;
        checkAfterKill(lane, landedUnreported);
        if (::testing::Test::HasFatalFailure()) {
            failed = true;
            return;
        }
        // The next child reads what this one left; the finished one goes once its signal is done.
        lane.child.release()->deleteLater();
        if (++lane.ended < kKills / kLanes)
            startChild(lane);
    };

    startChild = [&](Lane& lane) {
        lane.reports = {};
        lane.killing = false;
        lane.updatesBeforeKill = std::uniform_int_distribution<int>(0, 5)(lane.random);
        lane.child = std::make_unique<QProcess>();
        QProcess* child = lane.child.get();
        Lane* on = &lane;
        QObject::connect(child, &QProcess::readyReadStandardOutput, child, [&, on, child] {
            on->reports.take(child->readAllStandardOutput());
            killWhenDue(*on);
        });
        QObject::connect(child, &QProcess::started, child, [&, on] { killWhenDue(*on); });
        QObject::connect(child, &QProcess::finished, child, [&, on] { ended(*on); });
        QObject::connect(child, &QProcess::errorOccurred, child, [&, on, child](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                fail(*on, "the child did not start: " + child->errorString().toStdString());
        });
        // Starting and the updates before the kill; then the kill's end.
        lane.deadline.start(15000);
        child->start(QStringLiteral(OUTBOX_CRASH_CHILD),
            { lane.support, QStringLiteral("%1.%2").arg(lane.ended).arg(lane.index) });
    };

    // Declared after the handlers so it runs while they still exist; they are cut off first.
    auto stopAll = qScopeGuard([&lanes] {
        for (Lane& lane : lanes) {
            lane.deadline.stop();
            if (lane.child && lane.child->state() != QProcess::NotRunning) {
                QObject::disconnect(lane.child.get(), nullptr, nullptr, nullptr);
                lane.child->kill();
                lane.child->waitForFinished(5000);
            }
        }
    });
    for (int i = 0; i < kLanes; ++i) {
        Lane* lane = &lanes[i];
        lane->index = i;
        lane->deadline.setSingleShot(true);
        QObject::connect(&lane->deadline, &QTimer::timeout, [&fail, lane] {
            fail(*lane, lane->killing ? "the child outlived its kill" : "the child reported too little in time");
        });
        startChild(*lane);
    }
    const auto allEnded = [&lanes] {
        return std::all_of(lanes.begin(), lanes.end(), [](const Lane& lane) { return lane.ended == kKills / kLanes; });
    };
    // Every step of a lane has its own deadline above; this one only bounds the loop.
    ASSERT_TRUE(waitUntil([&] { return failed || allEnded(); }, kKills / kLanes * 20000));
    if (failed)
        return;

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
