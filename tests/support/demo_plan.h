#pragma once
// Today's gym in the demo, which the assistant can move and the plan edit can put back: the journal,
// the chat and the plan edit of one demo service share it.
#include <QtCore/QJsonObject>
#include <QtCore/QString>

namespace testsupport {
class DemoService;

struct DemoPlan {
    static constexpr int kGymStart = 19 * 60; // minutes after midnight
    static constexpr int kGymLength = 60;
    int gymBase = kGymStart; // its usual start today, set by the journal
    int gymShift = 0; // minutes later than usual
    int gymRevision = 0; // rises with every move, so the block's item key changes with it

    int gymStart() const { return gymBase + gymShift; }

    // Plans the user edited, by the key each first had (its item key without "-r<n>"): "day", "title",
    // "start", "end" (null: untimed), "section" and "revision" as they are now.
    QJsonObject edits;
    // What each move changed, by the id its reply gave: "key" and "before" (null: not edited before),
    // so an undo puts it back.
    QJsonObject moves;
    int moveCount = 0;
};

DemoPlan& demoPlan(DemoService& demo);

// A chat message that asks to move the gym moves it 90 minutes later; the reply then, else nothing.
QString demoMoveGymFromChat(DemoService& demo, const QString& text);

// A plan edit of the gym block: its start moves there. False when the edit is not about the gym.
bool demoEditGym(DemoService& demo, const QJsonObject& body);

// The key a plan first had: its item key without the revision an edit added.
QString demoPlanOrigin(const QString& itemKey);
// The plan's item key once `edit` (an entry of DemoPlan::edits) is applied.
QString demoPlanKey(const QString& origin, const QJsonObject& edit);
// Keeps a plan edit ("day", "item_key", "title", "start", "end", "to_day") of a plan of `section` ("" for
// none). A move to another day answers the id that undoes it; nothing when the plan stays on its day.
QString demoKeepPlanEdit(DemoService& demo, const QJsonObject& body, const QString& section);
// Puts back what the move `id` changed; false when no such move was made.
bool demoUndoPlanMove(DemoService& demo, const QString& id);

} // namespace testsupport
