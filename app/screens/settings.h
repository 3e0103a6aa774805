#pragma once
// The settings page built from the server's settings registry; tab 9 and the page the toolbar's profile
// button opens above the workspace. It keeps no copy of the values: every change of the settings
// document rebuilds it, and every write goes through `AppPrefs::set`.
#include "base/api_error.h"
#include "ui/column_swap.h"
#include "ui/layout.h"

#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

class LimitsCard;
class VoicePicker;
class QVBoxLayout;

class SettingsScreen : public SubPage {
    Q_OBJECT
public:
    explicit SettingsScreen(QWidget* parent = nullptr);
    ~SettingsScreen() override;

    // Reloads the settings document; reports a first load that brought nothing.
    QCoro::Task<void> loadServer();
    // Reads the device-side state: the dictation engine and whether its model is on the device.
    QCoro::Task<void> loadPhone();
    // Writes one setting; a failure is reported as a toast and the server's value stays shown.
    QCoro::Task<void> save(QString key, QJsonValue value);
    // Loads the messenger groups listed under the digest switch.
    QCoro::Task<void> loadGroups();
    // Changes one group's mode at once and puts it back when the server refuses.
    QCoro::Task<void> setGroup(QString id, QString mode);

    bool isSaving() const { return m_saving; }
    const std::optional<ApiError>& loadError() const { return m_loadError; }
    const std::optional<QList<QJsonObject>>& groups() const { return m_groups; }
    // The column that is rebuilt; tests look for rows in it.
    QWidget* content() const { return m_content; }

    // The row of one registry entry, or null when it has none on this page.
    QWidget* rowFor(const QJsonObject& entry);
    // The row an entry's "widget" selects, whether or not this host offers it (tests build the rows
    // the capability table hides); null for any other entry.
    QWidget* widgetRow(const QJsonObject& entry);
    // The wake-phrase model's download, 0..1, while it runs.
    const std::optional<double>& wakeProgress() const { return m_wakeProgress; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void addSections(QVBoxLayout* column, const QJsonObject& document);
    // The block of one section, or null when it shows nothing.
    QWidget* sectionBlock(const QJsonObject& section, const QList<QJsonObject>& entries, const QJsonObject& document);
    QWidget* fixedTop();
    QWidget* fixedAccount();
    QWidget* toggleRow(const QJsonObject& entry);
    QWidget* choiceRow(const QJsonObject& entry);
    QWidget* textRow(const QJsonObject& entry);
    QWidget* timeRow(const QJsonObject& entry);
    QWidget* dictationRow(const QString& title);
    QWidget* personaRow();
    QWidget* limitsRow();
    QWidget* voiceRow(const QJsonObject& entry);
    QWidget* alarmsRow(const QString& title);
    QWidget* systemRow(const QString& title);
    QWidget* wakeRow(const QString& title, const QString& detail);
    QCoro::Task<void> openAlarms();
    QCoro::Task<void> setWake(bool on);
    QCoro::Task<void> refresh();
    QWidget* mechanicsCard();
    QWidget* groupsBlock();
    void setModelReady(bool ready);

    QCoro::Task<void> pickAppearance();
    QCoro::Task<void> pickDisplayZone();
    QCoro::Task<void> pickDictation();
    QCoro::Task<void> editText(QJsonObject entry);
    QCoro::Task<void> pickTime(QString key, QString value, QString title);
    void pushPage(QWidget* page);
    QWidget* accessibilityPage();

    QVBoxLayout* m_holder;
    QWidget* m_content = nullptr;
    ColumnSwap m_swap;
    std::optional<ApiError> m_loadError;
    // The settings document the page was last built from.
    std::optional<QJsonObject> m_builtState;
    bool m_saving = false;
    bool m_watcher = false;
    bool m_modelReady = false;
    std::optional<QList<QJsonObject>> m_groups;
    bool m_groupsLoading = false;
    std::exception_ptr m_groupsError;
    // Kept across rebuilds while both model settings stay as they were.
    QPointer<LimitsCard> m_limits;
    QString m_limitsKey;
    // Kept across rebuilds while the stored voice stays as it was.
    QPointer<VoicePicker> m_voice;
    QString m_voiceKey;
    std::optional<double> m_wakeProgress;
};
