#pragma once
// The chat as a fixture server plays it: histories per chat, POST /api/chat with a reply, "pending"
// (the reply lands in history later), "duplicate" for a cid it has taken, scripted failures, and
// pieces of uploads. Plus the test base that signs in, points the app at a fresh folder and shortens
// the chat's clocks.
#include "api.h"
#include "base/app_paths.h"
#include "features/chat/chat.h"
#include "features/chat/chat_state.h"
#include "outbox.h"
#include "prefs.h"
#include "sovel_session.h"
#include "ui/overlays.h"

#include "support/signed_in.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QUrlQuery>
#include <QtWidgets/QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>

namespace chattest {

using namespace testsupport;

inline QJsonObject msg(const QString& role, const QString& text, const QString& pos = {}, const QString& cid = {},
    const QString& kind = {})
{
    QJsonObject m { { "role", role }, { "text", text } };
    if (!pos.isEmpty())
        m.insert("pos", pos);
    if (!cid.isEmpty())
        m.insert("cid", cid);
    if (!kind.isEmpty())
        m.insert("kind", kind);
    return m;
}

class ChatPlay {
public:
    // What POST /api/chat does with one request; unset: take it and answer `reply`.
    enum class Answer { reply, pending, fail503, unknownAttachment, badRequest, drop, dropAfterTaking, hold };
    std::function<Answer(const Request&)> answer;
    QString replyText = QStringLiteral("Done.");

    QHash<QString, QJsonArray> histories; // chat id → messages, oldest first
    QHash<QString, bool> pending; // chat id → "pending" of its history
    QStringList taken; // cids taken, in the order taken
    QStringList takenTexts; // their texts
    QHash<QString, int> posts; // cid → POST count
    QStringList uploadsDone; // upload ids completed
    QStringList goneChats; // history of these answers 400 "unknown chat"
    std::function<bool(const Request&)> holdHistory; // true: the read waits for FixtureServer::release
    bool down = false; // the service drops every connection of history, chat and the probe
    int malformedHistories = 0; // the next reads of history answer a page that does not parse
    int truncatedHistories = 0; // the next reads of history answer a page cut off mid-way (not JSON)

    explicit ChatPlay(FixtureServer& server)
        : m_server(server)
    {
        server.on("GET", "/_native/auth-methods").handle([this](const Request&) {
            return down ? Reply::drop() : Reply::json(QJsonObject { { "methods", QJsonArray {} } });
        });
        server.on("GET", "/api/settings").reply(Reply::json(QJsonObject { { "current", QJsonObject {} } }));
        server.on("GET", "/api/history").handle([this](const Request& r) { return history(r); });
        server.on("POST", "/api/chat").handle([this](const Request& r) { return chat(r); });
        server.on("POST", "/api/upload").handle([this](const Request& r) {
            const qint64 offset = r.queryValue("offset").toLongLong();
            const qint64 total = r.queryValue("total").toLongLong();
            if (offset + r.body.size() >= total) {
                uploadsDone << r.queryValue("id");
                return Reply::json(QJsonObject { { "id", r.queryValue("id") } });
            }
            return Reply::json(QJsonObject { { "ok", true } });
        });
    }

    Reply history(const Request& r)
    {
        const QString chat = r.hasQueryItem("chat") ? r.queryValue("chat") : QStringLiteral("main");
        if (down)
            return Reply::drop();
        if (holdHistory && holdHistory(r))
            return Reply::hold();
        if (malformedHistories > 0) {
            --malformedHistories;
            return Reply::json(QJsonObject { { "messages", QJsonArray { 3 } }, { "pending", true } });
        }
        if (truncatedHistories > 0) {
            --truncatedHistories;
            return Reply::text(QByteArrayLiteral("{\"messages\": [{\"role\": \"assis"), 200, "application/json");
        }
        if (goneChats.contains(chat))
            return Reply::json(QJsonObject { { "error", "unknown chat" } }, 400);
        const QJsonArray all = histories.value(chat);
        qsizetype end = all.size();
        if (r.hasQueryItem("before"))
            end = std::min<qsizetype>(end, r.queryValue("before").toLongLong());
        const qsizetype start = std::max<qsizetype>(0, end - 20);
        QJsonArray page;
        for (qsizetype i = start; i < end; ++i)
            page.append(all.at(i));
        QJsonObject reply { { "messages", page }, { "pending", pending.value(chat) } };
        if (start > 0)
            reply.insert("older", QString::number(start));
        return Reply::json(reply);
    }

