/*
 * Walks raw JSON text with a single cursor to list an object's keys as written. Each path step
 * moves the cursor forward, skipping the values before its target without parsing them into a
 * tree; once the target object is reached, its keys are collected. A step that fails ends the walk
 * with an empty list. The second function is plain list work that applies such an order to a set
 * of keys.
 */
#include "base/json_order.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <optional>

namespace {

// A forward reader over JSON text that skips values without building them.
class Reader {
public:
    explicit Reader(const QByteArray& text)
        : m_s(text)
    {
    }

    void blanks()
    {
        while (m_i < m_s.size() && (m_s[m_i] == ' ' || m_s[m_i] == '\n' || m_s[m_i] == '\r' || m_s[m_i] == '\t'))
            ++m_i;
    }
    bool at(char c)
    {
        blanks();
        return m_i < m_s.size() && m_s[m_i] == c;
    }
    bool take(char c)
    {
        if (!at(c))
            return false;
        ++m_i;
        return true;
    }
    // A string, decoded; none when the text holds no string here.
    std::optional<QString> string()
    {
        if (!at('"'))
            return std::nullopt;
        const qsizetype start = m_i++;
        while (m_i < m_s.size()) {
            const char c = m_s[m_i];
            // An escape is passed over as two bytes, so an escaped quote does not end the string.
            if (c == '\\') {
                m_i += 2;
                continue;
            }
            ++m_i;
            if (c == '"') {
                // Qt decodes the escapes; the brackets turn the lone string into a list it can
                // parse as a document.
                const QByteArray quoted = "[" + m_s.mid(start, m_i - start) + "]";
                const QJsonArray one = QJsonDocument::fromJson(quoted).array();
                if (one.size() != 1 || !one.first().isString())
                    return std::nullopt;
                return one.first().toString();
            }
        }
        return std::nullopt;
    }
    bool skipValue()
    {
        blanks();
        if (m_i >= m_s.size())
            return false;
        const char c = m_s[m_i];
        if (c == '"')
            return string().has_value();
        if (c == '{' || c == '[') {
            int depth = 0;
            while (m_i < m_s.size()) {
                const char d = m_s[m_i];
                // Strings are consumed whole, so a bracket inside one leaves the depth alone: in
                // {"a":"}"} only the last brace brings it back to 0.
                if (d == '"') {
                    if (!string())
                        return false;
                    continue;
                }
                if (d == '{' || d == '[') {
                    ++depth;
                } else if (d == '}' || d == ']') {
                    if (--depth == 0) {
                        ++m_i;
                        return true;
                    }
                }
                ++m_i;
            }
            return false;
        }
        // A number, true, false or null runs up to the next delimiter, its spelling unchecked; an
        // empty run fails.
        const qsizetype start = m_i;
        while (m_i < m_s.size() && m_s[m_i] != ',' && m_s[m_i] != '}' && m_s[m_i] != ']' && m_s[m_i] != ' '
            && m_s[m_i] != '\n' && m_s[m_i] != '\r' && m_s[m_i] != '\t')
            ++m_i;
        return m_i > start;
    }
    // Moves to the value of `key` in the object that starts here.
    bool enterKey(const QString& key)
    {
        if (!take('{'))
            return false;
        while (!at('}')) {
            const std::optional<QString> name = string();
            if (!name || !take(':'))
                return false;
            // The cursor now stands just after the colon. With a repeated key the first one wins.
            if (*name == key)
                return true;
            if (!skipValue())
                return false;
            if (!take(',') && !at('}'))
                return false;
        }
        return false;
    }
    // Moves to the item at `index` of the list that starts here.
    bool enterIndex(qsizetype index)
    {
        if (!take('['))
            return false;
        // For index 2 of [10,20,30], two values and their commas are skipped; an index past the
        // end fails at the missing comma.
        for (qsizetype n = 0; n < index; ++n) {
            if (at(']') || !skipValue() || !take(','))
                return false;
        }
        return !at(']');
    }
    QStringList keys()
    {
        QStringList out;
        if (!take('{'))
            return {};
        while (!at('}')) {
            const std::optional<QString> name = string();
            // Broken text gives no keys at all, not the ones read so far.
            if (!name || !take(':') || !skipValue())
                return {};
            if (!out.contains(*name))
                out << *name;
            if (!take(',') && !at('}'))
                return {};
        }
        return out;
    }

private:
    // A reference, not a copy: the text must outlive the reader.
    const QByteArray& m_s;
    qsizetype m_i = 0;
};

} // namespace

QStringList jsonKeysInOrder(const QByteArray& json, const QStringList& path)
{
    Reader reader(json);
    for (const QString& step : path) {
        bool number = false;
        const qsizetype index = step.toLongLong(&number);
        // A step counts as an index only where a list starts; at an object, "0" is an ordinary
        // key.
        const bool entered = reader.at('[') ? number && index >= 0 && reader.enterIndex(index) : reader.enterKey(step);
        if (!entered)
            return {};
    }
    return reader.keys();
}

// Keys a, b, c with the order c, x, a give c, a, b. Duplicates come out once.
QStringList inOrderOf(const QStringList& keys, const QStringList& order)
{
    QStringList out;
    for (const QString& key : order)
        if (keys.contains(key) && !out.contains(key))
            out << key;
    for (const QString& key : keys)
        if (!out.contains(key))
            out << key;
    return out;
}
