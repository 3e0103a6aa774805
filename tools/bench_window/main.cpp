// The floor of the start-up benchmark: a bare Qt Widgets window of Dorvo's size. With
// DORVO_FRAME_MARKS naming a file, it appends "window <microseconds since the epoch>" once its
// first frame has gone to the screen, measured as Dorvo measures its own screens.
#include <QtCore/QMetaObject>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cstdio>
#include <ctime>

namespace {

class BareWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), palette().window());
        if (m_painted)
            return;
        m_painted = true;
        // The paint pass flushes the frame to the window before the next queued call runs.
        QMetaObject::invokeMethod(
            this, [] { mark(); }, Qt::QueuedConnection);
    }

private:
    static void mark()
    {
        const QByteArray path = qgetenv("DORVO_FRAME_MARKS");
        if (path.isEmpty())
            return;
        timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        if (FILE* f = std::fopen(path.constData(), "a")) {
            std::fprintf(f, "window %lld\n", static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000);
            std::fclose(f);
        }
    }

    bool m_painted = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    BareWindow window;
    window.setWindowTitle(QStringLiteral("bare window"));
    window.resize(1280, 820);
    window.show();
    return app.exec();
}
