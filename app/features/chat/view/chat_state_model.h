/*
 * Declares the adapter through which the conversation view reads and drives a ChatScreenState.
 * Getters and actions go to the state, except the few inline getters answered from m_voice and
 * m_modelLine. A change on either side reaches the view as the inherited changed signal, and the
 * view then reads the model again.
 */
#pragma once
// The chat's state as the conversation view reads it. Dictation and the model line are kept by
// their own parts; until they report here the view shows them idle.
#include "features/chat/view/view_model.h"

#include <QtCore/QPointer>

class ChatScreenState;

class ChatStateModel : public ChatViewModel {
    Q_OBJECT
public:
    explicit ChatStateModel(ChatScreenState* state, QObject* parent = nullptr);
    // Null once the state has been destroyed.
    ChatScreenState* state() const { return m_state; }

    // setVoice() replaces all the flags together, so a caller must also fill in those that are to
    // stay on; one left out falls back to false.
    struct Voice {
        bool listening = false;
        bool recognizing = false;
        bool starting = false;
        bool useGiga = false;
    };
    void setVoice(Voice voice);
    void setModelLine(std::optional<QString> line);

    QString chat() const override;
    QString chatTitle() const override;
    QList<ChatEntry> entries() const override;
    bool loading() const override;
    std::exception_ptr loadError() const override;
    std::optional<QString> older() const override;
    bool loadingOlder() const override;
    bool hasHidden() const override;
    bool showAll() const override;
    bool replyPending() const override;
    bool sending() const override;
    bool queueing() const override;
    bool flushing() const override;
    bool away() const override;
    int unread() const override;
    QString composerText() const override;
    QList<Attachment> attachments() const override;
    bool attaching() const override;
    bool listening() const override { return m_voice.listening; }
    bool recognizing() const override { return m_voice.recognizing; }
    bool voiceStarting() const override { return m_voice.starting; }
    bool useGiga() const override { return m_voice.useGiga; }
    std::optional<QString> modelLine() const override { return m_modelLine; }

    void load() override;
    void loadOlder() override;
    void showHidden() override;
    void expand(const QString& key) override;
    void retryOutbox() override;
    void onScroll(std::optional<double> offset, double maxExtent) override;
    void toBottom(bool force) override;
    void setComposerText(const QString& text) override;
    void setAttachments(const QList<Attachment>& attachments) override;
    void send() override;

private:
    // Not owned. It turns null by itself when the state goes.
    QPointer<ChatScreenState> m_state;
    Voice m_voice;
    // Without a value the view shows its own default text; an empty string would show an empty
    // line instead.
    std::optional<QString> m_modelLine;
};
