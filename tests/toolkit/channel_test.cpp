/*
 * Runs method calls between the two ends of an in-process messenger pair and checks what the
 * caller gets back. A call is encoded at one end, delivered later through the event loop, and
 * handed to the handler registered under the channel's name, whose result object sends the reply
 * the same way. Nothing arrives until events run, so tests wait with waitUntil or QCoro::waitFor,
 * or pump events by hand. The rule behind most cases is that a call gets one reply even when
 * handlers, channels or the far end vanish. The plugin registry and the engine's close request are
 * tested at the end.
 */
#include <kit/codec.h>
#include <kit/engine.h>
#include <kit/messenger.h>
#include <kit/method_channel.h>
#include <kit/plugin_registry.h>

#include "support/temp_dir.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPoint>
#include <QtWidgets/QWidget>
#include <gtest/gtest.h>
#include <memory>

using kit::BinaryMessenger;
using kit::MethodCall;
using kit::MethodChannel;
using kit::MethodReply;
using kit::MethodResultPtr;

namespace {

class Channels : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_owner = std::make_unique<QObject>();
        // The ends are kept as raw pointers because createPair is given m_owner to hold them. A
        // test that deletes one end itself also sets its pointer to null.
        std::tie(m_host, m_app) = BinaryMessenger::createPair(m_owner.get());
    }

    // Calls from the app end and collects every reply that arrives, waiting for the first.
    std::vector<MethodReply> callAndCollect(const QString& channel, const QString& method, const QVariant& args = {})
    {
        // Shared with the callback, which may still fire after this function has returned. A plain
        // local would be gone by then.
        auto replies = std::make_shared<std::vector<MethodReply>>();
        // The channel is a temporary that dies at the end of this statement, so the pending call
        // must not depend on it.
        MethodChannel(channel, m_app).invokeMethod(method, args, [replies](const MethodReply& r) {
            replies->push_back(r);
        });
        // The outcome of the wait is not checked here: a timeout leaves the list empty, and
        // callers catch that by asserting a size of 1.
        testsupport::waitUntil([&] { return !replies->empty(); }, 2000);
        // Give a second answer every chance to show up.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return *replies;
    }

    std::unique_ptr<QObject> m_owner;
    BinaryMessenger* m_host = nullptr;
    BinaryMessenger* m_app = nullptr;
};

TEST_F(Channels, HandlerAnswersReachTheCallerExactlyOnce)
{
    MethodChannel host(QStringLiteral("test/answers"), m_host);
    host.setMethodCallHandler([](const MethodCall& call, MethodResultPtr result) {
        const QString m = call.method;
        if (m == QLatin1String("echo")) {
            result->success(call.arguments);
        } else if (m == QLatin1String("fail")) {
            result->error(QStringLiteral("bad_thing"), QStringLiteral("it went wrong"), QVariantMap { { "n", 1 } });
        } else if (m == QLatin1String("nope")) {
            result->notImplemented();
        } else if (m == QLatin1String("twice")) {
            // The first answer settles the call. The error and the second success after it must be
            // ignored, so the table expects the value 1 and a single reply.
            result->success(1);
            result->error(QStringLiteral("late"));
            result->success(2);
        } else if (m == QLatin1String("drop")) {
            // never answers: the dropped result answers null
        } else if (m == QLatin1String("unsendable")) {
            // The codec has no form for QPoint. The handler believes it succeeded, yet the caller
            // must get a codec_error and not a success or silence.
            result->success(QPoint(1, 1));
        }
    });

    struct Case {
        const char* method;
        QVariant args;
        MethodReply::Kind kind;
        QVariant value;
        QString code;
    };
    const QVariantMap args { { QStringLiteral("k"), QVariantList { 1, 2.0, QStringLiteral("v") } } };
    const Case cases[] = {
        { "echo", args, MethodReply::Success, args, {} },
        { "echo", QVariant(), MethodReply::Success, QVariant(), {} },
        { "fail", QVariant(), MethodReply::Error, QVariant(), QStringLiteral("bad_thing") },
        { "nope", QVariant(), MethodReply::NotImplemented, QVariant(), {} },
        { "twice", QVariant(), MethodReply::Success, 1, {} },
        { "drop", QVariant(), MethodReply::Success, QVariant(), {} },
        { "unsendable", QVariant(), MethodReply::Error, QVariant(), QStringLiteral("codec_error") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const auto replies = callAndCollect(host.name(), QString::fromLatin1(c.method), c.args);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].kind, c.kind);
        EXPECT_EQ(replies[0].value, c.value);
        // Checked apart from the value because QVariant's == converts between number types, so an
        // int 1 that came back as 1.0 would still compare equal.
        EXPECT_EQ(replies[0].value.typeId(), c.value.typeId());
        EXPECT_EQ(replies[0].code, c.code);
    }
    // The table has no columns for message and details, so this case is called a second time to
    // check them.
    const auto failed = callAndCollect(host.name(), QStringLiteral("fail"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].message, QStringLiteral("it went wrong"));
    EXPECT_EQ(failed[0].details, QVariant(QVariantMap { { "n", 1 } }));
}

