#pragma once
// Push messages. This build registers with no push service: the state stays empty, and only the
// page links of the host's usage settings act.
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class Push : public QObject {
    Q_OBJECT
public:
    static Push& instance();

    // The last push message received while the app was in front; none at start.
    const std::optional<QVariantMap>& foreground() const { return m_foreground; }
    void setForeground(std::optional<QVariantMap> message);

    // Opens pages that a push message names; the shell sets it and clears it (empty) when it goes.
    void setPageOpener(std::function<void(const QString&)> opener) { m_pageOpener = std::move(opener); }

    // On sign-out: forgets the registration and the last message.
    void resetSession();
    // On sign-in and on return to the foreground: reads the session and registers nothing here.
    QCoro::Task<void> registerCurrentSession();
    // "accessibility", "media" and "usage" open the host's settings pages; any other text goes to
    // the page opener; anything else does nothing.
    void openPage(const QVariant& page);

    void resetForTesting();

Q_SIGNALS:
    void foregroundChanged();

private:
    Push() = default;

    std::optional<QVariantMap> m_foreground;
    QString m_registration;
    std::function<void(const QString&)> m_pageOpener;
};
