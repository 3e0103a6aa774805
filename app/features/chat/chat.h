#pragma once
// The chat screen as the shell drives it: the state of the shown chat drawn by the conversation
// view, with the operations the shell calls.
#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

#include "platform/caps.h"
#include "platform/clipboard_images.h"

#include <QtCore/QList>
#include <QtCore/QStringList>

#include <functional>

struct Attachment;
class ChatConversationView;
class ChatScreenState;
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
    // Starts dictation into the composer, or stops the one running (reading aloud stops first).
    QCoro::Task<void> toggleVoice();
    // Live system speech recognition is running; the talk key leaves it alone then.
    bool liveRecognition() const { return Caps::liveRecognition(); }

    // Dictation is starting or recording.
    bool listening() const;
    QPlainTextEdit* composer() const;
    QAbstractScrollArea* conversation() const;
    QAbstractButton* hideButton() const;
    ChatScreenState* state() const { return m_state; }
    ChatConversationView* view() const { return m_view; }

    // --- The composer's attachments
    static constexpr int kMaxAttachments = 5;
    static constexpr qint64 kMaxAttachmentBytes = 20971520;
    // The extensions the file picker offers; the same ones the attachment store keeps.
    static const QStringList& attachExtensions();

    // The desktop's pickers: the chosen files' paths (none chosen: empty). `images` asks for pictures
    // only, `many` for more than one. Tests put their own in; null goes back to the file dialog.
    using FilePicker = std::function<QCoro::Task<QStringList>(QWidget* parent, bool images, bool many)>;
    static void setFilePicker(FilePicker picker);
    // The picker in use, for other screens that attach files the chat's way.
    static QCoro::Task<QStringList> pickAttachmentFiles(QWidget* parent, bool images, bool many);
    // The images on the clipboard; null goes back to the host's clipboard.
    using ClipboardReader = std::function<QCoro::Task<QList<ClipboardImage>>()>;
    static void setClipboardReader(ClipboardReader reader);

    // The attach button: a sheet of gallery, paste and file.
    QCoro::Task<void> _attach();
    // The clipboard's image as an attachment; `quiet` (Ctrl+V) says nothing when there is none.
    QCoro::Task<void> _pastePhoto(bool quiet = false);
    QCoro::Task<void> _addClipboardImages(QList<ClipboardImage> images, QString chat);
    // Copies picked files, then clipboard images, into pending attachments, within the limits.
    QCoro::Task<void> _addAttachments(QStringList files, QString chat, QList<ClipboardImage> clipboard = {});
    // A pending image's tile: the editor on its copy; the edit replaces it where it stands.
    QCoro::Task<void> _edit(Attachment attachment);

    // The header's chats button: the chats list, then the picked chat.
    QCoro::Task<void> openChats();

private:
    void _notifyAttachment(const QString& text);

    Args m_args;
    ChatScreenState* m_state;
    ChatConversationView* m_view;
};
