#pragma once
// The notice that the system switched the host's content watcher off, with a way to its settings and a
// way to stop the reminder. Shown only when the host asks for it on the first check; a later check on
// resume hides it once the watcher runs again.
#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

class NoticeCard;
class QVBoxLayout;

class WatcherNudge : public QWidget {
    Q_OBJECT
public:
    explicit WatcherNudge(QWidget* parent = nullptr);

    bool shown() const { return m_shown; }
    // Null while hidden.
    NoticeCard* card() const { return m_card; }

    // Asks the host; host failures leave the card as it is.
    QCoro::Task<void> check(bool first = false);
    // The "don't remind me" button: the card goes at once, whatever the host says.
    void dismiss();

private:
    void setShown(bool shown);

    QVBoxLayout* m_column;
    NoticeCard* m_card = nullptr;
    bool m_shown = false;
};
