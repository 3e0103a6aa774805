#pragma once
// Text fields with a length limit that counts characters as the user sees them (an emoji, a flag or a
// letter with its accents counts once). Whatever arrives beyond the limit, typed, pasted or set, is cut
// before a character, never inside one; typing into a full field leaves its text as it was.
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

class StyledText;

class CappedLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CappedLineEdit(int limit, QWidget* parent = nullptr);
    int limit() const { return m_limit; }
    int length() const { return m_length; }

Q_SIGNALS:
    void lengthChanged(int length);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    friend class LineCap;
    void follow(const QString& text);
    int m_limit;
    int m_length = 0;
    QString m_kept;
    bool m_typing = false;
};

// Several lines; Tab moves on to the next control.
class CappedTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CappedTextEdit(int limit, QWidget* parent = nullptr);
    int limit() const { return m_limit; }
    int length() const { return m_length; }
    // Two lines, four for limits above 200.
    QSize sizeHint() const override;

Q_SIGNALS:
    void lengthChanged(int length);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    void enforce();
    int m_limit;
    int m_length = 0;
    QString m_kept;
    bool m_typing = false;
    bool m_enforcing = false;
};

// The usual counter under a field, "length/limit", muted and aligned to the end; it follows the field.
StyledText* lengthCounter(CappedLineEdit* field, QWidget* parent = nullptr);
StyledText* lengthCounter(CappedTextEdit* field, QWidget* parent = nullptr);
