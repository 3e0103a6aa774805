/*
 * Runs sign-out as one coroutine: the dialog's answer gates the session call, and whatever that
 * call throws is reduced to a SovelError, which localized() turns into the toast's text.
 */
#include "screens/sign_out.h"

#include "l10n/l10n.h"
#include "sovel_session.h"
#include "ui/overlays.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

QString localized(SovelError error, const AppLocalizations& texts)
{
    return error == SovelError::signOutUnconfirmed ? texts.sovelSignOutUnconfirmed() : texts.sovelSignOutFailed();
}

QCoro::Task<void> sovelSignOut(QWidget* context)
{
    // The widget may be destroyed during either co_await, so this pointer is tested after each of
    // them before the widget is used again.
    QPointer<QWidget> view(context);
    const auto texts = t();
    const bool confirmed = co_await confirm(context, texts->sovelSignOutAction(), texts->sovelSignOutMac(),
        { .cancel = texts->actionCancel(), .destructive = true, .title = texts->sovelSignOutTitle() });
    if (!confirmed || !view)
        co_return;

    std::optional<SovelError> failure;
    try {
        co_await SovelSession::instance().signOut();
    } catch (SovelError error) {
        failure = error;
    } catch (const std::exception&) {
        // A network failure, a time-out or the host's error.
        failure = SovelError::signOutFailed;
    }
    if (failure && view)
        toast(view, localized(*failure, *t()));
}