    Reply chat(const Request& r)
    {
        const QJsonObject body = r.json();
        const QString cid = body.value("cid").toString();
        const QString chat = body.contains("chat") ? body.value("chat").toString() : QStringLiteral("main");
        if (down)
            return Reply::drop();
        ++posts[cid];
        const Answer what = answer ? answer(r) : Answer::reply;
        switch (what) {
        case Answer::fail503:
            return Reply::json(QJsonObject { { "error", "busy" } }, 503);
        case Answer::unknownAttachment:
            return Reply::json(QJsonObject { { "error", "unknown attachment" } }, 400);
        case Answer::badRequest:
            return Reply::json(QJsonObject { { "error", "too long" } }, 400);
        case Answer::drop:
            return Reply::bytes("{}").resetAfter(0);
        case Answer::hold:
            return Reply::hold();
        default:
            break;
        }
        if (taken.contains(cid))
            return Reply::json(QJsonObject { { "duplicate", true } });
        taken << cid;
        takenTexts << body.value("text").toString();
        histories[chat].append(msg("user", body.value("text").toString(), QString::number(++m_pos), cid));
        if (what == Answer::dropAfterTaking) {
            histories[chat].append(msg("assistant", replyText, QString::number(++m_pos)));
            return Reply::bytes("{}").resetAfter(0);
        }
        if (what == Answer::pending) {
            pending[chat] = true;
            return Reply::json(QJsonObject { { "pending", true } });
        }
        histories[chat].append(msg("assistant", replyText, QString::number(++m_pos)));
        return Reply::json(QJsonObject { { "reply", replyText } });
    }

    // The pending reply is written: it lands in history and the history stops saying "pending".
    void finishPending(const QString& chat, const QString& text)
    {
        histories[chat].append(msg("assistant", text, QString::number(++m_pos)));
        pending[chat] = false;
    }

    int historyReads(const QString& chat = QStringLiteral("main")) const
    {
        int n = 0;
        for (const Request& r : m_server.requests("/api/history"))
            if ((r.hasQueryItem("chat") ? r.queryValue("chat") : QStringLiteral("main")) == chat)
                ++n;
        return n;
    }

private:
    FixtureServer& m_server;
    int m_pos = 0;
};

// A chat screen alone in a new window of its own, shown; the window owns it.
inline ChatScreen* showLoneChatScreen(std::unique_ptr<QWidget>& window)
{
    window = std::make_unique<QWidget>();
    window->resize(700, 800);
    auto* column = new QVBoxLayout(window.get());
    auto* screen = new ChatScreen({ .inShell = false }, window.get());
    column->addWidget(screen);
    window->show();
    return screen;
}

class ChatTestBase : public SignedInTest {
protected:
    void SetUp() override
    {
        prepare();
        AppPrefs::instance().resetForTesting();
        Outbox::instance().resetForTesting();
        signIn(QStringLiteral("tok-1"));
        ChatScreenState::Timing timing;
        timing.poll = std::chrono::milliseconds(60);
        timing.retry = std::chrono::milliseconds(60);
        ChatScreenState::setTiming(timing);
    }
    void TearDown() override
    {
        state.reset();
        waitUntil([] { return false; }, 20); // lets detached work see the state gone
        ChatScreenState::setTiming({});
        SignedInTest::TearDown();
    }

    // The dictation sheet open over `window`, waited for; null when none opens.
    static AppSheet* openDictationSheet(const QWidget* window)
    {
        AppSheet* found = nullptr;
        waitUntil([&] {
            found = window->findChild<AppSheet*>(QStringLiteral("dictationSheet"));
            return found && !found->isFinished();
        });
        return found;
    }

    ChatScreenState& makeState(ChatHooks hooks = {})
    {
        state = std::make_unique<ChatScreenState>(std::move(hooks));
        return *state;
    }

    void queue(const QString& text, const QString& chat = QStringLiteral("main"), QList<Attachment> att = {},
        std::optional<QString> cid = {})
    {
        await(Outbox::add(Queued(text, std::move(att), chat, std::move(cid))));
    }

    QList<Queued> outbox() { return await(Outbox::read()); }

    QStringList roles() const
    {
        QStringList out;
        for (const ChatMessage& m : state->messages())
            out << m.role;
        return out;
    }
    QStringList contents() const
    {
        QStringList out;
        for (const ChatMessage& m : state->messages())
            out << m.content;
        return out;
    }

    // A stored copy under the attachments folder.
    Attachment stored(const QString& id, const QByteArray& bytes = QByteArray(100, 'x'))
    {
        const QString dir = home.path() + QStringLiteral("/support/attachments");
        QDir().mkpath(dir);
        QFile file(dir + '/' + id);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return Attachment { id, QStringLiteral("doc.pdf"), QStringLiteral("file"), false };
    }

    ChatPlay play { server };
    std::unique_ptr<ChatScreenState> state;
};

} // namespace chattest
