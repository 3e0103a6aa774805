#pragma once
// The rephrase dialog of a suggestion: the user writes what they will try, and what may change, in
// their own words before taking it on.
#include "ui/overlays.h"

#include <QtCore/QJsonObject>
#include <QtWidgets/QPlainTextEdit>

#include <optional>

class StyledText;

// A multi-line field that keeps at most `limit` characters as the user sees them.
class CappedTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    CappedTextEdit(int limit, QWidget* parent = nullptr);
    int limit() const { return m_limit; }
    // Characters as the user sees them (grapheme clusters).
    static qsizetype visibleLength(const QString& text);
    // The text cut after `limit` such characters.
    static QString cut(const QString& text, int limit);
    QSize sizeHint() const override;

Q_SIGNALS:
    void lengthChanged(qsizetype length);

private:
    void enforce();
    int m_limit;
    bool m_enforcing = false;
};

class RewordDialog : public ModalOverlay {
    Q_OBJECT
public:
    RewordDialog(QWidget* window, const QJsonObject& suggestion, bool weekOpen);
    CappedTextEdit* whatField() const { return m_what; }
    CappedTextEdit* changeField() const { return m_change; }
    void focusFirst();

protected:
    QRect panelRect(const QSize& window) const override;

private:
    CappedTextEdit* m_what;
    CappedTextEdit* m_change;
};

struct RewordAnswer {
    QString action; // "try" or "week"
    QString what;
    QString change;
};

// Opens the dialog over the context's window; none when it is cancelled or dismissed.
QCoro::Task<std::optional<RewordAnswer>> askReword(QWidget* context, QJsonObject suggestion, bool weekOpen);

// What the user changed: "title" and "change" where the trimmed field differs from the text received.
QJsonObject rewordEdits(const QJsonObject& suggestion, const QString& what, const QString& change);
