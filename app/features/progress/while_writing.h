#pragma once
// The poll the story pages share while the server writes a story: at most one one-shot timer, re-armed
// or cancelled by each successful load and gone with its page.
#include "ui/page_read.h"

#include <QtCore/QObject>

#include <chrono>
#include <functional>
#include <optional>

class QTimer;

class WhileWriting : public QObject {
    Q_OBJECT
public:
    explicit WhileWriting(QObject* parent = nullptr);

    // Cancels the running timer; while `writing`, arms a one-shot one that calls `load`.
    void watch(bool writing, std::function<void()> load);
    void cancel();
    bool isArmed() const;

    // A story page's read (see readForPage): the answer kept in `answer` and drawn, then read again with
    // `reload` while `writing`; a failed read stops the poll until the next manual refresh.
    PageRead steps(std::optional<QJsonObject>& answer, std::function<bool()> writing, std::function<void()> render,
        std::function<void()> reload);

    // 20 s; tests shorten it.
    static void setInterval(std::chrono::milliseconds interval);
    static std::chrono::milliseconds interval();

private:
    QTimer* m_timer;
    std::function<void()> m_load;
};
