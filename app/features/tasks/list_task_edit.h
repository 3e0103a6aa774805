#pragma once
// The one editor of plans and list tasks, and the flows that open it: editing a plan block, adding a
// calendar event, editing and adding a list task. Calendar writes go through the overlap review.
#include "ui/overlays.h"

#include <QtCore/QDate>
#include <QtCore/QJsonObject>
#include <QtCore/QTime>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class StyledText;

struct TaskEditResult {
    std::optional<QString> due;
    std::optional<QString> end;
    std::optional<QString> list;
    std::optional<QString> start;
    QString text;
};

Q_DECLARE_METATYPE(TaskEditResult)

// Thrown by the overlap review when the user keeps editing instead of saving.
struct _CalendarReviewCancelled { };

std::optional<QTime> _timeOfDay(const QJsonValue& clock);
std::optional<QString> _timeValue(const std::optional<QTime>& time);
QString _withZone(const QString& text, const std::optional<QString>& zone);

class _TaskEditor : public ModalOverlay {
    Q_OBJECT
public:
    struct Args {
        QString title;
        QString text;
        std::optional<QDate> date;
        std::function<QCoro::Task<void>(TaskEditResult)> save;
        // List id to title, in order; empty offers no choice.
        QList<std::pair<QString, QString>> lists;
        // Present in plan mode.
        std::optional<QJsonObject> planEdit;
        bool canChangeDate = false;
        std::optional<QString> endZone;
        std::function<QWidget*()> options;
    };

    static constexpr int kMaxText = 300;

    _TaskEditor(QWidget* window, Args args);

    // Opens over the context's window; the result of a successful save, none when cancelled.
    static QCoro::Task<std::optional<TaskEditResult>> open(QWidget* context, Args args);

    bool planMode() const { return m_args.planEdit.has_value(); }
    bool saving() const { return m_saving; }
    QString errorText() const;
    const std::optional<QTime>& start() const { return m_start; }
    const std::optional<QTime>& end() const { return m_end; }
    const std::optional<QDate>& due() const { return m_due; }
    std::optional<QString> startZone() const;
    std::optional<QString> endZone() const;
    TaskEditResult result() const;

    QPlainTextEdit* textField() const { return m_text; }
    QComboBox* listMenu() const { return m_list; }
    QPushButton* dateButton() const { return m_date; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    QWidget* timePanel() const { return m_time; }
    // The time panel's current summary text, empty without a start.
    QString timeText() const;

    // The time picker's help text for the start or the end.
    QString pickHelp(bool end) const;
    QCoro::Task<void> _pickTime(bool end);
    QCoro::Task<void> pickDate();
    QCoro::Task<void> _save();

protected:
    QRect panelRect(const QSize& window) const override;

private:
    void _planTime();
    void refresh();
    // Fits the dialog to its fields again.
    void regrow();
    void setSaving(bool saving);
    QString clock(const QTime& time) const;

    Args m_args;
    std::optional<QDate> m_due;
    std::optional<QTime> m_start;
    std::optional<QTime> m_end;
    std::optional<QString> m_listChoice;
    bool m_saving = false;
    bool m_expanded = false;
    QWidget* m_body;
    QPlainTextEdit* m_text;
    QComboBox* m_list = nullptr;
    QPushButton* m_date = nullptr;
    QToolButton* m_clearDate = nullptr;
    QWidget* m_time = nullptr;
    QVBoxLayout* m_timeLayout = nullptr;
    StyledText* m_error;
    QWidget* m_options = nullptr;
    QPushButton* m_cancel;
    QPushButton* m_save;
    QWidget* m_spinner;
};

// A date picker over the window, from `first` (1 January of year 1) to `last` (31 December 9999).
QCoro::Task<std::optional<QDate>> pickDateDialog(
    QWidget* context, QDate initial, QDate first = QDate(1, 1, 1), QDate last = QDate(9999, 12, 31));
// A time picker over the window with a help text.
QCoro::Task<std::optional<QTime>> pickTimeDialog(QWidget* context, QTime initial, QString help);

// The small edit button of an editable plan block; null when the block is not editable.
QWidget* planEditButton(QWidget* context, const QJsonObject& item, bool canChangeDate = false);
QCoro::Task<bool> editPlanTask(QWidget* context, QJsonObject item, bool canChangeDate = false);
QCoro::Task<void> addCalendarEvent(QWidget* context, QDate day, std::optional<QString> section);
QCoro::Task<bool> editListTask(QWidget* context, std::optional<QString> due, qint64 index, QString itemKey,
    QString listId, QString text, std::function<void(const QJsonObject&)> onSaved = {},
    std::function<QWidget*()> options = {});
QCoro::Task<void> addListTask(
    QWidget* context, QList<std::pair<QString, QString>> lists, std::optional<QString> listId = std::nullopt);
// Sends, and while the server asks about overlapping events, asks the user; the final reply.
QCoro::Task<QJsonObject> _withCalendarReview(
    QWidget* context, std::function<QCoro::Task<QJsonObject>(std::optional<QString>)> send);

// Lower-case hex of that many bytes from the system's secure source.
QString requestId(int bytes);

// The overlap review over the window: true for "Save anyway".
class CalendarReviewDialog : public ModalOverlay {
    Q_OBJECT
public:
    CalendarReviewDialog(QWidget* window, const QJsonObject& reply);
    QPushButton* saveAnywayButton() const { return m_yes; }
    QPushButton* cancelButton() const { return m_no; }

protected:
    QRect panelRect(const QSize& window) const override;

private:
    QPushButton* m_yes;
    QPushButton* m_no;
};
