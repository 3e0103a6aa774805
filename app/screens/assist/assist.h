#pragma once
// The quick-assist panel: a small voice front end to the assistant that a host opens over whatever
// lies behind it. It listens at once, shows what it heard, lets the user correct it, puts the message
// into the outbox for the main chat, asks the host ("brisko/assist") to deliver it and shows or reads
// the reply. It runs as an application instance of its own, started by the entry point for it.
#include <kit/engine.h>

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class AssistSpeech;
class ChatMarkdown;
class DictationSession;
class QPlainTextEdit;
class QScrollArea;
class QTimer;
class QVariantAnimation;
class RoundButton;
class Spinner;
class StyledText;
class SystemRecognizer;
class TextLink;
class _Wave;

// The persona and the server settings (in parallel), then the appearance, then the panel as the only
// view of a see-through window in the app's light or dark theme.
QCoro::Task<void> runAssist(QPointer<kit::Engine> engine);

enum class _Phase { listening, recognizing, review, thinking, done };

class AssistSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCloseDelay { 2500 };

    explicit AssistSheet(QWidget* parent = nullptr);
    ~AssistSheet() override;

    _Phase phase() const { return m_phase; }
    const QString& heard() const { return m_heard; }
    const QString& partial() const { return m_partial; }
    const std::optional<QString>& reply() const { return m_reply; }
    const std::optional<QString>& notice() const { return m_notice; }
    double level() const { return m_level; }
    int generation() const { return m_generation; }
    int systemGeneration() const { return m_systemGeneration; }
    bool starting() const { return m_starting; }
    bool locked() const { return m_locked; }
    bool handsFree() const { return m_handsFree; }
    const std::optional<QString>& cid() const { return m_cid; }
    const std::shared_ptr<DictationSession>& micSession() const { return m_micSession; }
    // The delayed close; tests shorten a running one.
    QTimer* closeTimer() const { return m_closeTimer; }
    QPlainTextEdit* editor() const { return m_editor; }
    // `heard` and `partial`, the empty ones left out, joined by a blank.
    QString _text() const;

    // The turn and its steps; each awaiting step drops its effect when the generation moved on.
    QCoro::Task<void> _start();
    QCoro::Task<void> _listen(bool more = false);
    QCoro::Task<void> _finishGiga(std::shared_ptr<DictationSession> session, int generation, bool send = false);
    void _heard(int generation, bool send = false);
    QCoro::Task<void> _sendNow();
    QCoro::Task<void> _send(QString text);
    void _onReply(const QVariantMap& reply);
    void _end(const QString& text);
    void _closeSoon();
    void _close();
    void _openChat();
    void _stopMic();

    // The circular button, the back action and a tap on the backdrop.
    void _primary();
    void _back();
    void _backdrop();

Q_SIGNALS:
    void levelChanged(double level);
    void changed();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildView();
    void rebuild();
    void placePanel();
    void setLevel(double level);
    QCoro::Task<bool> _useGiga();
    QCoro::Task<void> _listenGoogle(int generation);
    void onSystemError(const QString& error);
    void onSystemStatus(const QString& status);
    void onLifecycle(int state);
    void installChannel();
    void callHost(const QString& method, const QVariant& arguments = {});

    _Phase m_phase = _Phase::listening;
    QString m_heard;
    QString m_partial;
    std::optional<QString> m_reply;
    std::optional<QString> m_notice;
    double m_level = 0;
    std::shared_ptr<DictationSession> m_micSession;
    QMetaObject::Connection m_levelLink;
    std::unique_ptr<SystemRecognizer> m_system;
    bool m_recogniserReady = false;
    int m_generation = 0;
    int m_systemGeneration = -1;
    bool m_starting = false;
    bool m_locked = true;
    bool m_handsFree = false;
    std::optional<QString> m_cid;
    QTimer* m_closeTimer;
    bool m_sendWhenHeard = false;
    std::optional<bool> m_keepScreenOnSent;
    bool m_settingEditor = false;
    bool m_placeQueued = false;

    // The view.
    qreal m_dim = 0;
    QVariantAnimation* m_fade = nullptr;
    QWidget* m_panel = nullptr;
    StyledText* m_name = nullptr;
    RoundButton* m_voice = nullptr;
    QWidget* m_reviewNote = nullptr;
    QScrollArea* m_scroll = nullptr;
    StyledText* m_said = nullptr;
    ChatMarkdown* m_replyView = nullptr;
    QWidget* m_noticeBox = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    _Wave* m_wave = nullptr;
    Spinner* m_spinner = nullptr;
    StyledText* m_status = nullptr;
    TextLink* m_cancel = nullptr;
    RoundButton* m_more = nullptr;
    TextLink* m_toChat = nullptr;
    RoundButton* m_primary = nullptr;
};

// Five bars that follow the microphone level.
class _Wave : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kEase { 90 };
    explicit _Wave(QWidget* parent = nullptr);
    void setLevel(double level);
    // The height bar i (1 to 5) aims at for a level.
    static qreal barHeight(double level, int i);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_level = 0;
    double m_shown[5] = { 6, 6, 6, 6, 6 };
    double m_from[5] = { 6, 6, 6, 6, 6 };
    QVariantAnimation* m_anim;
};
