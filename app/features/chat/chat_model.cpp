/*
 * Turns a page of chat messages from the server into rows, and rows into the entries the view
 * lists. parseChatPage() filters out what is not meant to be read, and foldRuns() then gathers
 * neighbouring rows of the same kind into groups. Both work purely on their arguments and keep the
 * order of the rows.
 */
#include "features/chat/chat_model.h"

#include "base/api_error.h"
#include "format.h"

#include <QtCore/QJsonArray>

namespace {

std::optional<QString> textIfPresent(const QJsonObject& element, QLatin1String key)
{
    // Null counts as not sent.
    const QJsonValue value = element.value(key);
    // A text sent as an empty string counts as present, so parseChatPage() does not fall back to
    // "content" for it.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return str(value);
}

} // namespace

QList<ChatMessage> parseChatPage(const QJsonObject& reply)
{
    const QJsonValue list = reply.value(QLatin1String("messages"));
    // A missing or malformed list gives an empty page, whereas a single element that is not an
    // object fails the whole page with a 502.
    const QJsonArray messages = list.isArray() ? list.toArray() : QJsonArray {};
    QList<ChatMessage> rows;
    rows.reserve(messages.size());
    for (const QJsonValue& value : messages) {
        if (!value.isObject())
            throw ApiError(t()->serverError(502), 502);
        const QJsonObject element = value.toObject();
        QList<Attachment> att;
        const QJsonValue attachments = element.value(QLatin1String("attachments"));
        if (attachments.isArray()) {
            for (const QJsonValue& item : attachments.toArray())
                if (item.isObject())
                    att.append(Attachment::fromJson(item.toObject()));
        }
        const QString text
            = textIfPresent(element, QLatin1String("text")).value_or(str(element.value(QLatin1String("content"))));
        const QString role = str(element.value(QLatin1String("role")));
        if (role == QLatin1String("topic"))
            continue;
        // Bracketed texts are the server's notes to the assistant; they are shown only to carry files.
        if (att.isEmpty() && text.startsWith(QLatin1Char('[')))
            continue;
        ChatMessage row;
        row.role = role;
        row.content = text;
        row.att = std::move(att);
        row.at = textIfPresent(element, QLatin1String("at"));
        row.pos = textIfPresent(element, QLatin1String("pos"));
        row.kind = textIfPresent(element, QLatin1String("kind"));
        row.cid = textIfPresent(element, QLatin1String("cid"));
        rows.append(std::move(row));
    }
    return rows;
}

QList<ChatEntry> foldRuns(const QList<ChatMessage>& rows, const QSet<QString>& expanded)
{
    QList<ChatEntry> entries;
    entries.reserve(rows.size());
    const qsizetype count = rows.size();
    qsizetype a = 0;
    while (a < count) {
        const std::optional<QString>& kind = rows.at(a).kind;
        qsizetype end = a + 1;
        // Rows without a kind are not joined, even when they are neighbours.
        if (kind)
            while (end < count && rows.at(end).kind == kind)
                ++end;
        // The first row's position names the run, or its index if it has none. An index shifts
        // when rows are added before it, so such a run may not be found in expanded afterwards.
        const QString key = rows.at(a).pos.value_or(QString::number(a));
        // Rows of kinds none, x, x, x, none give three entries: a message, a group of three, a
        // message. With the group's key in expanded they give five messages. A run of one is not
        // grouped.
        if (end - a >= 2 && !expanded.contains(key)) {
            ChatEntry entry;
            entry.group = true;
            entry.key = key;
            entry.items = rows.mid(a, end - a);
            entries.append(std::move(entry));
        } else {
            for (qsizetype i = a; i < end; ++i) {
                ChatEntry entry;
                entry.message = rows.at(i);
                entries.append(std::move(entry));
            }
        }
        a = end;
    }
    return entries;
}