TEST_F(Channels, ALaterAnswerIsDeliveredAndTheAwaitableFormCompletes)
{
    MethodChannel host(QStringLiteral("test/later"), m_host);
    MethodResultPtr kept;
    // Keeping the result is what holds the call open. If the last reference were dropped
    // unanswered, the caller would get a null success.
    host.setMethodCallHandler([&kept](const MethodCall&, MethodResultPtr result) { kept = result; });

    MethodChannel app(QStringLiteral("test/later"), m_app);
    auto task = app.call(QStringLiteral("wait"));
    // The call reaches the handler while the task is merely held, so it starts without being
    // awaited.
    ASSERT_TRUE(testsupport::waitUntil([&] { return kept != nullptr; }));
    kept->success(QStringLiteral("done"));
    // The result counts as answered at once, before the caller has received the reply.
    EXPECT_TRUE(kept->answered());
    const MethodReply r = QCoro::waitFor(std::move(task));
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.value, QVariant(QStringLiteral("done")));
}

TEST_F(Channels, CallsWithoutAHandlerAreNotImplemented)
{
    auto expectNotImplemented = [this](const char* why) {
        SCOPED_TRACE(why);
        const auto replies = callAndCollect(QStringLiteral("test/none"), QStringLiteral("m"));
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_TRUE(replies[0].isNotImplemented());
    };
    expectNotImplemented("never registered");

    {
        MethodChannel host(QStringLiteral("test/none"), m_host);
        host.setMethodCallHandler([](const MethodCall&, MethodResultPtr r) { r->success(true); });
        EXPECT_TRUE(callAndCollect(QStringLiteral("test/none"), QStringLiteral("m")).at(0).ok());
        // An empty handler unregisters the channel, so the next call is treated as if none had
        // been set.
        host.setMethodCallHandler({});
        expectNotImplemented("handler removed");
        // Set again so that the channel still has a handler when the block ends. The last check
        // then tests the destructor, not the removal above.
        host.setMethodCallHandler([](const MethodCall&, MethodResultPtr r) { r->success(true); });
    }
    expectNotImplemented("channel destroyed");
}

TEST_F(Channels, ANewerChannelOfTheSameNameKeepsItsHandlerWhenTheOlderGoes)
{
    auto older = std::make_unique<MethodChannel>(QStringLiteral("test/same"), m_host);
    older->setMethodCallHandler([](const MethodCall&, MethodResultPtr r) { r->success(QStringLiteral("old")); });
    MethodChannel newer(QStringLiteral("test/same"), m_host);
    newer.setMethodCallHandler([](const MethodCall&, MethodResultPtr r) { r->success(QStringLiteral("new")); });
    // Both channels share one name on the same messenger, and the newer registration has replaced
    // the older. Neither clearing nor destroying the older one may remove a handler that is no
    // longer its own.
    older->setMethodCallHandler({});
    older.reset();

    const auto replies = callAndCollect(QStringLiteral("test/same"), QStringLiteral("m"));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].value, QVariant(QStringLiteral("new")));
}

TEST_F(Channels, ACallInFlightIsAnsweredWhenTheOtherEndGoesAway)
{
    MethodChannel host(QStringLiteral("test/gone"), m_host);
    host.setMethodCallHandler([](const MethodCall&, MethodResultPtr r) { r->success(true); });

    auto replies = std::make_shared<std::vector<MethodReply>>();
    MethodChannel(QStringLiteral("test/gone"), m_app)
        .invokeMethod(QStringLiteral("m"), {}, [replies](const MethodReply& r) { replies->push_back(r); });
    delete m_host; // before the queued delivery runs
    m_host = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] { return !replies->empty(); }, 2000));
    QCoreApplication::processEvents();
    // Events are pumped once more before this check, so a second reply for the same call would
    // show up in the count.
    ASSERT_EQ(replies->size(), 1u);
    EXPECT_TRUE(replies->at(0).isNotImplemented());

    // With no other end at all the call still completes.
    const MethodReply r = QCoro::waitFor(MethodChannel(QStringLiteral("test/gone"), m_app).call(QStringLiteral("m")));
    EXPECT_TRUE(r.isNotImplemented());
}

