#pragma once
#include <QtCore/QJsonObject>

class QWidget;

// The native view of a block the server describes on the home screen: the health block for a block
// of type "health" whose data is an object; none otherwise (the home screen then draws it itself).
QWidget* nativeBlock(const QJsonObject& block, const QJsonObject& data, QWidget* parent = nullptr);
