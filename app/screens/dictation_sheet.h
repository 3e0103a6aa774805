#pragma once
// The sheet where the user picks the dictation engine: the system's recogniser or the on-device
// model of the persona's language. Picking the model when it is not on the device downloads it here,
// with its progress; the sheet only answers the choice, the caller stores it. A host without a system
// recogniser is offered the on-device model alone.
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class AppSheet;
class Bar;
class IconView;
class OptionTile;
class QPushButton;
class StyledText;

struct _DictationSheet {
    bool ready = false; // the on-device model is on the device, as the caller last learned
    bool useGiga = false; // the current engine is the on-device one
    bool firstUse = false;
};

class _DictationSheetState : public QWidget {
    Q_OBJECT
public:
    _DictationSheetState(_DictationSheet config, AppSheet* sheet);

    bool useGiga() const { return m_useGiga; }
    bool ready() const { return m_ready; }
    const std::optional<double>& progress() const { return m_progress; }
    const std::optional<QString>& error() const { return m_error; }
    OptionTile* systemOption() const { return m_system; }
    OptionTile* deviceOption() const { return m_device; }
    QPushButton* confirmButton() const { return m_confirm; }

    // A tap on an option; nothing while a download runs.
    void select(bool giga);
    // The button: answers the choice, or downloads the model first and stays open.
    QCoro::Task<void> _confirm();

private:
    void apply();
    // Runs the model's download, or follows the one under way, showing its progress here.
    QCoro::Task<void> download();

    _DictationSheet m_config;
    QPointer<AppSheet> m_sheet;
    bool m_systemOffered; // the host has a system recogniser
    bool m_useGiga;
    bool m_ready;
    std::optional<double> m_progress;
    std::optional<QString> m_error;

    OptionTile* m_system;
    OptionTile* m_device;
    IconView* m_systemMark;
    IconView* m_deviceMark;
    StyledText* m_downloading;
    Bar* m_bar;
    StyledText* m_errorText;
    QPushButton* m_confirm;
};

// "giga", "google", or none when dismissed. `current` is the stored engine (none before the first choice).
QCoro::Task<std::optional<QString>> showDictationSheet(
    QWidget* context, std::optional<QString> current, bool ready, bool firstUse = false);
