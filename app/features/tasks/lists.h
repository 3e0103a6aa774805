#pragma once
// The task lists, not list by list: tasks due within the next seven days gathered by day, important and
// overdue ones as upcoming, the rest under their own list. Ticks change the loaded task in place at
// once and are taken back when the server refuses them.
#include "ui/layout.h"
#include "ui/tap_surface.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QToolButton;
class IconView;
class StyledText;

// One task of a list: the server's object. Shared so that a tick in flight keeps hold of the very task
// it changed, whatever reloads meanwhile.
using ListTask = std::shared_ptr<QJsonObject>;

// One list of GET "/api/lists"; `items` keeps the server's numbering, entries that are not objects are
// null.
struct TaskList {
    QJsonObject fields;
    QList<ListTask> items;

    QString id() const;
    static TaskList from(const QJsonObject& list);
};
using TaskListRef = std::shared_ptr<TaskList>;

// A task with what addresses it on the server.
struct ListTaskRecord {
    qint64 index = 0;
    ListTask task;
    TaskListRef list;
};

// The three groups every task falls into exactly once.
struct ListGroups {
    // By due date "yyyy-MM-dd", ascending, each in the order collected.
    QList<std::pair<QString, QList<ListTaskRecord>>> byDay;
    // Not done first, then done.
    QList<ListTaskRecord> upcoming;
    // Lists in their order, with the tasks that stay there.
    QList<std::pair<TaskListRef, QList<ListTaskRecord>>> own;
};

// Whole calendar days from the device's local today to the due date; none when it does not parse.
std::optional<qint64> daysTo(const QJsonValue& due, const QDate& today);
ListGroups listGroups(const QList<TaskListRef>& lists, const QDate& today);

class ListsScreen : public SubPage {
    Q_OBJECT
public:
    struct Args {
        // The wide shell's page: own header, no back bar.
        bool pageLayout = false;
        std::optional<QString> listId = {};
    };
    explicit ListsScreen(Args args, QWidget* parent = nullptr);
    ~ListsScreen() override;

    // The device clock "today" is taken from; tests set it.
    static void setClock(std::function<QDateTime()> now);
    static QDate today();

    const std::optional<QList<TaskListRef>>& lists() const { return m_lists; }
    bool hasFailure() const { return bool(m_failure); }
    bool isSending(const ListTask& task) const;

    QCoro::Task<void> load();
    QCoro::Task<void> toggle(TaskListRef list, qint64 index, bool done);
    QCoro::Task<void> _edit(ListTaskRecord record);
    void _say(const QString& text);
    // The screen's sections for these lists.
    QList<QWidget*> _sections(const QList<TaskListRef>& lists);

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();
    QWidget* rows(const QList<ListTaskRecord>& records, bool dueLabels);
    QWidget* row(const ListTaskRecord& record, bool dueLabels);
    QWidget* days(const QList<std::pair<QString, QList<ListTaskRecord>>>& byDay);
    QWidget* card(const QList<ListTaskRecord>& records);
    QString dayTitle(const QString& date) const;

    Args m_args;
    std::optional<QList<TaskListRef>> m_lists;
    std::exception_ptr m_failure;
    QList<ListTask> m_sending;
    QWidget* m_body;
    QWidget* m_content = nullptr;
};

// One task row: the box and the text, the due label under it, the edit button at the end.
class _Item : public QWidget {
    Q_OBJECT
public:
    struct Args {
        ListTask task;
        std::function<void(bool)> onTick;
        std::function<void()> onEdit;
        bool showDue = true;
    };
    explicit _Item(Args args, QWidget* parent = nullptr);

    // The due label, none without one.
    std::optional<QString> _due() const;
    bool isDone() const;
    TapSurface* tickArea() const { return m_area; }
    QToolButton* editButton() const { return m_edit; }
    StyledText* titleText() const { return m_title; }
    StyledText* dueText() const { return m_dueText; }

private:
    Args m_args;
    TapSurface* m_area;
    IconView* m_mark;
    StyledText* m_title;
    StyledText* m_dueText = nullptr;
    QToolButton* m_edit;
};