TEST_F(Channels, AReplyForACallerThatWentAwayIsDropped)
{
    MethodChannel host(QStringLiteral("test/caller"), m_host);
    MethodResultPtr kept;
    host.setMethodCallHandler([&kept](const MethodCall&, MethodResultPtr r) { kept = r; });
    int replies = 0;
    MethodChannel(QStringLiteral("test/caller"), m_app)
        .invokeMethod(QStringLiteral("m"), {}, [&replies](const MethodReply&) { ++replies; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return kept != nullptr; }));
    // The caller's end goes while its call is still open. The late answer must neither crash nor
    // run the callback, and the result still marks itself as answered.
    delete m_app;
    m_app = nullptr;
    kept->success(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(replies, 0);
    EXPECT_TRUE(kept->answered());
}

TEST_F(Channels, UndecodableCallsAreAnsweredWithACodecError)
{
    MethodChannel host(QStringLiteral("test/raw"), m_host);
    bool handled = false;
    host.setMethodCallHandler([&handled](const MethodCall&, MethodResultPtr) { handled = true; });

    std::optional<MethodReply> reply;
    // Sends bytes straight through the messenger, past the encoding a MethodChannel would do, so
    // the receiving side has to cope with input that is no call. It answers with an error by
    // itself and the handler does not run.
    m_app->send(QStringLiteral("test/raw"), QByteArray("\x07\x09", 2),
        [&reply](const QByteArray& bytes) { reply = kit::MethodCodec::decodeReply(bytes); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return reply.has_value(); }));
    EXPECT_FALSE(handled);
    EXPECT_EQ(reply->kind, MethodReply::Error);
    EXPECT_EQ(reply->code, QStringLiteral("codec_error"));
}

TEST_F(Channels, ArgumentsTheCodecRefusesFailAtTheCaller)
{
    // Nobody handles "test/x", so a call that got through would come back as not implemented. The
    // codec_error shows that it failed while the arguments were being encoded.
    const MethodReply r
        = QCoro::waitFor(MethodChannel(QStringLiteral("test/x"), m_app).call(QStringLiteral("m"), QPoint()));
    EXPECT_EQ(r.kind, MethodReply::Error);
    EXPECT_EQ(r.code, QStringLiteral("codec_error"));
}

TEST_F(Channels, BothEndsServeAndCall)
{
    // The roles are swapped here: the app end handles and the host end calls, so neither end is
    // tied to one side of a call.
    MethodChannel onApp(QStringLiteral("test/desktop"), m_app);
    QStringList seen;
    onApp.setMethodCallHandler([&seen](const MethodCall& call, MethodResultPtr r) {
        seen << call.method + QLatin1Char(':') + call.arguments.toString();
        r->success();
    });
    MethodChannel fromHost(QStringLiteral("test/desktop"), m_host);
    fromHost.invokeMethod(QStringLiteral("open"), QStringLiteral("chat")); // no reply wanted
    const MethodReply r = QCoro::waitFor(fromHost.call(QStringLiteral("say")));
    EXPECT_TRUE(r.ok());
    // Only "say" is awaited, yet "open" must be there before it, because calls on a channel arrive
    // in the order sent. Missing arguments read as empty text, hence "say:" with nothing after the
    // colon.
    EXPECT_EQ(seen, (QStringList { QStringLiteral("open:chat"), QStringLiteral("say:") }));
}

TEST(PluginRegistry, KeepsNamesInOrderOnceEachAndRunsRegistrars)
{
    QObject owner;
    auto [host, app] = BinaryMessenger::createPair(&owner);
    kit::PluginRegistry registry(host);
    QList<BinaryMessenger*> given;
    registry.registerPlugin(QStringLiteral("b"), [&given](BinaryMessenger* m) { given << m; });
    registry.registerPlugin(QStringLiteral("a"));
    // The name is already taken, so this registrar is not run either: the messenger appears once
    // in the list. Names stay in order of registration, b before a, and are not sorted.
    registry.registerPlugin(QStringLiteral("b"), [&given](BinaryMessenger* m) { given << m; });
    EXPECT_EQ(registry.names(), (QStringList { QStringLiteral("b"), QStringLiteral("a") }));
    EXPECT_EQ(given, QList<BinaryMessenger*> { host });
    (void)app;
}

} // namespace

// A panel with nothing to show asks to go: the host hears it and the window holding the view closes.
TEST(Engine, ARequestToCloseClosesTheViewsWindow)
{
    kit::Engine engine;
    int heard = 0;
    QObject::connect(&engine, &kit::Engine::closeRequested, [&heard] { ++heard; });
    engine.requestClose(); // no view yet: only the host hears it
    EXPECT_EQ(heard, 1);

    QWidget window;
    engine.viewController()->setParent(&window);
    window.show();
    ASSERT_TRUE(window.isVisible());
    engine.requestClose();
    EXPECT_EQ(heard, 2);
    EXPECT_FALSE(window.isVisible());
    // The window is destroyed before the engine, and a QWidget deletes its children, so the view
    // has to be taken out first or it would be deleted along with the window.
    engine.viewController()->setParent(nullptr);
}
