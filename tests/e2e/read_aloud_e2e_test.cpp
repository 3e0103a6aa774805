// Reading a reply aloud end to end on a machine set up by scripts/setup: the host's "speak" over its
// channel, the real speech plug-in, a speech-dispatcher daemon with its free voice, and a PulseAudio
// server of the test's own whose only sink is a null sink. What that sink plays is recorded from its
// monitor: the reply must be heard there, not only answered.
#include "host/mac_bridge.h"
#include "host/services/desktop_services.h"

#include <kit/messenger.h>
#include <kit/method_channel.h>

#include "support/await.h"
#include "support/sine_pulse.h"
#include "support/temp_dir.h"

#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtTextToSpeech/QTextToSpeech>
#include <gtest/gtest.h>

#include <cstdlib>

using kit::MethodReply;

namespace {

class ReadAloud : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : { "pulseaudio", "parec", "speech-dispatcher" })
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << "no " << tool << " (scripts/setup installs it)";
        if (!QTextToSpeech::availableEngines().contains(QStringLiteral("speechd")))
            GTEST_SKIP() << "no speech-dispatcher plug-in of Qt (scripts/setup installs it)";

        // Everything of the test's own: the sound server, the speech daemon and their sockets.
        const QString dir = m_home.path();
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("HOME"), dir);
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
        const QString pulseSocket = dir + QStringLiteral("/pulse-native");
        m_env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + pulseSocket);
        // Off the session bus: a second server on one bus (another test's) finds its name taken and exits.
        QProcessEnvironment pulseEnv = m_env;
        pulseEnv.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        start(m_pulse, QStringLiteral("pulseaudio"),
            { QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-level=error"), QStringLiteral("-L"),
                QStringLiteral("module-null-sink sink_name=dorvo_out"), QStringLiteral("-L"),
                QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(pulseSocket) },
            pulseEnv);
        // The sink is loaded before the socket: once a client can connect, the sink is there.
        ASSERT_TRUE(testsupport::waitForPulse(pulseSocket)) << "the sound server did not answer";

        const QString speechSocket = dir + QStringLiteral("/speechd.sock");
        start(m_speechd, QStringLiteral("speech-dispatcher"),
            { QStringLiteral("--run-single"), QStringLiteral("--socket-path"), speechSocket,
                QStringLiteral("--timeout"), QStringLiteral("0"), QStringLiteral("--log-dir"), dir });
        ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo::exists(speechSocket); }, 20000))
            << "the speech daemon did not listen";

        start(m_record, QStringLiteral("parec"),
            { QStringLiteral("--device=dorvo_out.monitor"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                QStringLiteral("--rate=16000"), QStringLiteral("--channels=1") });
        QObject::connect(
            &m_record, &QProcess::readyReadStandardOutput, [this] { m_recorded += m_record.readAllStandardOutput(); });

        // The plug-in finds the daemon through the environment and plays through PulseAudio.
        qputenv("PULSE_SERVER", m_env.value(QStringLiteral("PULSE_SERVER")).toUtf8());
        qputenv("SPEECHD_ADDRESS", (QStringLiteral("unix_socket:") + speechSocket).toUtf8());
        std::tie(m_host, m_app) = kit::BinaryMessenger::createPair(&m_owner);
        m_bridge = std::make_unique<MacBridge>(m_home.file(QStringLiteral("host.conf")));
        DesktopServices::Options options;
        options.bus = QDBusConnection(QStringLiteral("no bus"));
        options.speechEngine = QStringLiteral("speechd");
        m_bridge->setServices(std::make_unique<DesktopServices>(*m_bridge, options));
        m_bridge->registerWith(nullptr, m_host);
        m_alarm = std::make_unique<kit::MethodChannel>(QStringLiteral("brisko/alarm"), m_app);
    }

    void TearDown() override
    {
        m_alarm.reset();
        m_bridge.reset();
        for (QProcess* p : { &m_record, &m_speechd, &m_pulse })
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished(5000);
                }
            }
        qunsetenv("SPEECHD_ADDRESS");
        qunsetenv("PULSE_SERVER");
    }

    void start(QProcess& process, const QString& program, const QStringList& args,
        const std::optional<QProcessEnvironment>& env = std::nullopt)
    {
        process.setProcessEnvironment(env.value_or(m_env));
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(program, args);
        ASSERT_TRUE(process.waitForStarted(5000)) << program.toStdString();
    }

    // Samples of the recording louder than the null sink's silence.
    int audibleSamples() const
    {
        const auto* samples = reinterpret_cast<const qint16*>(m_recorded.constData());
        int loud = 0;
        for (qsizetype i = 0; i < m_recorded.size() / 2; ++i)
            loud += std::abs(int(samples[i])) > 500;
        return loud;
    }

    testsupport::TempHome m_home;
    QProcessEnvironment m_env;
    QProcess m_pulse;
    QProcess m_speechd;
    QProcess m_record;
    QByteArray m_recorded;
    QObject m_owner;
    kit::BinaryMessenger* m_host = nullptr;
    kit::BinaryMessenger* m_app = nullptr;
    std::unique_ptr<MacBridge> m_bridge;
    std::unique_ptr<kit::MethodChannel> m_alarm;
};

TEST_F(ReadAloud, AReplyReadAloudIsHeard)
{
    // Before anything is said the sink plays silence.
    ASSERT_TRUE(testsupport::waitUntil([this] { return m_recorded.size() >= 3200; }, 10000))
        << "parec: " << m_record.readAllStandardError().toStdString();
    EXPECT_EQ(audibleSamples(), 0);

    std::optional<MethodReply> reply;
    m_alarm->invokeMethod(QStringLiteral("speak"),
        QVariantMap { { "text", QStringLiteral("Готово: спортзал переносится на вечер.") }, { "lang", "ru" } },
        [&reply](const MethodReply& r) { reply = r; });
    // The host answers once the utterance has been spoken.
    ASSERT_TRUE(testsupport::waitUntil([&] { return reply.has_value(); }, 60000));
    EXPECT_EQ(reply->kind, MethodReply::Success);
    // A tenth of a second of sound at the least; a spoken sentence gives far more.
    EXPECT_TRUE(testsupport::waitUntil([this] { return audibleSamples() > 1600; }, 10000))
        << "recorded " << m_recorded.size() / 2 << " samples, " << audibleSamples() << " audible";
}

} // namespace
