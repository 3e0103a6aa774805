#pragma once
// What the conversation view starts from its overflow menu, a message's menu and the model line:
// new chat, rename and suggested name, archive, hiding and restoring messages, the settings page,
// reading aloud, copying. Each step after a wait checks the screen is still there.
#include "features/chat/chat_model.h"

#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <qcoro/qcorotask.h>

#include <functional>

class ChatScreenState;
class QMenu;
class QWidget;

class ChatActions : public QObject {
    Q_OBJECT
public:
    struct Args {
        QWidget* screen = nullptr;
        ChatScreenState* state = nullptr;
        std::function<bool()> docked;
        std::function<void()> openChats;
    };
    explicit ChatActions(Args args, QObject* parent = nullptr);

    // The overflow menu's entries, built afresh each time, in order.
    QStringList menuEntries() const;
    // The menu itself at the anchor; the chosen entry runs once it closes.
    QMenu* buildMenu();
    void openMenu(QWidget* anchor);
    void choose(const QString& value);

    QCoro::Task<void> _newChat();
    QCoro::Task<void> _retitle(bool rename);
    QCoro::Task<void> _archiveChat();
    QCoro::Task<void> _hideAbove(ChatMessage message);
    QCoro::Task<void> _restoreHidden();
    QCoro::Task<void> openSettings();
    QCoro::Task<void> _messageMenu(ChatMessage message);
    QCoro::Task<void> _loadModel();
    QCoro::Task<void> switchReadAloud();

    static constexpr int kEntryHeight = 48;
    static constexpr int kIconSize = 20;

private:
    QCoro::Task<void> hide(std::optional<QString> before);
    // Runs one chat write; false once it failed (the toast says why) or the screen has gone.
    QCoro::Task<bool> write(QCoro::Task<QJsonObject> call);

    Args m_args;
    QPointer<QWidget> m_screen;
    QPointer<ChatScreenState> m_state;
};
