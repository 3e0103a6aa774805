#pragma once
// One list task shown outside the lists screen: ticked off at once with an undo notice, and edited
// through the list task editor when one is installed.
#include "ui/tap_surface.h"

#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class IconView;
class _AlignedTaskRow;
class QToolButton;
class StyledText;

class BriefTaskRow : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QString label;
        QString text;
        QString listId;
        QString itemKey;
        std::optional<QString> due;
        qint64 index = 0;
        std::function<void()> onChanged;
        bool done = false;
        std::function<void(bool)> onDone = {};
        // The large row of the day's main task.
        bool featured = false;
        // Extra choices: in a dialog from the featured row once it is done, and in the editor.
        std::function<QWidget*()> options = {};
        // Told the server's reply after the editor saved the task.
        std::function<void(const QJsonObject&)> onSaved = {};
    };

    // The list task editor: context, due day, index, item key, list id, text, then the callback told the
    // server's reply after a save and the builder of extra choices; true when saved.
    using Editor = std::function<QCoro::Task<bool>(QWidget*, std::optional<QString>, qint64, QString, QString, QString,
        std::function<void(const QJsonObject&)>, std::function<QWidget*()>)>;
    // The task editor lives with the lists; until it is installed the row offers no edit button.
    static void setEditor(Editor editor);

    explicit BriefTaskRow(Args args, QWidget* parent = nullptr);

    // A parent's new configuration: a new done mark wins unless a tick is in flight.
    void update(Args args);
    bool isDone() const { return m_done; }
    bool isBusy() const { return m_busy; }
    const Args& args() const { return m_args; }
    // The plain row's parts (null in the featured row).
    TapSurface* tickArea() const { return m_area; }
    QToolButton* editButton() const { return m_edit; }
    StyledText* labelText() const { return m_label; }
    // The featured row's one part (null in the plain row).
    _AlignedTaskRow* aligned() const { return m_aligned; }

    QCoro::Task<void> tick();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static QCoro::Task<void> undo(QPointer<BriefTaskRow> row, QPointer<QWidget> host, Args fields);
    QCoro::Task<void> edit();
    void openOptions();
    void apply();
    void applyFeatured();

    Args m_args;
    bool m_done = false;
    bool m_busy = false;
    TapSurface* m_area = nullptr;
    IconView* m_mark = nullptr;
    StyledText* m_label = nullptr;
    QToolButton* m_edit = nullptr;
    _AlignedTaskRow* m_aligned = nullptr;
};
