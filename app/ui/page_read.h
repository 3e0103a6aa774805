#pragma once
// How a page reads what it shows: the read's answer or failure kept and the page drawn again, and the
// head of the page's column while there is no answer or the last read failed.
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>

class QObject;
class QVBoxLayout;

struct PageRead {
    // Takes the answer.
    std::function<void(QJsonObject)> keep;
    std::function<void()> render;
    // After an answer is drawn.
    std::function<void()> then = {};
    // After a failure, before it is drawn.
    std::function<void()> failed = {};
};

// Awaits `read`: an answer goes to `keep` and clears `error`, a failure is kept in `error`; either way the
// page renders. Nothing happens once `page` is gone. Callers name the read and the steps before the
// co_await: GCC 12 may destroy a temporary of a co_await expression twice.
QCoro::Task<void> readForPage(QObject* page, QCoro::Task<QJsonObject> read, std::exception_ptr& error, PageRead steps);

// Object names for the error box and the loading mark; empty ones are left as they are.
struct ReadStateNames {
    QString error;
    QString loading;
};

// Adds the error box (its button calls `retry`) and, until the first answer, the loading mark; false when
// there is no answer to show below them.
bool addReadState(QVBoxLayout* column, std::exception_ptr error, bool answered, std::function<void()> retry,
    const ReadStateNames& names = {});
