/*
 * Spots the wake phrase through a child process: samples go out as framed messages on its standard
 * input, and its answers come back as frames on its standard output. `create` has to finish first,
 * because samples and resets are dropped until the helper has reported ready. From then on a heard
 * keyword arrives as `spotted` and the end of the process as `lost`, both sent from the event
 * loop. The count of resets kept here is compared with the one in each keyword frame.
 */
#include "wake/keyword_spotter.h"

#include "speech_failure.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLoggingCategory>
#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtCore/QtEndian>

#include <qcoro/qcorosignal.h>

Q_LOGGING_CATEGORY(lcSpotter, "dorvo.wake.spotter")

namespace {

std::function<std::unique_ptr<KeywordSpotter>()>& factorySlot()
{
    static std::function<std::unique_ptr<KeywordSpotter>()> factory;
    return factory;
}

QString& programOverride()
{
    static QString path;
    return path;
}

} // namespace

std::unique_ptr<KeywordSpotter> KeywordSpotter::make()
{
    if (factorySlot())
        return factorySlot()();
    return std::make_unique<HelperSpotter>();
}

void KeywordSpotter::setFactory(std::function<std::unique_ptr<KeywordSpotter>()> factory)
{
    factorySlot() = std::move(factory);
}

HelperSpotter::HelperSpotter()
    : m_process(new QProcess)
{
    wireHelper(
        m_process, this, [this] { onOutput(); }, [this] { onErrorOutput(); },
        [this](const QString& reason) { onEnded(reason); });
}

HelperSpotter::~HelperSpotter()
{
    // The helper ends when its input closes.
    letHelperGo(m_process);
}

QString HelperSpotter::program()
{
    if (!programOverride().isEmpty())
        return programOverride();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/dorvo-speech");
}

void HelperSpotter::setProgramForTesting(const QString& path)
{
    programOverride() = path;
}

QCoro::Task<void> HelperSpotter::create(QString folder)
{
    qCDebug(lcSpotter) << "starting the keyword spotter";
    m_process->start(program(), { QStringLiteral("--kws"), folder });
    // The flags are checked before every wait, because `settled` does not tell how the load went:
    // ready, refused and ended all leave the loop.
    while (!m_ready && !m_ended && m_failure.isEmpty())
        co_await qCoro(this, &HelperSpotter::settled);
    if (!m_ready)
        throw SpeechFailure::general(m_failure.isEmpty() ? lastErrorLine() : m_failure);
}

QString HelperSpotter::accept(const QVector<float>& samples)
{
    write('A', samples);
    return {};
}

void HelperSpotter::reset()
{
    if (!m_ready || m_ended)
        return;
    // Raised only when a 'Z' frame goes out with it, so the count stands for resets really sent.
    // After two of them, only a keyword marked 2 is reported.
    ++m_resets;
    write('Z', {});
}

// A frame is the kind, a little-endian count of samples (not bytes) and the samples as floats: 480
// samples make 5 + 1920 = 1925 bytes, and a reset is 5 bytes with a zero count.
void HelperSpotter::write(char kind, const QVector<float>& samples)
{
    if (!m_ready || m_ended)
        return;
    QByteArray frame(5 + samples.size() * 4, Qt::Uninitialized);
    frame[0] = kind;
    qToLittleEndian<quint32>(quint32(samples.size()), frame.data() + 1);
    for (qsizetype i = 0; i < samples.size(); ++i)
        qToLittleEndian<float>(samples[i], frame.data() + 5 + i * 4);
    m_process->write(frame);
}

void HelperSpotter::onOutput()
{
    // One read may end inside a frame or bring several, so an unfinished frame waits here for more
    // output. In this direction the header's size counts payload bytes.
    m_frames += m_process->readAllStandardOutput();
    while (m_frames.size() >= 5) {
        const quint32 size = qFromLittleEndian<quint32>(m_frames.constData() + 1);
        if (m_frames.size() < 5 + qsizetype(size))
            return;
        const char kind = m_frames.at(0);
        const QByteArray payload = m_frames.mid(5, size);
        m_frames.remove(0, 5 + size);
        if (kind == 'R' && !m_ready && m_failure.isEmpty()) {
            m_ready = true;
            later([this] { Q_EMIT settled(); });
        } else if (kind == 'E' && !m_ready) {
            // An empty reason: the library said why on standard error, read when the helper ends.
            if (!payload.isEmpty()) {
                m_failure = QString::fromUtf8(payload);
                later([this] { Q_EMIT settled(); });
            }
        } else if (kind == 'K' && m_ready && payload.size() >= 4) {
            // A keyword heard before the last reset belongs to sound the listener has let go.
            if (qFromLittleEndian<quint32>(payload.constData()) == m_resets)
                later([this, keyword = QString::fromUtf8(payload.mid(4))] { Q_EMIT spotted(keyword); });
        }
    }
}

// From the event loop: whoever listens may let go of this spotter, which must not happen inside a
// signal of its own process.
void HelperSpotter::later(std::function<void()> step)
{
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

void HelperSpotter::onErrorOutput()
{
    for (const QString& line : m_errors.take(m_process->readAllStandardError()))
        qCInfo(lcSpotter).noquote() << "helper:" << line;
}

QString HelperSpotter::lastErrorLine() const
{
    return m_errors.last();
}

// Before ready, this wakes `create` through `settled`, and a reason already given by an 'E' frame
// is kept. After ready, it becomes `lost`.
void HelperSpotter::onEnded(const QString& status)
{
    if (m_ended)
        return;
    m_ended = true;
    QString reason = lastErrorLine();
    if (reason.isEmpty())
        reason = status;
    qCInfo(lcSpotter) << "the keyword spotter ended:" << status;
    if (m_ready) {
        later([this, reason] { Q_EMIT lost(reason); });
        return;
    }
    if (m_failure.isEmpty())
        m_failure = reason;
    later([this] { Q_EMIT settled(); });
}
