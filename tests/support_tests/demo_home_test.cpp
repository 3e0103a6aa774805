// The demo's day: a signed-in client reads a brief of today, and a ticked task leaves it.
#include "api.h"
#include "base/app_paths.h"
#include "calendar_projection.h"
#include "format.h"
#include "sovel_session.h"

#include "support/demo_signed_in.h"

#include <QtCore/QJsonDocument>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Reads the day through the Api, ticks a task by the reference and key the brief gave, and reads
// the day again to see it gone. The brief is a list of sections looked up by id, and a section
// that is missing reads as an empty list.
class DemoHomeTest : public DemoSignedInTest {
protected:
    static QList<QJsonObject> sectionItems(const QJsonObject& home, const QString& id)
    {
        // The timeline keeps its entries under "rows", the other sections under "items".
        for (const QJsonObject& section : mapsOf(home.value("brief").toObject().value("sections")))
            if (section.value("id") == id)
                return mapsOf(section.value(id == "timeline" ? "rows" : "items"));
        return {};
    }
};

TEST_F(DemoHomeTest, TodayHasABriefAndTicksStick)
{
    const QJsonObject day = await(Api::instance().home());
    EXPECT_EQ(day.value("brief").toObject().value("date"), QDate::currentDate().toString(Qt::ISODate));
    EXPECT_FALSE(sectionItems(day, "take").isEmpty());

    QJsonObject task;
    // The section can mix kinds, so the first real task is picked.
    for (const QJsonObject& item : sectionItems(day, "tasks"))
        if (item.value("kind") == "task") {
            task = item;
            break;
        }
    ASSERT_FALSE(task.isEmpty());
    // The reference is "list/index": "inbox/2" gives the list "inbox" and the index 2.
    const QStringList ref = task.value("ref").toString().split('/');
    ASSERT_EQ(ref.size(), 2);
    await(Api::instance().toggle(ref[0], ref[1].toLongLong(), true, task.value("item_key").toString()));
    for (const QJsonObject& item : sectionItems(await(Api::instance().home()), "tasks"))
        EXPECT_NE(item.value("text"), task.value("text"));

    // A stale key is refused as the service refuses it.
    try {
        // The refusal arrives as an exception, so the line after this one runs only when the key
        // was accepted.
        await(Api::instance().toggle(ref[0], ref[1].toLongLong(), false, QStringLiteral("stale")));
        ADD_FAILURE() << "a stale key was accepted";
    } catch (const ApiError& error) {
        EXPECT_EQ(error.code, 409);
    }
}

} // namespace
