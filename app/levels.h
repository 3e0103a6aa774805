#pragma once
// Words for levels: the short sphere labels, the rank of an overall level and the month names of the
// level path. Kept low so the celebration dialog can name a sphere the way the progress page does.
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace levels {

// The nine spheres in their fixed drawing order.
const QStringList& sphereOrder();

// The short label of a sphere ("growth" reads "Projects"); the empty text for an unknown id.
QString sphereShort(const QString& id);

// The rank title of an overall level.
QString rank(qint64 level);

// "yyyy-MM" as the stand-alone month name and year, first letter upper-cased; empty when unparsable.
QString monthTitle(const QString& month);
// "yyyy-MM" as the abbreviated stand-alone month name; empty when unparsable.
QString monthShort(const QString& month);

} // namespace levels
