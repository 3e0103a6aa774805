#pragma once
// A client signed in to the demo service the way a person signs in: with the demo's password, over
// the real account endpoints. Every area of the demo is installed.
#include "api.h"
#include "base/api_error.h"
#include "base/app_paths.h"
#include "platform/host_channel.h"
#include "sovel_session.h"

#include "support/await.h"
#include "support/demo_areas.h"
#include "support/demo_calendar.h"
#include "support/demo_chat.h"
#include "support/demo_chat_actions.h"
#include "support/demo_drafts.h"
#include "support/demo_evening.h"
#include "support/demo_focus.h"
#include "support/demo_growth.h"
#include "support/demo_health.h"
#include "support/demo_home.h"
#include "support/demo_journal.h"
#include "support/demo_life.h"
#include "support/demo_money.h"
#include "support/demo_persona.h"
#include "support/demo_progress.h"
#include "support/demo_protocol.h"
#include "support/demo_screentime.h"
#include "support/demo_service.h"
#include "support/demo_settings.h"
#include "support/demo_story.h"
#include "support/demo_study.h"
#include "support/demo_tasks.h"
#include "support/demo_telegram.h"
#include "support/demo_usage.h"
#include "support/demo_week.h"
#include "support/demo_workspace.h"
#include "support/fake_vault.h"
#include "support/fixture_server.h"
#include "support/temp_dir.h"

#include <QtCore/QJsonDocument>
#include <gtest/gtest.h>

namespace testsupport {

class DemoSignedInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        trustFixtureCa(FixtureServer::caFile());
        qputenv("DORVO_ORIGIN", server.origin().toUtf8());
        setAppSupportDirForTesting(home.path() + QStringLiteral("/support"));
        Api::instance().resetForTesting();
        SovelSession::instance().resetForTesting();
        installDemoAreas(demo);
        const QJsonObject signIn { { "email", demo.email() }, { "password", demo.password() },
            { "installation_id", "test-install" } };
        const Api::RawReply reply = await(Api::instance().send("POST", "/_native/password-sign-in", std::nullopt,
            QJsonDocument(signIn).toJson(), std::chrono::milliseconds(10000)));
        ASSERT_EQ(reply.status, 200);
        const QString token = QJsonDocument::fromJson(reply.body).object().value("access_token").toString();
        HostChannel::setMessenger(vault.app);
        vault.record = FakeVault::sessionRecord(token);
        await(SovelSession::instance().restore());
        ASSERT_TRUE(SovelSession::instance().token());
    }

    void TearDown() override
    {
        Api::instance().resetForTesting();
        SovelSession::instance().resetForTesting();
        HostChannel::setMessenger(nullptr);
        setAppSupportDirForTesting({});
        qunsetenv("DORVO_ORIGIN");
    }

    // The language the demo's persona speaks, in which the service writes its own texts (setting and
    // model names …): a test that reads them in English texts sets "en".
    void setServiceLanguage(const QString& lang)
    {
        const Api::RawReply reply = await(Api::instance().send("POST", "/api/persona", SovelSession::instance().token(),
            QJsonDocument(QJsonObject { { "lang", lang } }).toJson(), std::chrono::milliseconds(10000)));
        ASSERT_EQ(reply.status, 200);
    }

    // The status a call ended with: 200, or the code of its ApiError.
    static int codeOf(QCoro::Task<void>&& task)
    {
        try {
            await(std::move(task));
        } catch (const ApiError& e) {
            return e.code;
        }
        return 200;
    }

    TempHome home;
    FixtureServer server;
    DemoService demo { server, {} };
    QObject owner;
    FakeVault vault { &owner };
};

} // namespace testsupport
