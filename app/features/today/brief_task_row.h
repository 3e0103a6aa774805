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
    };

    // The list task editor: context, due day, index, item key, list id and text; true when saved.
    using Editor
        = std::function<QCoro::Task<bool>(QWidget*, std::optional<QString>, qint64, QString, QString, QString)>;
    // The task editor lives with the lists; until it is installed the row offers no edit button.
    static void setEditor(Editor editor);

    explicit BriefTaskRow(Args args, QWidget* parent = nullptr);

    // A parent's new configuration: a new done mark wins unless a tick is in flight.
    void update(Args args);
    bool isDone() const { return m_done; }
    bool isBusy() const { return m_busy; }
    TapSurface* tickArea() const { return m_area; }
    QToolButton* editButton() const { return m_edit; }
    StyledText* labelText() const { return m_label; }

    QCoro::Task<void> tick();

private:
    static QCoro::Task<void> undo(QPointer<BriefTaskRow> row, QPointer<QWidget> host, Args fields);
    QCoro::Task<void> edit();
    void apply();

    Args m_args;
    bool m_done = false;
    bool m_busy = false;
    TapSurface* m_area;
    IconView* m_mark;
    StyledText* m_label;
    QToolButton* m_edit;
};
