#pragma once
// The scroll controllers the shell hands to the pages of tabs 0, 1 and 4: the page attaches its
// scrolling list, and choosing the tab again brings the list back to the top.
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariant>

#include <chrono>

class QAbstractScrollArea;
class QScrollBar;
class QWidget;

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
// Moves a scroll bar by `delta`, and such a run under way with it, so that content added above what
// the view shows does not push it away.
void shiftScrollBar(QScrollBar* bar, int delta);

// Where each scrolling list of a page stood, kept by the page's key while the page itself is gone, so a
// page made again for the same key comes back at the same place.
class ScrollMemory {
public:
    // Notes the offsets of the page's lists under `key`.
    void save(int key, const QWidget* page);
    // Puts the page's lists back where they stood under `key`. A list whose content is still too short
    // (the page is still loading) goes there once it has grown, unless the user scrolls first.
    void restore(int key, QWidget* page) const;
    bool has(int key) const { return m_offsets.contains(key); }

private:
    QHash<int, QHash<QString, int>> m_offsets;
};

// What the pages of one shell keep while they are gone: their lists' offsets and the open state of
// their folds, each under a key of its own. It lives as long as the widget that owns it, so a sign-out
// forgets it all.
class PageStore : public QObject {
    Q_OBJECT
public:
    // Pages below `owner` find this store through `of`.
    explicit PageStore(QWidget* owner);

    // The store of the nearest ancestor that owns one; null outside a shell.
    static PageStore* of(const QWidget* inside);

    QVariant value(const QString& key) const { return m_values.value(key); }
    void setValue(const QString& key, const QVariant& value) { m_values.insert(key, value); }
    ScrollMemory& scrolls() { return m_scrolls; }

private:
    QHash<QString, QVariant> m_values;
    ScrollMemory m_scrolls;
};

// A fold's open state under `key` in the store of `inside`; `fallback` outside a shell.
bool storedOpen(const QWidget* inside, const QString& key, bool fallback = false);
void storeOpen(const QWidget* inside, const QString& key, bool open);
