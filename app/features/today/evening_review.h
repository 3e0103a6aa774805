#pragma once
// The evening review: a sheet where the day's tasks and plan entries get a decision each, staged here
// and undoable from a notice, and go to the server in one request with the good moment of the day.
// Nothing reaches the server before that request.
#include "ui/overlays.h"

#include <QtCore/QDate>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QVariantAnimation;
class QToolButton;
class QVBoxLayout;
class StyledText;

// Dictation for the moment field: the on-device engine's recording, or a scripted one in tests.
struct MomentDictation {
    class Session {
    public:
        virtual ~Session() = default;
        // Ends the recording; every phrase still pending reaches the phrase callback first.
        virtual QCoro::Task<void> stop() = 0;
        virtual QCoro::Task<void> cancel() = 0;
    };
    using Start = std::function<QCoro::Task<std::shared_ptr<Session>>(
        std::function<void(QString)> onPhrase, std::chrono::milliseconds endAfter, std::function<void()> onEnd)>;
    // Whether the model is there; without it (or without `start`) the field has no microphone.
    std::function<QCoro::Task<bool>()> isReady;
    Start start;
};

// The task editors the rows open; a row whose editor is not installed offers no edit action.
struct EveningEditors {
    // Context, due day, index, item key, list id, text; true when saved.
    std::function<QCoro::Task<bool>(QWidget*, std::optional<QString>, qint64, QString, QString, QString)> listTask;
    // Context and the plan row; true when saved.
    std::function<QCoro::Task<bool>(QWidget*, QJsonObject)> planTask;
};

class _EveningSheet : public ModalOverlay {
    Q_OBJECT
public:
    // Replaces the on-device engine of the moment field; an empty one puts it back.
    static void setDictation(MomentDictation dictation);
    static void setEditors(EveningEditors editors);
    // Tests shorten the notice timer by this factor (1: real time).
    static void setTimeScale(qreal scale);

    // Staged decisions by row id, in the order the ids were first staged.
    using Choices = QList<std::pair<QString, QString>>;
    struct Result {
        QString title;
        QString label;
        bool accepted = false;
    };

    _EveningSheet(QWidget* window, QJsonObject evening);
    ~_EveningSheet() override;

    // The date a move choice lands on: "tomorrow" the day after the reviewed day, any other the first
    // Sunday after that; the reviewed day is `now`'s date when the view's "day" does not parse.
    static QDate _moveDate(const QJsonObject& view, const QString& choice, const QDateTime& now);
    // The request body of a save, keys in a fixed order: each row goes only under the lists of its kind.
    static QByteArray _body(const QJsonObject& view, const Choices& choices, const QString& moment);
    static QString _rowId(const QJsonObject& row);

    QString _stateLabel(const QString& choice) const;
    bool _finished(const QJsonObject& row) const;
    static bool _folded(const QJsonObject& row);
    QList<QJsonObject> _rows() const;
    // Sets (or, without a choice, removes) a row's decision, with an undo notice for a new one.
    void _stage(const QString& id, const std::optional<QString>& choice);
    void _snack(const QString& text, std::function<void()> undo = {});
    void _scheduleNotice();
    void _clearNotice();
    bool _dirty() const;
    QCoro::Task<void> _close();
    QCoro::Task<void> _save();
    QCoro::Task<void> _edit(QJsonObject row);
    QCoro::Task<void> _refresh();
    QCoro::Task<void> _mic();

    const QJsonObject& view() const { return m_view; }
    const Choices& choices() const { return m_choices; }
    std::optional<QString> choiceOf(const QString& id) const;
    const std::optional<QList<Result>>& results() const { return m_results; }
    // The notice shown now (empty for none), and the time its timer was set to (none: no timer runs).
    QString noticeText() const;
    std::optional<std::chrono::milliseconds> noticeDuration() const { return m_noticeDuration; }
    bool isSaving() const { return m_saving; }
    bool isRecording() const { return m_recording; }
    bool micReady() const { return m_micReady; }
    QPlainTextEdit* momentField() const { return m_momentField; }
    QPushButton* mainButton() const { return m_mainButton; }
    QWidget* noticeBar() const { return m_noticeBar; }
    // What holds the bar: it grows and shrinks with the notice.
    QWidget* noticeSlot() const { return m_noticeSlot; }
    QPushButton* noticeUndo() const { return m_noticeUndo; }
    // A control of one row ("completion", "action", "move", "undo", "cancel", "tomorrow", "week",
    // "later"), or null when the row does not show it.
    QWidget* control(const QString& rowId, const QString& name) const;
    QWidget* body() const { return m_body; }

protected:
    QRect panelRect(const QSize& window) const override;
    QRect panelRectAt(const QSize& window, qreal progress) const override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Notice {
        QString text;
        std::function<void()> undo;
    };
    void setChoice(const QString& id, const std::optional<QString>& choice);
    void render();
    void renderRows();
    void renderNotice();
    void growNotice(bool open);
    void settleNotice();
    QWidget* _row(const QJsonObject& row);
    QString originalMoment() const;
    void momentEdited();
    void appendPhrase(const QString& phrase);
    bool blocked() const { return m_saving || m_editing; }

    QJsonObject m_view;
    Choices m_choices;
    QString m_moment;
    bool m_saving = false;
    bool m_editing = false;
    bool m_showAll = false;
    bool m_momentShown = false;
    bool m_recording = false;
    bool m_starting = false;
    bool m_micReady = false;
    bool m_asking = false;
    bool m_noticeFocused = false;
    std::shared_ptr<MomentDictation::Session> m_session;
    std::optional<QString> m_expandedId;
    std::optional<QList<Result>> m_results;
    std::optional<Notice> m_notice;
    std::optional<std::chrono::milliseconds> m_noticeDuration;

    StyledText* m_title;
    StyledText* m_dayText;
    QToolButton* m_closeButton;
    QScrollArea* m_scroll;
    QWidget* m_body;
    QWidget* m_rowsBox = nullptr;
    QVBoxLayout* m_bodyLayout;
    QVBoxLayout* m_rowsHost;
    QWidget* m_momentBox;
    StyledText* m_momentLabel;
    QPlainTextEdit* m_momentField;
    QToolButton* m_micButton;
    QPushButton* m_momentToggle;
    QWidget* m_noticeSlot;
    QWidget* m_noticeBar;
    StyledText* m_noticeText;
    QPushButton* m_noticeUndo;
    QToolButton* m_noticeClose;
    QPushButton* m_mainButton;
    QWidget* m_mainSpinner;
    QTimer* m_noticeTimer;
    QVariantAnimation* m_noticeGrow;
    bool m_noticeOpen = false;
};

// Opens the evening review over the context's window; without a view it reads "/api/evening" first
// (never from the disk copy). True when the review was saved.
QCoro::Task<bool> showEvening(QWidget* context, std::optional<QJsonObject> evening = {});
