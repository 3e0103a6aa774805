#pragma once
#include <QtCore/QSizeF>
#include <QtCore/QStringList>
#include <QtWidgets/QMainWindow>

namespace kit {
class Engine;
}

// The one main window: holds the engine's view and survives being closed (it only hides).
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(kit::Engine* engine, QWidget* parent = nullptr);

    // The content size from "KEVA_WINDOW": "WxH" with lower-case x, empty pieces dropped.
    static QSizeF contentSizeFrom(const QByteArray& value, bool isSet);
    // The first size of the window: the content size, cut to the screen's available area when
    // one is known.
    static QSize initialSize(const QSizeF& content, const QRect& available);
    // The platform plug-ins registered with the engine, in registration order.
    static QStringList pluginNames();
    // Once shown: sizes the window's frame buffer now and has a pool thread map its pages, so the
    // first paint does not stop at each of them.
    void mapFrameBufferAhead();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_quitting = false;
    void awakeFromNib();
    kit::Engine* m_engine;
};
