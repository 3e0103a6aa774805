#pragma once
// A test signed in as "tok-1" against a fixture server of its own, with the app's support folder
// under a temporary home. Fixtures of requests and signed-in screens derive from it and call its
// SetUp and TearDown from theirs.
#include "api.h"
#include "base/app_paths.h"
#include "platform/host_channel.h"
#include "sovel_session.h"

#include "support/await.h"
#include "support/fake_vault.h"
#include "support/fixture_server.h"
#include "support/temp_dir.h"

#include <QtCore/QJsonObject>
#include <gtest/gtest.h>

#include <exception>
#include <optional>

namespace testsupport {

class SignedInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        prepare();
        signIn(QStringLiteral("tok-1"));
    }

    // All but the sign-in, for fixtures that reset more before it.
    void prepare()
    {
        trustFixtureCa(FixtureServer::caFile());
        qputenv("DORVO_ORIGIN", server.origin().toUtf8());
        setAppSupportDirForTesting(home.path() + QStringLiteral("/support"));
        Api::instance().resetForTesting();
        SovelSession::instance().resetForTesting();
        HostChannel::setMessenger(vault.app);
        // The renewal check must not add traffic to what the tests count.
        server.on("GET", "/_native/session").reply(Reply::json(QJsonObject { { "ok", true } }));
    }

    void TearDown() override
    {
        Api::instance().resetForTesting();
        SovelSession::instance().resetForTesting();
        HostChannel::setMessenger(nullptr);
        setAppSupportDirForTesting({});
        qunsetenv("DORVO_ORIGIN");
    }

    void signIn(const QString& token)
    {
        vault.record = FakeVault::sessionRecord(token);
        await(SovelSession::instance().restore());
        ASSERT_EQ(SovelSession::instance().token(), token);
    }

    // Runs a request to the end, handing back its failure (if any).
    template <typename T> static std::exception_ptr failureOf(QCoro::Task<T>&& task)
    {
        try {
            await(std::move(task));
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    static std::optional<ApiError> apiError(const std::exception_ptr& e)
    {
        try {
            if (e)
                std::rethrow_exception(e);
        } catch (const ApiError& error) {
            return error;
        } catch (...) {
        }
        return std::nullopt;
    }

    TempHome home;
    FixtureServer server;
    QObject owner;
    FakeVault vault { &owner };
};

} // namespace testsupport
