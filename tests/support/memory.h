#pragma once
// How much memory a test's process took at its peak, to show that a huge reply never sits in it.
#include <QtCore/QByteArray>
#include <QtCore/QFile>

namespace testsupport {

// Under the address sanitizer freed memory is kept aside and every block padded, and everything runs
// several times slower: bounds on memory or on time say nothing there, so such checks are left out.
inline constexpr bool kSanitized =
#ifdef __SANITIZE_ADDRESS__
    true;
#else
    false;
#endif

// A size from /proc/self/status ("VmHWM:", "VmRSS:"), in bytes; 0 when it cannot be read.
inline qint64 processMemory(const QByteArray& key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

// The peak resident memory of this process, in bytes.
inline qint64 peakMemory()
{
    return processMemory("VmHWM:");
}

// Starts the peak over from the memory in use now, and gives that, so what an earlier test (or
// the heap it kept) took does not count: peakMemory() minus the result is this test's own growth.
inline qint64 resetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
    return processMemory("VmRSS:");
}

} // namespace testsupport
