#pragma once
// The study card of the Today overview: at most two deadlines and the next class that the day's brief
// does not already mention. Stateless: the home screen makes it anew with each home reply.
#include "ui/surfaces.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>

class StudyPreview : public GlassCard {
    Q_OBJECT
public:
    // `onOpen` opens the study page; without it the card pushes one on the nearest page navigator.
    StudyPreview(QJsonObject study, QJsonObject brief, std::function<void()> onOpen = {}, QWidget* parent = nullptr);

    // The ids the brief of today already names: every row's "event_id" and "event_ids".
    static QSet<QString> coveredIds(const QJsonObject& brief, const QDateTime& now);
    // A class's day and time: "today 10:00", "Tue, 5 Mar 10:00"; the "start" text when the date is no date.
    static QString short_(const QJsonObject& cls, const QDateTime& now);
};
