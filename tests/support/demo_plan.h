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
};

DemoPlan& demoPlan(DemoService& demo);

// A chat message that asks to move the gym moves it 90 minutes later; the reply then, else nothing.
QString demoMoveGymFromChat(DemoService& demo, const QString& text);

// A plan edit of the gym block: its start moves there. False when the edit is not about the gym.
bool demoEditGym(DemoService& demo, const QJsonObject& body);

} // namespace testsupport
