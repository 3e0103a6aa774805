#pragma once
// The lower half of the progress page: side quests, comebacks, weeks in rhythm and the chronicle of
// milestones, each a titled card of `MilestoneLine` rows.
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

// The marks of a milestone ("★ rare milestone · first milestone in «Money»"); none when nothing applies.
std::optional<QString> milestoneMarks(const QJsonObject& milestone);

// The four sections of a document that has something for them, in order; a chronicle milestone with a
// key calls `onReject` on a long press.
QList<QWidget*> chronicleSections(
    const QJsonObject& document, const std::function<void(const QJsonObject& milestone)>& onReject);

inline constexpr int kShownReturns = 6;
inline constexpr int kShownRhythms = 4;
inline constexpr int kShownMilestones = 14;
