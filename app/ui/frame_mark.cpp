#include "ui/frame_mark.h"

#include <QtCore/QByteArray>
#include <QtCore/QEvent>
#include <QtCore/QMetaObject>
#include <QtCore/QSet>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cstdio>
#include <ctime>

namespace {

const QByteArray& marksFile()
{
    static const QByteArray path = qgetenv("DORVO_FRAME_MARKS");
    return path;
}

void writeMark(const char* name)
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    if (FILE* f = std::fopen(marksFile().constData(), "a")) {
        std::fprintf(f, "%s %lld\n", name, static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000);
        std::fclose(f);
    }
}

// Watches the paints of the whole application: a widget covered by its children gets no paint
// event of its own, so a paint of the widget or of anything inside it counts.
class FrameMark : public QObject {
public:
    FrameMark(QWidget* widget, std::function<void()> then)
        : QObject(widget)
        , m_widget(widget)
        , m_then(std::move(then))
    {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || m_seen)
            return false;
        auto* painted = qobject_cast<QWidget*>(watched);
        if (!painted || (painted != m_widget && !m_widget->isAncestorOf(painted)))
            return false;
        m_seen = true;
        qApp->removeEventFilter(this);
        // The paint pass flushes the frame to the window before the next queued call runs.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // `then` may take the widget, and this with it, away.
                const std::function<void()> then = std::move(m_then);
                deleteLater();
                then();
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    QWidget* m_widget;
    std::function<void()> m_then;
    bool m_seen = false;
};

} // namespace

void markStep(const char* name)
{
    if (!marksFile().isEmpty())
        writeMark(name);
}

void markFirstFrame(QWidget* widget, const char* name)
{
    if (marksFile().isEmpty() || !widget)
        return;
    // Only the first frame of each name counts: later reloads paint again.
    static QSet<QByteArray> asked;
    if (asked.contains(name))
        return;
    asked.insert(name);
    new FrameMark(widget, [name] { writeMark(name); });
}

void afterFirstFrame(QWidget* widget, std::function<void()> then)
{
    if (widget && then)
        new FrameMark(widget, std::move(then));
}
