#pragma once
#include <QtCore/QAbstractNativeEventFilter>
#include <QtCore/QObject>
#include <QtCore/QVector>

struct xcb_connection_t;

// The global chord Ctrl+Alt+Space, grabbed on the X server so it works while another
// application is in front. Wayland offers no such grab, so there is no hot key there.
class GlobalHotKey : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit GlobalHotKey(QObject* parent = nullptr);
    ~GlobalHotKey() override;

    // Grabs the chord; false (said once in the log) where there is no X server or another
    // client holds the chord.
    bool install();
    bool isInstalled() const { return m_keycode != 0; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    // Once per press; a held chord's key repeats do not count.
    void pressed();

private:
    void ungrab();

    xcb_connection_t* m_connection = nullptr;
    QVector<quint32> m_roots;
    quint8 m_keycode = 0;
    quint16 m_modifiers = 0;
    // Lock modifiers that may be on while the chord is pressed.
    quint16 m_locks = 0;
    bool m_down = false;
    quint32 m_releasedAt = 0;
};
