#pragma once
// The workspace's sections: the page of tab 14 (installed, hidden and built-in sections, the template
// catalog) and the page of one installed section with its note, tasks and calendar.
#include "ui/layout.h"

#include <QtCore/QJsonObject>
#include <QtCore/QStringList>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;

class SectionsScreen : public SubPage {
    Q_OBJECT
public:
    // `onOpen` selects a shell tab (the built-in sections).
    explicit SectionsScreen(std::function<void(int)> onOpen, QWidget* parent = nullptr);

    const std::optional<QJsonObject>& reply() const { return m_reply; }
    bool isBusy() const { return m_busy; }
    // The reply's template ids that no installed section (hidden ones included) carries, in order.
    QStringList offeredTemplates() const;

    QCoro::Task<void> _load();
    // Runs one server change; nothing while another runs.
    QCoro::Task<void> _change(std::function<QCoro::Task<void>()> call);
    QCoro::Task<void> _openCatalog(QStringList offered);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void render();
    QWidget* installedRow(const QJsonObject& section);
    void setHidden(const QJsonObject& section, bool hidden);

    std::function<void(int)> m_onOpen;
    std::optional<QJsonObject> m_reply;
    std::exception_ptr m_error;
    bool m_busy = false;
    bool m_started = false;
    QPushButton* m_templates;
    QWidget* m_body = nullptr;
};

// The shown name of a template id the app knows (also the new section's title); none for any other.
std::optional<QString> sectionTemplateName(const QString& templateId);

// A section's page: its title over the rows of its note, tasks and calendar. Not yet pushed.
QWidget* createSectionPage(const QJsonObject& section);

// Pushes the section's page on the navigator above `context`; completes when that page is closed.
QCoro::Task<void> openWorkspaceSection(QWidget* context, QJsonObject section);

// Factories the shell uses for tab 14.
QWidget* createSectionsPage(std::function<void(int)> onOpen, QWidget* parent = nullptr);
