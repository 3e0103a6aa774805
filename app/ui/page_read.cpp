/*
 * Runs a page's read and turns its outcome into a redraw. `readForPage` awaits the reply and calls
 * the page's steps in order; a page's render can then call `addReadState` to put the error box or
 * loading mark at the head.
 */
#include "ui/page_read.h"

#include "ui/states.h"

#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>

QCoro::Task<void> readForPage(QObject* page, QCoro::Task<QJsonObject> read, std::exception_ptr& error, PageRead steps)
{
    // The page may be deleted during the wait, so it is checked before `error` or a step is
    // touched.
    QPointer<QObject> self(page);
    try {
        QJsonObject reply = co_await std::move(read);
        if (!self)
            co_return;
        steps.keep(std::move(reply));
        error = nullptr;
        steps.render();
        if (steps.then)
            steps.then();
    } catch (...) {
        if (!self)
            co_return;
        error = std::current_exception();
        if (steps.failed)
            steps.failed();
        steps.render();
    }
}

bool addReadState(QVBoxLayout* column, std::exception_ptr error, bool answered, std::function<void()> retry,
    const ReadStateNames& names)
{
    if (error) {
        auto* box = new ErrorBox(error, std::move(retry));
        if (!names.error.isEmpty())
            box->setObjectName(names.error);
        column->addWidget(box);
    }
    // A failed reread after an earlier answer gives the box and true, so the old content can stay
    // below it.
    if (!answered && !error) {
        auto* loading = new Loading;
        if (!names.loading.isEmpty())
            loading->setObjectName(names.loading);
        column->addWidget(loading);
    }
    return answered;
}
