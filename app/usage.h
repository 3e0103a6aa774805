#pragma once
// The host's usage and accessibility facilities ("brisko/usage").
#include <qcoro/qcorotask.h>

// What the host says of its content watcher; each false when the host does not say.
struct ContentStatus {
    bool watcher = false;
    bool media = false;
    bool nudge = false;
    bool operator==(const ContentStatus&) const = default;
};

class Usage {
public:
    // Each asks the host to act and ignores its answer; host errors reach the caller.
    static QCoro::Task<void> openSettings();
    static QCoro::Task<void> openMediaAccess();
    static QCoro::Task<void> openAccessibility();
    static QCoro::Task<void> watcherDismiss();
    static QCoro::Task<void> watcherNudged();
    static QCoro::Task<ContentStatus> contentStatus();
};
