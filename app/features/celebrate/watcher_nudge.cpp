/*
 * Shows a notice card when the host's status asks for it and stays hidden otherwise. The
 * constructor asks once; later checks come when the app resumes with the card up, and can only
 * keep it or take it away. All changes go through setShown, which builds and removes the card.
 */
#include "features/celebrate/watcher_nudge.h"

#include "base/async.h"
#include "base/lifecycle.h"
#include "l10n/l10n.h"
#include "ui/layout.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"
#include "usage.h"

#include <QtCore/QPointer>
#include <QtWidgets/QVBoxLayout>

namespace {

constexpr MaterialIcon kPauseCircle { 0xe1a3 };

QCoro::Task<void> quietly(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        // The host's answer changes nothing on this card.
    }
}

} // namespace

WatcherNudge::WatcherNudge(QWidget* parent)
    : QWidget(parent)
    , m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("watcherNudge"));
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // Hidden, it takes no room in the layout around it.
    hide();
    connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this, [this](AppLifecycle::State state) {
        if (state == AppLifecycle::State::resumed && m_shown)
            detach(check(), "watcher check");
    });
    detach(check(true), "watcher check");
}

QCoro::Task<void> WatcherNudge::check(bool first)
{
    QPointer<WatcherNudge> self(this);
    try {
        const ContentStatus status = co_await Usage::contentStatus();
        if (!self)
            co_return;
        // m_shown is read after the answer has come, so a card dismissed in the meantime stays
        // away.
        const bool show = first ? status.nudge : m_shown && !status.watcher;
        // This waits a second time, which is why self is tested again below.
        if (first && show)
            co_await quietly(Usage::watcherNudged());
        if (self)
            setShown(show);
    } catch (...) {
        // No answer: the card keeps what it shows.
    }
}

void WatcherNudge::dismiss()
{
    setShown(false);
    detach(quietly(Usage::watcherDismiss()), "watcher dismiss");
}

void WatcherNudge::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    if (m_card) {
        m_card->hide();
        // Deleted later because dismiss runs from a link inside this very card.
        m_card->deleteLater();
        m_card = nullptr;
    }
    if (shown) {
        auto* body = new StyledText(t()->watcherOffText(), textStyle(13.5, QFont::Normal, 13.5 * 1.4));
        body->setColor(&AppTokens::muted);
        auto* never = new TextLink({ .label = t()->watcherOffNever(), .onTap = [this] { dismiss(); } });
        never->setObjectName(QStringLiteral("watcherOffNever"));
        // Opening leaves the card up; the check on resuming removes it if the watcher is on by
        // then.
        auto* open = new TextLink({ .label = t()->watcherOpen(),
            .onTap = [] { detach(quietly(Usage::openAccessibility()), "accessibility"); } });
        open->setObjectName(QStringLiteral("watcherOpen"));
        m_card = new NoticeCard({ .icon = kPauseCircle,
                                    .title = t()->watcherOffTitle(),
                                    .color = Hue::slate,
                                    .iconColor = &AppTokens::muted,
                                    .body = body,
                                    .actions = { never, open } },
            this);
        // The gap above belongs to this widget and so vanishes when it is hidden.
        m_column->setContentsMargins(0, 12, 0, 0);
        m_column->addWidget(m_card);
    }
    setVisible(shown);
}
