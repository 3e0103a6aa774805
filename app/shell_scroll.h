#pragma once
// The scroll controllers the shell hands to the pages of tabs 0, 1 and 4: the page attaches its
// scrolling list, and choosing the tab again brings the list back to the top.
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <chrono>

class QAbstractScrollArea;
class QScrollBar;

class ScrollController : public QObject {
    Q_OBJECT
public:
    explicit ScrollController(QObject* parent = nullptr);

    // The page's scrolling list; a later call replaces it, and a deleted one detaches itself.
    void attach(QAbstractScrollArea* area);
    QAbstractScrollArea* area() const;
    bool hasClients() const;

    int offset() const;
    // Eases the list to `offset` (ease-out; at once when the desktop asks for reduced motion).
    void animateTo(int offset, std::chrono::milliseconds duration = std::chrono::milliseconds(300));

private:
    QPointer<QAbstractScrollArea> m_area;
};

// Eases a scroll bar to `value`, replacing a run of the same kind still under way.
void animateScrollBar(QScrollBar* bar, int value, std::chrono::milliseconds duration);
