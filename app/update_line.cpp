#include "update_line.h"

#include "base/async.h"
#include "l10n/l10n.h"
#include "ui/overlays.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"
#include "update.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>

namespace {

// Built outside the view so nothing of the view's frame is captured across the wait.
QCoro::Task<void> readVersion(QPointer<UpdateVersionLine> line, std::function<void(QString)> apply)
{
    QString version;
    try {
        version = co_await Updater::instance().version();
    } catch (...) {
        co_return; // no version from the host: the line keeps its empty one
    }
    if (line)
        apply(version);
}

} // namespace

UpdateVersionLine::UpdateVersionLine(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("updateVersionLine"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(AppSpace::md);
    m_text = new StyledText(QString(), textStyle(13, QFont::Normal, 18));
    m_text->setObjectName(QStringLiteral("version"));
    m_text->setColor(&AppTokens::muted);
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    m_button = new QPushButton;
    m_button->setObjectName(QStringLiteral("checkUpdate"));
    m_button->setProperty("variant", QStringLiteral("text"));
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    connect(m_button, &QPushButton::clicked, this, &UpdateVersionLine::check);
    render();
}

void UpdateVersionLine::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    QPointer<UpdateVersionLine> self(this);
    detach(readVersion(self,
               [self](QString version) {
                   self->m_version = version;
                   self->render();
               }),
        "installed version");
}

void UpdateVersionLine::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        render();
    QWidget::changeEvent(event);
}

void UpdateVersionLine::render()
{
    const auto texts = t();
    m_text->setText(texts->updateInstalled(m_version));
    m_button->setText(m_checking ? texts->updateChecking() : texts->updateCheck());
    // A focused button that is disabled passes its focus on down the chain, and the page scrolls to
    // wherever that lands (the top of the settings); the line holds it while the check runs.
    if (m_checking && m_button->hasFocus())
        setFocus(Qt::OtherFocusReason);
    m_button->setEnabled(!m_checking);
    if (!m_checking && hasFocus())
        m_button->setFocus(Qt::OtherFocusReason);
}

void UpdateVersionLine::check()
{
    if (m_checking)
        return;
    m_checking = true;
    render();
    QPointer<UpdateVersionLine> self(this);
    detach(
        [](QPointer<UpdateVersionLine> line, QCoro::Task<bool> run) -> QCoro::Task<void> {
            const bool found = co_await std::move(run);
            if (!line)
                co_return;
            line->m_checking = false;
            line->render();
            if (!found)
                toast(line, t()->updateUpToDate());
        }(self, Updater::instance().checkNow()),
        "update check");
}
