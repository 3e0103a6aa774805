#pragma once
// A callback that does nothing once its owner has gone. Rows, cards and sheets call their parents'
// hooks after a wait, by which time a tab change or a rebuild may have deleted the parent.
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <utility>

template <typename F> auto guarded(QObject* owner, F f)
{
    return [owner = QPointer<QObject>(owner), f = std::move(f)](auto&&... args) {
        if (owner)
            f(std::forward<decltype(args)>(args)...);
    };
}
