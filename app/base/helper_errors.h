#pragma once
// The standard error of a speech helper, read line by line: what it says is logged, and its last line
// tells why it ended.
#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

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
