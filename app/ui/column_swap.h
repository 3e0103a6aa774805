#pragma once

#include <QtCore/QStringList>

class QBoxLayout;
class QWidget;

// Rebuilding a page's column without losing the reader's place. A control of the old column that has the
// keyboard hands it to the control of the same name in the new one; left to itself, the hidden column would
// pass it to whatever control comes next and the page would scroll there.
class ColumnSwap {
public:
    // Hides and releases `current`, adds `next` to `holder` and makes it the current column.
    void swap(QWidget*& current, QWidget* next, QBoxLayout* holder);

    // For a column emptied and filled again in place: before emptying it, then once it is filled.
    void takeFocus(QWidget* column);
    void giveFocus(QWidget* column);

private:
    // The named controls down to the one that had the keyboard, between `takeFocus` and `giveFocus`.
    QStringList m_path;
    // Kept while the control's new twin takes no input (a switch during a write), for the next rebuild.
    QStringList m_pending;
};
