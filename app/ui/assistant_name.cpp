#include "ui/assistant_name.h"

// Until the persona document is in place the name is its default, the same in every case.
QString assistantNameIn(const QString& grammaticalCase)
{
    Q_UNUSED(grammaticalCase);
    return QStringLiteral("Dorvo");
}
