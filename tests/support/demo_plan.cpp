#include "support/demo_plan.h"

#include "support/demo_service.h"

#include <QtCore/QTime>

namespace testsupport {

namespace {

class DemoPlanHolder : public QObject {
public:
    using QObject::QObject;
    DemoPlan plan;
};

QString clockText(int minutes)
{
    return QTime(0, 0).addSecs(qint64(minutes) * 60).toString(QStringLiteral("HH:mm"));
}

} // namespace

DemoPlan& demoPlan(DemoService& demo)
{
    // Only this file makes a child of that name.
    auto* holder = static_cast<DemoPlanHolder*>(
        demo.findChild<QObject*>(QStringLiteral("demoPlan"), Qt::FindDirectChildrenOnly));
    if (!holder) {
        holder = new DemoPlanHolder(&demo);
        holder->setObjectName(QStringLiteral("demoPlan"));
    }
    return holder->plan;
}

QString demoMoveGymFromChat(DemoService& demo, const QString& text)
{
    const QString lower = text.toLower();
    if (!lower.contains(QLatin1String("gym"))
        || !(lower.contains(QLatin1String("move")) || lower.contains(QLatin1String("later"))))
        return {};
    DemoPlan& plan = demoPlan(demo);
    // Never past the evening: the block keeps to today.
    if (plan.gymStart() + 90 + DemoPlan::kGymLength > 23 * 60)
        return QStringLiteral("The gym is already as late as it can go today.");
    const QString from = clockText(plan.gymStart());
    plan.gymShift += 90;
    ++plan.gymRevision;
    return QStringLiteral("Done: the gym moves from %1 to %2. Dinner can wait a little.")
        .arg(from, clockText(plan.gymStart()));
}

bool demoEditGym(DemoService& demo, const QJsonObject& body)
{
    if (body.value(QLatin1String("title")).toString() != QLatin1String("Gym")
        || !body.value(QLatin1String("start")).isString())
        return false;
    const QTime start = QTime::fromString(body.value(QLatin1String("start")).toString(), QStringLiteral("HH:mm"));
    if (!start.isValid())
        return false;
    DemoPlan& plan = demoPlan(demo);
    plan.gymShift = start.hour() * 60 + start.minute() - plan.gymBase;
    ++plan.gymRevision;
    return true;
}

} // namespace testsupport
