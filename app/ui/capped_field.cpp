#include "ui/capped_field.h"

#include "base/text_length.h"
#include "ui/styled_text.h"

#include <QtCore/QScopedValueRollback>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QValidator>

#include <algorithm>

namespace {

// Whether a change from `kept` to `now` would grow a full field: typing into it changes nothing.
bool growsFull(const QString& kept, const QString& now, int limit)
{
    return now.size() > kept.size() && visibleLength(kept) == limit;
}

template <typename Field> StyledText* counterFor(Field* field, QWidget* parent)
{
    auto* counter = new StyledText(QString(), textStyle(12, QFont::Normal, 16), parent);
    counter->setObjectName(QStringLiteral("lengthCounter"));
    counter->setColor(&AppTokens::muted);
    counter->setAlignment(Qt::AlignRight);
    const auto show = [counter, limit = field->limit()](
                          int length) { counter->setText(QStringLiteral("%1/%2").arg(length).arg(limit)); };
    show(field->length());
    QObject::connect(field, &Field::lengthChanged, counter, show);
    return counter;
}

} // namespace

// Cuts the text before it is shown, so that the field's own signals carry only text within the limit;
// a key press that would grow a full field is refused, and the field takes back its text as it was.
class LineCap : public QValidator {
public:
    explicit LineCap(CappedLineEdit* field)
        : QValidator(field)
        , m_field(field)
    {
    }
    State validate(QString& input, int& cursor) const override
    {
        const int limit = m_field->m_limit;
        if (visibleLength(input) <= limit)
            return Acceptable;
        if (m_field->m_typing && growsFull(m_field->m_kept, input, limit))
            return Invalid;
        input = visiblePrefix(input, limit);
        cursor = std::min(cursor, int(input.size()));
        return Acceptable;
    }

private:
    CappedLineEdit* m_field;
};

CappedLineEdit::CappedLineEdit(int limit, QWidget* parent)
    : QLineEdit(parent)
    , m_limit(limit)
{
    setValidator(new LineCap(this));
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { follow(text); });
}

void CappedLineEdit::keyPressEvent(QKeyEvent* event)
{
    const QScopedValueRollback typing(m_typing, true);
    QLineEdit::keyPressEvent(event);
}

void CappedLineEdit::inputMethodEvent(QInputMethodEvent* event)
{
    const QScopedValueRollback typing(m_typing, true);
    QLineEdit::inputMethodEvent(event);
}

void CappedLineEdit::follow(const QString& text)
{
    m_kept = text;
    const int length = visibleLength(text);
    if (length != m_length) {
        m_length = length;
        Q_EMIT lengthChanged(length);
    }
}

CappedTextEdit::CappedTextEdit(int limit, QWidget* parent)
    : QPlainTextEdit(parent)
    , m_limit(limit)
{
    setTabChangesFocus(true);
    // Sentence capitals: nothing here asks the input method to keep lower case.
    setInputMethodHints(Qt::ImhMultiLine);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { enforce(); });
}

void CappedTextEdit::keyPressEvent(QKeyEvent* event)
{
    const QScopedValueRollback typing(m_typing, true);
    QPlainTextEdit::keyPressEvent(event);
}

void CappedTextEdit::inputMethodEvent(QInputMethodEvent* event)
{
    const QScopedValueRollback typing(m_typing, true);
    QPlainTextEdit::inputMethodEvent(event);
}

void CappedTextEdit::enforce()
{
    if (m_enforcing)
        return;
    const QString now = toPlainText();
    if (visibleLength(now) > m_limit) {
        const bool refused = m_typing && growsFull(m_kept, now, m_limit);
        const QString next = refused ? m_kept : visiblePrefix(now, m_limit);
        // The cursor stays where the change left it, or where it was before a refused one.
        const int cursor = textCursor().position() - (refused ? int(now.size() - next.size()) : 0);
        const QScopedValueRollback enforcing(m_enforcing, true);
        setPlainText(next);
        QTextCursor at = textCursor();
        at.setPosition(std::clamp(cursor, 0, int(next.size())));
        setTextCursor(at);
    }
    m_kept = toPlainText();
    const int length = visibleLength(m_kept);
    if (length != m_length) {
        m_length = length;
        Q_EMIT lengthChanged(length);
    }
}

QSize CappedTextEdit::sizeHint() const
{
    const int lines = m_limit > 200 ? 4 : 2;
    const int line = fontMetrics().lineSpacing();
    return { 320, lines * line + 2 * int(document()->documentMargin()) + 16 };
}

StyledText* lengthCounter(CappedLineEdit* field, QWidget* parent)
{
    return counterFor(field, parent);
}

StyledText* lengthCounter(CappedTextEdit* field, QWidget* parent)
{
    return counterFor(field, parent);
}
