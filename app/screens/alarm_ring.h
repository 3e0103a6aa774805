#pragma once
// The ringing alarm's page: a chime and the morning phrase repeated with rising volume for up to ten
// minutes (a nudge every third time), the clock, and the ways out: I'm up or the photo check, ten
// more minutes, later, a note to the assistant, close. The host starts it in a window of its own and
// tells it when the user left, when the alarm stopped elsewhere and when to ring again.
#include "alarm_item.h"
#include "alarm_texts.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kit {
class MethodChannel;
} // namespace kit
class OneShot;
class QLineEdit;
class QTimer;
class StyledText;

// The ring's sense of time; tests put in a clock of their own so ten minutes pass at once.
class RingClock {
public:
    virtual ~RingClock() = default;
    virtual QDateTime now() const;
    // Calls `done` once `delay` has passed, unless `context` has gone by then.
    virtual void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> done);

    std::chrono::milliseconds pause { 50000 }; // between two repeats
    std::chrono::milliseconds limit { 600000 }; // the whole ring
    std::chrono::milliseconds tick { 10000 }; // the shown clock
    std::chrono::milliseconds unlock { 60000 }; // the host's unlock before the camera
    std::chrono::milliseconds check { 60000 }; // keeping, uploading and judging a photo
    std::chrono::milliseconds remark { 2000 }; // the assistant's words on an accepted photo stay
};

// Takes the wake-up photo: a JPEG of at most 1280 px a side, quality 80, in the app's private
// temporary folder; on the desktop through a dialog with the computer's camera. None when the user
// cancelled; fails when there is no camera.
class WakeCamera {
public:
    virtual ~WakeCamera() = default;
    virtual QCoro::Task<std::optional<QString>> take(QWidget* context);
    // A photo taken while an earlier page was gone; none here.
    virtual QCoro::Task<std::optional<QString>> lost();
};

class AlarmRing : public QWidget {
    Q_OBJECT
public:
    struct Args {
        std::shared_ptr<RingClock> clock = {};
        std::shared_ptr<WakeCamera> camera = {};
    };
    explicit AlarmRing(QWidget* parent = nullptr);
    AlarmRing(Args args, QWidget* parent = nullptr);
    ~AlarmRing() override;

    // The state the page shows.
    const QString& phraseText() const { return m_phraseText; }
    bool quiet() const { return m_quiet; }
    bool soundOver() const { return m_soundOver; }
    bool busy() const { return m_busy; }
    bool photoRequired() const { return m_photoRequired; }
    bool checking() const { return m_checking; }
    int photoTries() const { return m_photoTries; }
    const std::optional<QString>& photoRemark() const { return m_photoRemark; }
    bool sending() const { return m_sending; }
    const std::optional<QString>& reply() const { return m_reply; }
    bool finished() const { return m_finished; }
    const std::optional<QJsonObject>& brief() const { return m_brief; }
    const QDateTime& shownTime() const { return m_shownTime; }
    int ringGeneration() const { return m_ringGeneration; }
    bool disabled() const { return m_busy || m_checking || m_sending; }
    QLineEdit* noteField() const { return m_note; }

    QCoro::Task<void> _start();
    QCoro::Task<void> _texts();
    QCoro::Task<void> _ring();
    QCoro::Task<Line> _withOwnText(Line phrase, QString lang);
    void _halt();
    void _restart();
    void _ended();
    void _onHost(const QString& method, const QVariant& arguments);
    QCoro::Task<void> _later();
    QCoro::Task<void> _snooze();
    QCoro::Task<void> _up();
    QCoro::Task<void> _photo();
    QCoro::Task<void> _check(QString photo);
    QCoro::Task<void> _write();
    // The marker that the camera is open, in the app's private temporary folder.
    static QString _cameraMark();
    // The postponed ring for a number of minutes from now, or for a picked clock time: today when
    // that is still ahead, else tomorrow.
    static QDateTime _laterTime(const QDateTime& now, std::optional<int> minutes, std::optional<QTime> picked);

Q_SIGNALS:
    // The state changed and the page was drawn again.
    void changed();
    // One ring loop ended, whatever stopped it.
    void loopEnded(int generation);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void redraw();
    void closeWindow();
    QCoro::Task<void> runRing();
    QCoro::Task<void> runUp();
    QCoro::Task<void> runPhoto();
    QCoro::Task<void> runCheck(QString photo);
    QCoro::Task<void> runWrite();
    QCoro::Task<void> runLater();
    // A host action the page waits on; when it fails the page is usable again and says why.
    static QCoro::Task<void> settle(QPointer<AlarmRing> self, QCoro::Task<void> action);
    QCoro::Task<void> showFailure(QString text);

    std::shared_ptr<RingClock> m_clock;
    std::shared_ptr<WakeCamera> m_camera;
    std::unique_ptr<kit::MethodChannel> m_channel;

    QString m_phraseText;
    bool m_quiet = false;
    bool m_soundOver = false;
    bool m_busy = false;
    bool m_photoRequired = false;
    bool m_checking = false;
    int m_photoTries = 0;
    std::optional<QString> m_photoRemark;
    bool m_sending = false;
    std::optional<QString> m_reply;
    bool m_finished = false;
    std::optional<QJsonObject> m_brief;
    QDateTime m_shownTime;
    QTimer* m_ticker;
    std::shared_ptr<OneShot> m_repeatWait;
    int m_ringGeneration = 0;

    QLineEdit* m_note;
    QWidget* m_middleHolder;
    QWidget* m_middle = nullptr;
    QWidget* m_bottomHolder;
    QWidget* m_bottom = nullptr;
    QWidget* m_closeButton;
    StyledText* m_clockText;
    StyledText* m_dateText;
};
