#pragma once
// A column of widgets without margins, the building block of cards and sections.
#include <QtCore/QList>
#include <QtCore/QString>

class QWidget;

QWidget* columnOf(const QList<QWidget*>& children, int spacing, const QString& name = {});
