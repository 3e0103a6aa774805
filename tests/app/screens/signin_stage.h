#pragma once
// What the sign-in widget tests share: a window at the app's size with the light theme and English
// texts, the fixture server as the service origin and a fake store on "keva/sovel".
#include "app/screens/signin_host.h"
#include "platform/host_channel.h"

#include "l10n/l10n.h"
#include "sovel_session.h"
#include "support/fixture_server.h"
#include "support/temp_dir.h"
#include "theme.h"
#include "ui/tokens.h"

#include <QtTest/QTest>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>
#include <gtest/gtest.h>

namespace testsupport {

// A top-level window holding one view, shown offscreen.
struct Window {
    std::unique_ptr<QWidget> widget = std::make_unique<QWidget>();

    template <typename W> W* show(W* content, QSize size = { 1280, 820 })
    {
        auto* layout = new QVBoxLayout(widget.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        widget->resize(size);
        widget->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        return content;
    }
};

class SignInTest : public ::testing::Test {
private:
    QString m_language = textLanguage();

protected:
    void SetUp() override
    {
        trustFixtureCa(FixtureServer::caFile());
        qputenv("DORVO_ORIGIN", server.origin().toUtf8());
        session().resetForTesting();
        HostChannel::setMessenger(host.app());
        setTextLanguage(QStringLiteral("en"));
        applyTheme(buildTheme(AppTokens::light));
        AppMotion::setReducedOverride(true);
    }
    void TearDown() override
    {
        session().resetForTesting();
        setTextLanguage(m_language);
        AppMotion::setReducedOverride(std::nullopt);
        qunsetenv("DORVO_ORIGIN");
    }

    static SovelSession& session() { return SovelSession::instance(); }

    // A session of `account` held in the store and restored (expired when `expiresAt` has passed).
    void holdSession(const QString& account, qint64 expiresAt, const QString& token = QStringLiteral("tok-old"))
    {
        host.stored = SignInHost::record(token, account, expiresAt);
        // Binding a record to its origin takes one more host call: wait for the whole restore.
        bool restored = false;
        [](SovelSession& s, bool& flag) -> QCoro::Task<void> {
            co_await s.restore();
            flag = true;
        }(session(), restored);
        waitUntil([&restored] { return restored; });
        host.calls.clear();
    }

    TempHome home;
    FixtureServer server;
    SignInHost host;
    std::unique_ptr<AppLocalizations> en = (setTextLanguage(QStringLiteral("en")), t());
};

} // namespace testsupport
