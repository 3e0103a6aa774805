#pragma once
// The chats list (or the archive) as a page over the chat and the two naming operations the chat's own
// menu shares.
#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

class QPushButton;
class QVBoxLayout;
class SubPage;

// What the chats page closes with: the chat to show. The title is empty for the main chat and a new one.
struct ChatPick {
    QString id;
    QString title;
    bool operator==(const ChatPick&) const = default;
};

class ChatsScreen : public QWidget {
    Q_OBJECT
public:
    struct Args {
        // The chat on screen; its row is highlighted.
        QString current;
        bool archived = false;
    };
    explicit ChatsScreen(Args args, QWidget* parent = nullptr);
    ~ChatsScreen() override;

    // Pushes the page on the navigator above `context` and completes when it closes: the pick, or none.
    static QCoro::Task<std::optional<ChatPick>> open(QWidget* context, QString current, bool archived = false);

    QCoro::Task<void> load();
    QCoro::Task<void> newChat();
    QCoro::Task<void> setArchived(QJsonObject chat, bool archived);
    // The long press of a row other than the main chat's.
    QCoro::Task<void> showActions(QJsonObject chat);
    QCoro::Task<void> openArchive();
    // Leaves the page with a pick (or none).
    void close(std::optional<ChatPick> pick);

    // The row texts.
    static QString _title(const QJsonObject& chat);
    static QString preview(const QJsonObject& chat);
    // The time of a row in the device's local time; empty when `at` does not parse.
    static QString _when(const QString& at, const QDateTime& now = QDateTime::currentDateTime());

    const Args& args() const { return m_args; }
    const QList<QJsonObject>& chats() const { return m_chats; }
    bool loading() const { return m_loading; }
    bool creating() const { return m_creating; }
    const std::exception_ptr& error() const { return m_error; }
    SubPage* page() const { return m_page; }
    // Null on the archive.
    QPushButton* newChatButton() const { return m_new; }
    // What the page closed with so far.
    const std::optional<ChatPick>& result() const { return *m_result; }

private:
    void rebuild();
    QWidget* _tile(const QJsonObject& chat);
    QCoro::Task<void> pullRefresh();

    Args m_args;
    QList<QJsonObject> m_chats;
    bool m_loading = true;
    bool m_creating = false;
    std::exception_ptr m_error;
    std::shared_ptr<std::optional<ChatPick>> m_result;

    SubPage* m_page = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_list = nullptr;
    QPushButton* m_new = nullptr;
};

// Asks for a new name (at most 60 characters) and stores it; the stored title, or none when the user
// cancelled or the call failed (said in a snack bar).
QCoro::Task<std::optional<QString>> renameChat(QWidget* context, QString id, QString title);
// Has the assistant name the chat; the title (possibly empty), or none on failure.
QCoro::Task<std::optional<QString>> suggestChatName(QWidget* context, QString id);
