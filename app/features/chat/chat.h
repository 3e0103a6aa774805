#pragma once
// The chat screen as the shell drives it: the state of the shown chat drawn by the conversation
// view, with the operations the shell calls.
#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

class ChatConversationView;
class ChatScreenState;
class ChatStateModel;
class QAbstractButton;
class QAbstractScrollArea;
class QPlainTextEdit;

class ChatScreen : public QWidget {
    Q_OBJECT
public:
    struct Args {
        // Shown as the side panel of a split window.
        bool docked = false;
        // Given only when docked: the hide-chat button calls it.
        std::function<void()> onHide = {};
        // Created by the shell (always true there).
        bool inShell = true;
    };
    explicit ChatScreen(Args args, QWidget* parent = nullptr);

    // The shell's rebuild: whether the chat is the side panel, and its hide action then.
    void setDocked(bool docked, std::function<void()> onHide);
    bool docked() const { return m_args.docked; }

    // Gives keyboard focus to the composer.
    void focusComposer();
    // Replaces the composer's text.
    void prefill(const QString& text);
    // After the next frame, eases the conversation to the newest message.
    void scrollToLatest();
    // Starts dictation into the composer, or stops the one running.
    QCoro::Task<void> toggleVoice();
    // Live system speech recognition is running; the talk key leaves it alone then.
    bool liveRecognition() const { return false; }

    bool listening() const { return m_listening; }
    QPlainTextEdit* composer() const;
    QAbstractScrollArea* conversation() const;
    QAbstractButton* hideButton() const;
    ChatScreenState* state() const { return m_state; }
    ChatConversationView* view() const { return m_view; }

private:
    Args m_args;
    ChatScreenState* m_state;
    ChatStateModel* m_model;
    ChatConversationView* m_view;
    bool m_listening = false;
};
