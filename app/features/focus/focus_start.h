#pragma once
// The focus start sheet: what the session is about (typed, or tasks the server offers), how long it
// runs, and which life spheres the time goes to; Start hands it all to the focus controller.
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class AppSheet;
class QLineEdit;
class QPushButton;
class StyledText;

// Opens the sheet over the context's window; a refused start says so in a toast.
QCoro::Task<void> showFocusStart(QWidget* context);

class _FocusStartSheet : public QWidget {
    Q_OBJECT
public:
    explicit _FocusStartSheet(AppSheet* sheet, QWidget* parent = nullptr);

    // The sphere keys in the order of their chips; the duration presets.
    static const QStringList kSpheres;
    static const QList<int> kPresets;

    QString taskTitle() const;
    int minutes() const;
    bool validMinutes() const;
    QStringList _spheresForSession() const;

private:
    void refresh();
    QWidget* offeredBlock(qsizetype block);
    void toggleTask(int index);
    void toggleSphere(const QString& key);
    QCoro::Task<void> _start();

    AppSheet* m_sheet;
    QList<QJsonObject> m_offered;
    QList<int> m_chosenTasks; // indexes into the offered tasks, in the order chosen
    std::optional<QStringList> m_chosenSpheres;
    std::optional<int> m_preset = 40;
    bool m_busy = false;
    bool m_shownBusy = false;

    QLineEdit* m_task;
    QLineEdit* m_custom;
    QWidget* m_customBox;
    StyledText* m_customHint;
    StyledText* m_primary;
    QPushButton* m_startButton;
    QList<QPushButton*> m_taskChips; // the chips built so far, by offered index
    QList<QPushButton*> m_presetChips; // the presets, then Custom
    QList<QPushButton*> m_sphereChips;
};
