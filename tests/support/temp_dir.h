#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>
#include <functional>

namespace testsupport {

// A fresh folder for one test, removed afterwards; HOME and the XDG folders can point into it
// so that nothing a test writes reaches the real user's files.
class TempHome {
public:
    TempHome();
    ~TempHome();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome, m_oldData, m_oldConfig, m_oldCache;
};

// Spins the event loop until pred() is true or the time runs out, then runs what is still queued;
// true when it became true.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

} // namespace testsupport
