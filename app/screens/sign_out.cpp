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
    QPointer<QWidget> view(context);
    const auto texts = t();
    // Made before the wait: GCC 12 can destroy temporaries that live across it twice.
    auto asking = confirm(context, texts->sovelSignOutAction(), texts->sovelSignOutMac(),
        { .cancel = texts->actionCancel(), .destructive = true, .title = texts->sovelSignOutTitle() });
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !view)
        co_return;

    std::optional<SovelError> failure;
    try {
        auto signingOut = SovelSession::instance().signOut();
        co_await std::move(signingOut);
    } catch (SovelError error) {
        failure = error;
    } catch (const std::exception&) {
        // A network failure, a time-out or the host's error.
        failure = SovelError::signOutFailed;
    }
    if (failure && view)
        toast(view, localized(*failure, *t()));
}
