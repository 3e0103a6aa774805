/*
 * Waits for one network reply under a deadline and a size limit, and sorts how it ended into an
 * ExchangeOutcome.
 */
#include "base/exchange.h"

#include "base/service_origin.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <qcoro/qcorosignal.h>

#include <memory>

QCoro::Task<ExchangeOutcome> runExchange(QNetworkReply* raw, std::chrono::milliseconds deadline, qint64 limit)
{
    QPointer<QNetworkReply> reply(raw);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(raw, [](QNetworkReply* r) {
        if (r)
            r->deleteLater();
    });
    ExchangeOutcome outcome;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, raw, [reply, &outcome] {
        if (!reply || reply->isFinished())
            return;
        outcome.timedOut = true;
        QMetaObject::invokeMethod(
            reply.data(),
            [reply] {
                if (reply && reply->isRunning())
                    reply->abort();
            },
            Qt::QueuedConnection);
    });
    timer.start(deadline);
    const std::shared_ptr<const bool> cutOff = limitReplySize(raw, limit);
    // A reply that has already finished will not emit the signal again, and waiting for it would
    // hang.
    if (!reply->isFinished())
        co_await qCoro(raw, &QNetworkReply::finished);
    timer.stop();
    if (!reply) {
        // The reply was deleted during the wait, so the owner must let go of its dangling pointer
        // before its deleter runs.
        owner.release();
        outcome.gone = true;
        co_return outcome;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        outcome.status = status.toInt();
    outcome.tooLarge = *cutOff;
    outcome.error = reply->error();
    outcome.errorText = reply->errorString();
    // An HTTP error still delivers its body: a 404 is Qt's error 203, not below 200, so
    // transportFailed() is false.
    if (!outcome.tooLarge && !outcome.timedOut && !outcome.transportFailed())
        outcome.body = reply->readAll();
    co_return outcome;
}
