#pragma once
// A helper process of the speech engines: its wiring, its standard error read line by line (what it
// says is logged, and its last line tells why it ended), and its way out.
#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class QObject;
class QProcess;

// Standard output and error go to their handlers; the end (a crash, an exit status or a failed start)
// to `onEnded` with its reason, after the last of the standard error was read.
void wireHelper(QProcess* process, QObject* receiver, std::function<void()> onOutput,
    std::function<void()> onErrorOutput, std::function<void(const QString& reason)> onEnded);
// A helper on its way out: its input closes, it may finish what it has, then it goes; one that
// lingers is killed. The process deletes itself.
void letHelperGo(QProcess* process);

class HelperErrorLines {
public:
    // Takes what arrived and hands back the lines it completed, in order, blank ones left out.
    QStringList take(const QByteArray& bytes)
    {
        m_pending += bytes;
        QStringList lines;
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QByteArray line = m_pending.left(end).trimmed();
            m_pending.remove(0, end + 1);
            if (!line.isEmpty())
                lines << (m_last = QString::fromUtf8(line));
        }
        return lines;
    }

    // The last thing said: an unfinished line first, else the last whole one; empty when nothing was.
    QString last() const
    {
        const QByteArray rest = m_pending.trimmed();
        return rest.isEmpty() ? m_last : QString::fromUtf8(rest);
    }

private:
    QByteArray m_pending;
    QString m_last;
};
