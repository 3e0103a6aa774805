#pragma once
// The poll the story pages share while the server writes a story: at most one one-shot timer, re-armed
// or cancelled by each successful load and gone with its page.
#include <QtCore/QObject>

#include <chrono>
#include <functional>

class QTimer;

class WhileWriting : public QObject {
    Q_OBJECT
public:
    explicit WhileWriting(QObject* parent = nullptr);

    // Cancels the running timer; while `writing`, arms a one-shot one that calls `load`.
    void watch(bool writing, std::function<void()> load);
    void cancel();
    bool isArmed() const;

    // 20 s; tests shorten it.
    static void setInterval(std::chrono::milliseconds interval);
    static std::chrono::milliseconds interval();

private:
    QTimer* m_timer;
    std::function<void()> m_load;
};
