#pragma once

#include <QtCore/QStringList>

class QBoxLayout;
class QWidget;

// Puts a rebuilt column of a settings page in place of the old one. A control of the old column that
// has the keyboard hands it to the control of the same name in the new one; left to itself, the
// hidden column would pass it to whatever control comes next and the page would scroll there.
class ColumnSwap {
public:
    // Hides and releases `current`, adds `next` to `holder` and makes it the current column.
    void swap(QWidget*& current, QWidget* next, QBoxLayout* holder);

private:
    // The named controls down to the one that had the keyboard, kept while its new twin takes none
    // (a switch during a write) and handed on at the next swap.
    QStringList m_pending;
};
