#pragma once
// The dialog in which the user picks a time zone by typing part of its id.
#include "ui/overlays.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class QLineEdit;
class QListWidget;
class QPushButton;
class StyledText;

// Over the window as the app's other modals: a dimmed page behind it, dismissed by Escape or a click
// beside it.
class ZonePickerDialog : public ModalOverlay {
    Q_OBJECT
public:
    ZonePickerDialog(std::optional<QString> current, std::optional<QString> title, QWidget* window);

    // The two Russian zones for an empty query, else the first ids (at most 30) containing it in any case.
    static QStringList suggestionsFor(const QString& query, const QStringList& zones);
    static constexpr int kMaxSuggestions = 30;

    // Set once the dialog closed with a choice: a zone id, or the empty text for the device zone.
    const std::optional<QString>& choice() const { return m_choice; }

    QLineEdit* field() const { return m_field; }
    QListWidget* suggestions() const { return m_list; }
    QPushButton* deviceButton() const { return m_device; }
    QPushButton* applyButton() const { return m_apply; }
    // The refusal of an unknown id; hidden until one is applied.
    StyledText* message() const { return m_message; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    QRect panelRect(const QSize& window) const override;

private:
    void refresh();
    void pickHighlighted();
    void applyChoice();
    void finishWith(QString choice);

    QStringList m_zones;
    QLineEdit* m_field;
    QListWidget* m_list;
    QPushButton* m_device;
    QPushButton* m_apply;
    StyledText* m_message;
    std::optional<QString> m_choice;
};

// Shows the picker over `context`: a zone id, the empty text for the device zone, or none when dismissed.
// The title is `calendarDisplayZone` unless one is given.
QCoro::Task<std::optional<QString>> showCalendarZonePicker(
    QWidget* context, std::optional<QString> current = std::nullopt, std::optional<QString> title = std::nullopt);
