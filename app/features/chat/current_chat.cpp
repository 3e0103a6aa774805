/*
 * Remembers the chat on screen between runs as a small UTF-8 text file under the app's support
 * directory. Both methods work out the path on each call and share no state, so a missing
 * directory, a missing file or a failed read ends as "no chat" instead of an error.
 */
#include "features/chat/current_chat.h"

#include "base/app_paths.h"

#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QStringList>

Q_LOGGING_CATEGORY(lcCurrentChat, "dorvo.chat.current")

namespace {

QString currentChatPath()
{
    const QString dir = appSupportDir();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/chat_current.txt");
}

} // namespace

QCoro::Task<std::optional<std::pair<QString, QString>>> CurrentChat::read()
{
    const QString path = currentChatPath();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    // A few bytes of id and title; anything larger is not ours.
    const QByteArray bytes = file.read(64 * 1024);
    if (file.error() != QFileDevice::NoError)
        co_return std::nullopt;
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    // An empty file still splits into one empty string, so the second test is the one that catches
    // it.
    if (lines.isEmpty() || lines.first().isEmpty())
        co_return std::nullopt;
    // A file holding just "42" gives ("42", ""); lines after the second are dropped.
    co_return std::make_pair(lines.first(), lines.size() > 1 ? lines.at(1) : QString());
}

QCoro::Task<void> CurrentChat::save(QString id, QString title)
{
    const QString path = currentChatPath();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCDebug(lcCurrentChat) << "cannot remember the current chat:" << file.errorString();
        co_return;
    }
    makePrivateFile(path);
    // A line break in a title would end it early when read back.
    QString oneLine = title;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    file.write((id + QLatin1Char('\n') + oneLine).toUtf8());
    co_return;
}
