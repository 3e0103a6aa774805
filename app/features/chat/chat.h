#pragma once
// The chat screen as the shell drives it. Until the chat lands this is a stand-in: the chat's title,
// an empty conversation and the composer, with the operations the shell calls.
#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

class PageHeader;
class QPlainTextEdit;
class QScrollArea;
class QToolButton;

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
    QPlainTextEdit* composer() const { return m_composer; }
    QScrollArea* conversation() const { return m_conversation; }
    QToolButton* hideButton() const { return m_hide; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retext();

    Args m_args;
    PageHeader* m_header;
    QToolButton* m_hide;
    QScrollArea* m_conversation;
    QPlainTextEdit* m_composer;
    bool m_listening = false;
};
