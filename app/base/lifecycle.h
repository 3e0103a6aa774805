#pragma once
// The app's lifecycle as its views react to it, made from Qt's application state. Qt marks the app
// inactive whenever no window of it has focus, which also happens for a moment while focus moves
// between two of the app's own windows; only a loss of focus that lasts counts as leaving.
#include <QtCore/QObject>

#include <chrono>

class QTimer;

class AppLifecycle : public QObject {
    Q_OBJECT
public:
    enum class State { resumed, inactive, hidden, paused };

    // Follows the running application.
    static AppLifecycle& instance();

    explicit AppLifecycle(Qt::ApplicationState initial, QObject* parent = nullptr);

    State state() const { return m_state; }
    // In the foreground.
    bool resumed() const { return m_state == State::resumed; }

    // How long the app may be without focus before that counts as leaving the foreground.
    void setGrace(std::chrono::milliseconds grace);
    static constexpr std::chrono::milliseconds kDefaultGrace { 1000 };

    // Qt's state changed; connected to the application, public for tests.
    void applicationStateChanged(Qt::ApplicationState state);

    // Tests: back to the given state, no pending change, the default grace.
    void resetForTesting(Qt::ApplicationState state = Qt::ApplicationActive);

Q_SIGNALS:
    void stateChanged(AppLifecycle::State state);

private:
    void setState(State state);

    State m_state;
    QTimer* m_grace;
};
