#pragma once
// The body of the chat screen: the header, the message list with its to-latest button, the cards
// under the list, the pending attachments, the composer row, the dictation line and the model line.
// It draws a `ChatViewModel` and redraws on its `changed`; it changes nothing itself but the pending
// attachments (removing one) and the opened folded runs, both through the model.
#include "features/chat/view/view_model.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

class ConversationList;
class ComposerField;
class KevaIcon;
class QBoxLayout;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;
class StyledText;
class TapSurface;
class QVariantAnimation;

// The neighbours the view starts; each is optional (unset: the control does nothing).
struct ChatViewHooks {
    std::function<void()> openChats;
    // The overflow menu, anchored at its button.
    std::function<void(QWidget* anchor)> openMenu;
    std::function<void(const ChatMessage&)> messageMenu;
    std::function<void(const ChatMessage&)> hideAbove;
    // The plan receipt under a reply that carries a plan change; null: none.
    std::function<QWidget*(const ChatMessage&)> planReceipt;
    std::function<void()> attach;
    std::function<void()> toggleVoice;
    // The microphone's long press.
    std::function<void()> openSettings;
    // The field's "paste photo" (quiet for Ctrl+V, which also pastes text).
    std::function<void(bool quiet)> pastePhoto;
    std::function<void(const Attachment&)> editAttachment;
    std::function<void(const QString& file)> openImage;
    std::function<void()> openModelSheet;
    // The header's read-aloud button: stops a reply being read, else switches reading aloud and
    // keeps the choice on the server.
    std::function<void()> switchReadAloud;
};

class ChatConversationView : public QWidget {
    Q_OBJECT
public:
    struct Args {
        ChatViewModel* model = nullptr;
        bool docked = false;
        std::function<void()> onHide = {};
        ChatViewHooks hooks = {};
    };
    explicit ChatConversationView(Args args, QWidget* parent = nullptr);
    ~ChatConversationView() override;

    void setDocked(bool docked, std::function<void()> onHide);
    void setHooks(ChatViewHooks hooks);
    void focusComposer();
    // The cards under the list (pending settings, drafts, routines) go here, top to bottom.
    QVBoxLayout* cardsLayout() const { return m_cards; }
    // The box around the cards: as tall as they are, but never more than leaves the conversation
    // half of the view's height; they scroll inside it.
    QScrollArea* cardsBox() const { return m_cardsBox; }
    QWidget* conversationArea() const { return m_area; }

    static constexpr int kMaxWidth = 680;
    // Entries up to which a conversation without older pages sits at the top.
    static constexpr int kShortChat = 6;

    // Parts, for the shell and tests.
    StyledText* titleText() const { return m_title; }
    StyledText* subtitleText() const { return m_subtitle; }
    KevaIcon* brandGlyph() const { return m_brand; }
    ConversationList* list() const { return m_list; }
    QWidget* loadingView() const { return m_loadingView; }
    QWidget* errorBox() const { return m_errorBox; }
    TapSurface* toLatestButton() const { return m_toLatest; }
    StyledText* unreadBadge() const { return m_badge; }
    ComposerField* composer() const { return m_field; }
    TapSurface* attachButton() const { return m_attach; }
    TapSurface* micButton() const { return m_mic; }
    TapSurface* sendButton() const { return m_send; }
    TapSurface* voiceButton() const { return m_voice; }
    TapSurface* chatsButton() const { return m_chats; }
    TapSurface* hideButton() const { return m_hide; }
    QWidget* attachmentStrip() const { return m_strip; }
    StyledText* dictationLine() const { return m_dictation; }
    StyledText* modelLineText() const { return m_modelLine; }

    // The list's rows, newest first: what each one is.
    enum class RowKind { typing, entry, top };
    RowKind rowKind(int index) const;
    // For an entry row: the entry it draws.
    const ChatEntry* rowEntry(int index) const;

protected:
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    struct RowPlan {
        RowKind kind;
        int entry = -1;
    };
    void build();
    void rebuild();
    void refreshHeader();
    void refreshArea();
    void refreshRows();
    void refreshStrip();
    void refreshComposer();
    void refreshSend();
    void placeFloating();
    void fitCards();
    QWidget* buildRow(int index);
    QWidget* buildTopRow();
    QWidget* buildMessage(const ChatMessage& message);
    void sendNow();
    bool composerKey(QKeyEvent* e);

    Args m_args;
    QPointer<ChatViewModel> m_model;
    std::exception_ptr m_errorShown;
    // Mixed into every row's signature: a new language builds every row again.
    quint64 m_textSalt = 0;
    QString m_language;
    QList<ChatEntry> m_entries;
    QList<RowPlan> m_rows;

    QHBoxLayout* m_headerRow = nullptr;
    KevaIcon* m_brand = nullptr;
    StyledText* m_title = nullptr;
    StyledText* m_subtitle = nullptr;
    TapSurface* m_voice = nullptr;
    TapSurface* m_chats = nullptr;
    TapSurface* m_hide = nullptr;
    TapSurface* m_more = nullptr;

    QWidget* m_area = nullptr;
    QWidget* m_loadingView = nullptr;
    QPointer<QWidget> m_errorBox;
    ConversationList* m_list = nullptr;
    TapSurface* m_toLatest = nullptr;
    StyledText* m_badge = nullptr;

    QScrollArea* m_cardsBox = nullptr;
    QString m_cardsChat; // the chat the cards box was last scrolled for
    QVBoxLayout* m_cards = nullptr;
    QWidget* m_strip = nullptr;
    QHBoxLayout* m_stripRow = nullptr;
    QWidget* m_frame = nullptr;
    ComposerField* m_field = nullptr;
    TapSurface* m_attach = nullptr;
    TapSurface* m_mic = nullptr;
    QWidget* m_micSpinner = nullptr;
    KevaIcon* m_micIcon = nullptr;
    TapSurface* m_send = nullptr;
    StyledText* m_dictation = nullptr;
    StyledText* m_modelLine = nullptr;
    QList<Attachment> m_stripShown;
    bool m_stripBuilt = false;
};
