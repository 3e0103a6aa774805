#pragma once
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QVBoxLayout;

// The root view: lives as long as the process and shows the sign-in screen or the shell by the
// session's active flag, building the whole tree below it anew whenever the flag flips.
class BriskoApp : public QWidget {
    Q_OBJECT
public:
    explicit BriskoApp(QWidget* parent = nullptr);

    // Whether the one-time start work has run.
    bool started() const { return m_started; }
    // The tree of the current flag value.
    QWidget* applicationRoot() const { return m_root; }

private:
    void initState();
    void build();
    void _startBrisko();
    void _onSession(bool active);

private:
    void onResumed();

    QVBoxLayout* m_layout;
    QPointer<QWidget> m_root;
    bool m_started = false;
};
