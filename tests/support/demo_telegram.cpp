/*
 * Serves a fixed messenger digest whose times move with the clock, a refresh that makes it busy
 * for a set time, and an answer to draft requests. One `Digest` is shared by the GET and refresh
 * handlers: refresh notes when the reading will end, and the next GET after that moment ends it.
 * No timer or thread is involved. A draft request is only checked and answered, leaving the digest
 * as it is.
 */
#include "support/demo_telegram.h"

#include "support/demo_service.h"
#include "support/demo_texts.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

#include <memory>

namespace testsupport {

namespace {

// Held through a shared pointer by its two handlers, so it outlives the install call. The defaults
// below fill in the members that call does not give.
struct Digest {
    std::chrono::milliseconds readingTime;
    // When the current reading ends, in milliseconds since the epoch; zero means that none is
    // going on.
    qint64 busyUntil = 0;
    // Starts an hour before the demo is installed, so the first digest already has some age.
    qint64 updated = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;

    // The UTC time `minutes` before `now`; 60 * 20 in the lists below is therefore twenty hours
    // ago.
    static QString ago(qint64 now, qint64 minutes)
    {
        return QDateTime::fromMSecsSinceEpoch(now - minutes * 60 * 1000).toUTC().toString(Qt::ISODate);
    }

    // Not const, since asking for the document is also what finishes a reading that is due.
    QJsonObject document(qint64 now)
    {
        // Settled before the JSON is built, so that `busy` and `updated` agree. With 20 seconds of
        // reading, a GET after 15 still reports it as busy; one after 50 clears it and sets
        // `updated` to its own time, not to the moment the 20 seconds were over.
        if (busyUntil && now >= busyUntil) {
            busyUntil = 0;
            updated = now;
        }
        const auto waiting = [now](const char* chat, const char* name, const char* about, qint64 minutes) {
            return QJsonObject { { "chat", chat }, { "name", name }, { "about", about },
                { "since", ago(now, minutes) } };
        };
        QJsonObject digest {
            { "enabled", true },
            { "waiting",
                QJsonArray {
                    waiting("1001", "Anna Petrova", "Asked whether Saturday still works for the cabin", 25),
                    waiting("1002", "Mark (landlord)", "Needs the meter readings by Friday", 190),
                    waiting("1003", "Design team", "Waiting for your comments on the new mockups", 60 * 20),
                    waiting("1004", "Olga", "Sent the photos from the wedding", 60 * 30),
                    waiting("1005", "Dr. Ivanova's clinic", "Confirm the appointment time", 60 * 52),
                    waiting("1006", "Pavel", "Wants the book back", 60 * 75),
                    waiting("1007", "Book club", "Vote for the next book", 60 * 100),
                } },
            { "promises",
                QJsonArray {
                    QJsonObject { { "name", "Anna Petrova" }, { "text", "Bring the tent on Saturday" },
                        { "said", ago(now, 60 * 26) } },
                    QJsonObject { { "name", "Design team" }, { "text", "Send the brief by Monday" },
                        { "said", ago(now, 60 * 49) } },
                } },
            { "updated", QDateTime::fromMSecsSinceEpoch(updated).toUTC().toString(Qt::ISODate) },
            { "draft_model", true },
            { "attachments", true },
        };
        // The key is there only during a reading; an idle digest has no `busy` at all.
        if (busyUntil)
            digest.insert("busy", "reading");
        return digest;
    }
};

} // namespace

void installDemoTelegram(DemoService& demo, std::chrono::milliseconds readingTime)
{
    auto digest = std::make_shared<Digest>(Digest { readingTime });
    const auto now = [] { return QDateTime::currentMSecsSinceEpoch(); };
    demo.route("GET", QStringLiteral("/api/telegram"),
        [digest, now](const Request&) { return Reply::json(digest->document(now())); });
    demo.route("POST", QStringLiteral("/api/telegram/refresh"), [digest, now](const Request&) {
        // A refresh during a reading gets the same answer but leaves the end where it was, so
        // pressing again and again cannot keep the digest busy for longer.
        if (!digest->busyUntil)
            digest->busyUntil = now() + digest->readingTime.count();
        return Reply::json(QJsonObject { { "ok", true }, { "busy", "reading" } });
    });
    demo.route("POST", QStringLiteral("/api/telegram/draft"), [&demo](const Request& r) {
        const QJsonObject body = r.json();
        // Both fields have to be strings; a number as the chat id is refused as well.
        if (!body.value("chat").isString() || !body.value("text").isString())
            return Reply::json(QJsonObject { { "error", "bad_request" }, { "message", "Bad request" } }, 400);
        // The text is looked up for each request, so it follows the language the persona has at
        // that time.
        return Reply::json(QJsonObject { { "ok", true }, { "result", demoText(demo, "telegram_draft") } });
    });
}

} // namespace testsupport
