#pragma once
// One request to the service run to its end, the same way for the API client, the session and the
// sign-in client: a total deadline, a cap on what is read, and the outcome told apart so each caller
// names it in its own error type.
#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtNetwork/QNetworkReply>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

struct ExchangeOutcome {
    std::optional<int> status; // the HTTP status, when a status line came
    QByteArray body; // the whole body; empty when the reply was cut off or failed
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    bool timedOut = false; // the deadline passed first
    bool tooLarge = false; // the body grew past the limit and was not read
    bool gone = false; // the reply was deleted under us (its client went away)

    // Qt numbers connection-level and proxy failures below 200 and HTTP statuses above; a body cut
    // short is a transport failure even when its status line came through.
    bool transportFailed() const { return error != QNetworkReply::NoError && int(error) < 200; }
};

// Waits for `reply` and hands it to deleteLater. The deadline covers sending and the whole reply (Qt's
// own transfer timeout only measures silence). A passed deadline aborts the reply from the event loop,
// never from the timer's slot: the timer lives in this coroutine's frame, and the abort finishes the
// reply, which would resume and end the frame inside its own timer.
QCoro::Task<ExchangeOutcome> runExchange(QNetworkReply* reply, std::chrono::milliseconds deadline, qint64 limit);
