// Adds messages to the outbox in a loop until it is killed, keeping the outbox short by removing
// the oldest. After every completed update it prints one line: "+cid" for an add, "-cid" for a
// removal. Arguments: the application-support folder, a run number for the texts.
#include "base/app_paths.h"
#include "outbox.h"

#include <QtCore/QCoreApplication>

#include <deque>
#include <unistd.h>

namespace {

constexpr size_t kKeep = 30;

void say(char sign, const QString& cid)
{
    // One write of a short line to a pipe is atomic: a kill never leaves half a line.
    const QByteArray line = sign + cid.toLatin1() + '\n';
    if (::write(STDOUT_FILENO, line.constData(), size_t(line.size())) != line.size())
        ::_exit(3);
}

QCoro::Task<void> run(QString runName)
{
    std::deque<QString> queued;
    for (const Queued& q : co_await Outbox::read())
        queued.push_back(q.cid);
    for (int i = 0;; ++i) {
        Queued message(QStringLiteral("run %1, message %2").arg(runName).arg(i));
        try {
            co_await Outbox::add(message);
        } catch (const OutboxError& e) {
            ::_exit(4);
        }
        say('+', message.cid);
        queued.push_back(message.cid);
        if (queued.size() > kKeep) {
            const QString oldest = queued.front();
            try {
                co_await Outbox::remove(oldest);
            } catch (const OutboxError& e) {
                ::_exit(5);
            }
            say('-', oldest);
            queued.pop_front();
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    setAppSupportDirForTesting(QString::fromLocal8Bit(argv[1]));
    auto task = run(QString::fromLocal8Bit(argv[2]));
    return app.exec();
}
