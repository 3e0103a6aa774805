#include "host/app_identity.h"

#include <QtCore/QCoreApplication>

void setUpAppIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Dorvo"));
    QCoreApplication::setApplicationName(QStringLiteral("Dorvo"));
    // From the project's version, so each build keeps a session record of its own.
    QCoreApplication::setApplicationVersion(QStringLiteral(DORVO_VERSION));
}
