#include "shell/brisko_app.h"

#include "base/lifecycle.h"
#include "persona.h"
#include "shell/offline_bar.h"
#include "shell/startup_services.h"
#include "sovel_session.h"
#include "theme.h"
#include "ui/overlays_extra.h"

#include <QtGui/QGuiApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

BriskoApp::BriskoApp(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("briskoApp"));
    setWindowTitle(QStringLiteral("Dorvo"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    followAppearance(this);
    initState();
    build();
}

void BriskoApp::initState()
{
    SovelSession& session = SovelSession::instance();
    // The host's own texts (tray, notifications) follow the persona's language and names.
    connect(&Persona::instance(), &Persona::dataChanged, this, [] { StartupServices::current().pushNativeTexts(); });
    // A hop between two of the app's own windows is not a return to the foreground.
    connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this, [this](AppLifecycle::State state) {
        if (state == AppLifecycle::State::resumed)
            onResumed();
    });
    connect(&session, &SovelSession::activeChanged, this, &BriskoApp::_onSession);
    if (session.active()) {
        m_started = true;
        _startBrisko();
    }
}

void BriskoApp::_startBrisko()
{
    // Runs once in the root view's life, so once per process; none of it is awaited.
    StartupServices& services = StartupServices::current();
    services.pushNativeTexts();
    services.refreshPersona();
    services.addBackOnlineCallback([] {
        StartupServices::current().loadPrefs();
        StartupServices::current().reconnectFocus();
    });
    services.loadPrefs();
    // Off on this platform: the app cannot replace its own package here.
    services.checkForUpdate();
}

void BriskoApp::_onSession(bool active)
{
    StartupServices& services = StartupServices::current();
    if (!active) {
        services.resetPush();
        services.resetPersona();
    } else if (m_started) {
        // A new sign-in after an earlier session of this process ended.
        services.refreshPersona();
        services.loadPrefs();
        services.registerPush();
        services.retryApi();
    } else {
        m_started = true;
        _startBrisko();
    }
    build();
}

void BriskoApp::onResumed()
{
    // Back in the foreground: check the session again.
    SovelSession::instance().verify();
    StartupServices::current().registerPush();
}

void BriskoApp::build()
{
    const bool active = SovelSession::instance().active();
    // No page, dialog or state of the other flag value survives.
    if (m_root) {
        // Sheets, dialogs and toasts of the old view go with it, before anything can tap them; what
        // of it still runs (a write failing on the ended session) has nothing more to say.
        markViewGone(m_root);
        closeWindowOverlays(window());
        m_layout->removeWidget(m_root);
        m_root->hide();
        m_root->deleteLater();
    }
    StartupServices& services = StartupServices::current();
    QWidget* root = nullptr;
    if (active) {
        auto* withBar = new WithOfflineBar(nullptr, this);
        withBar->setPage(services.makeShell(withBar));
        root = withBar;
    } else {
        root = services.makeSignInScreen(this);
    }
    root->setProperty("sessionActive", active);
    m_root = root;
    m_layout->addWidget(root);
}
