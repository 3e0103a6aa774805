/*
 * Holds the demo's changeable plan state, one DemoPlan for each service, and the operations on it.
 * demoPlan() makes it on first use, filled from the kept state, and every operation that reads or
 * changes the plan goes through it. The gym has a path of its own, a shift in minutes from its
 * usual start, while other plans are kept as edits under the key they first had. Each change
 * raises a revision, and demoPlanKey() turns an edit's revision into a new item key, which
 * demoPlanOrigin() strips again.
 */
#include "support/demo_plan.h"

#include "support/demo_service.h"

#include <QtCore/QDate>
#include <QtCore/QRegularExpression>
#include <QtCore/QTime>

namespace testsupport {

namespace {

// Ties the plan's lifetime to the service: as its child the holder is deleted with it, so
// references from demoPlan() must not outlive the service.
class DemoPlanHolder : public QObject {
public:
    using QObject::QObject;
    DemoPlan plan;
};

// Minutes after midnight as a clock time: 1230 gives "20:30". QTime wraps at midnight, so 1500
// would read "01:00".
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
        DemoPlan& plan = holder->plan;
        const QJsonObject kept = demo.kept(QStringLiteral("plan")).toObject();
        plan.edits = kept.value(QLatin1String("edits")).toObject();
        plan.moves = kept.value(QLatin1String("moves")).toObject();
        plan.moveCount = kept.value(QLatin1String("move_count")).toInt();
        // The gym's move was for its day.
        if (kept.value(QLatin1String("day")).toString() == QDate::currentDate().toString(Qt::ISODate)) {
            plan.gymShift = kept.value(QLatin1String("gym_shift")).toInt();
            plan.gymRevision = kept.value(QLatin1String("gym_revision")).toInt();
        }
        // Registered only when the holder is made, so repeated calls of demoPlan() do not add it
        // again. The day is written along because the gym's shift is taken back only on that same
        // day.
        demo.keepAlong(QStringLiteral("plan"), [holder] {
            const DemoPlan& p = holder->plan;
            return QJsonObject { { QLatin1String("day"), QDate::currentDate().toString(Qt::ISODate) },
                { QLatin1String("gym_shift"), p.gymShift }, { QLatin1String("gym_revision"), p.gymRevision },
                { QLatin1String("edits"), p.edits }, { QLatin1String("moves"), p.moves },
                { QLatin1String("move_count"), p.moveCount } };
        });
    }
    return holder->plan;
}

QString demoMoveGymFromChat(DemoService& demo, const QString& text)
{
    // Plain substring matching, whatever the case: "gym" together with "move" or "later". Other
    // messages return before the plan is touched.
    const QString lower = text.toLower();
    if (!lower.contains(QLatin1String("gym"))
        || !(lower.contains(QLatin1String("move")) || lower.contains(QLatin1String("later"))))
        return {};
    DemoPlan& plan = demoPlan(demo);
    // Never past the evening: the block keeps to today.
    if (plan.gymStart() + 90 + DemoPlan::kGymLength > 23 * 60)
        return QStringLiteral("The gym is already as late as it can go today.");
    // The old time must be read before the shift changes, or the reply would name the new time
    // twice. From the usual 19:00 the gym goes to 20:30, then to 22:00, where its end is exactly
    // 23:00; a third request is refused.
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
    // The shift counts from the usual start, not from the present one, so earlier moves do not add
    // up. With a base of 19:00, a start of 18:00 gives -60.
    plan.gymShift = start.hour() * 60 + start.minute() - plan.gymBase;
    ++plan.gymRevision;
    return true;
}

QString demoPlanOrigin(const QString& itemKey)
{
    // Takes off only the revision at the end: "run-r3" gives "run", and a key without one comes
    // back unchanged.
    static const QRegularExpression kRevision(QStringLiteral("-r\\d+$"));
    return QString(itemKey).remove(kRevision);
}

QString demoPlanKey(const QString& origin, const QJsonObject& edit)
{
    // An edit without a revision counts as 0 and leaves the key as it first was.
    const int revision = edit.value(QLatin1String("revision")).toInt();
    return revision > 0 ? origin + QStringLiteral("-r") + QString::number(revision) : origin;
}

QString demoKeepPlanEdit(DemoService& demo, const QJsonObject& body, const QString& section)
{
    DemoPlan& plan = demoPlan(demo);
    const QString origin = demoPlanOrigin(body.value(QLatin1String("item_key")).toString());
    const QString day = body.value(QLatin1String("day")).toString();
    const QString target
        = body.value(QLatin1String("to_day")).isString() ? body.value(QLatin1String("to_day")).toString() : day;
    // Taken before anything changes, since an undo needs the state from before this edit; it is
    // undefined for a plan not edited yet.
    const QJsonValue before = plan.edits.value(origin);
    QJsonObject edit = before.toObject();
    // The section is set by the first edit only; later edits carry it over from the kept entry.
    if (edit.isEmpty())
        edit.insert(QLatin1String("section"), section);
    // The editor sends the whole plan: its title, and a null time for an untimed one.
    if (body.value(QLatin1String("title")).isString())
        edit.insert(QLatin1String("title"), body.value(QLatin1String("title")));
    edit.insert(QLatin1String("start"),
        body.value(QLatin1String("start")).isString() ? body.value(QLatin1String("start")) : QJsonValue());
    edit.insert(QLatin1String("end"),
        body.value(QLatin1String("end")).isString() ? body.value(QLatin1String("end")) : QJsonValue());
    edit.insert(QLatin1String("day"), target);
    edit.insert(QLatin1String("revision"), edit.value(QLatin1String("revision")).toInt() + 1);
    plan.edits.insert(origin, edit);
    if (target == day)
        return {};
    // The counter only rises and is kept with the plan, so an id is not given out again after its
    // move was undone.
    const QString id = QStringLiteral("edit-%1").arg(++plan.moveCount);
    plan.moves.insert(id,
        QJsonObject {
            { QLatin1String("key"), origin }, { QLatin1String("before"), before.isObject() ? before : QJsonValue() } });
    return id;
}

bool demoUndoPlanMove(DemoService& demo, const QString& id)
{
    DemoPlan& plan = demoPlan(demo);
    const QJsonObject move = plan.moves.value(id).toObject();
    if (move.isEmpty())
        return false;
    const QString origin = move.value(QLatin1String("key")).toString();
    const QJsonObject before = move.value(QLatin1String("before")).toObject();
    if (before.isEmpty()) {
        plan.edits.remove(origin); // the plan as it first was
    } else {
        QJsonObject edit = before;
        // The revision goes on from the present one instead of returning to the old: if the move
        // raised 2 to 3, the undo makes it 4, so the item key is new once more.
        const int revision = plan.edits.value(origin).toObject().value(QLatin1String("revision")).toInt();
        edit.insert(QLatin1String("revision"), revision + 1);
        plan.edits.insert(origin, edit);
    }
    // Without its entry, a second undo of the same id answers false.
    plan.moves.remove(id);
    return true;
}

} // namespace testsupport
