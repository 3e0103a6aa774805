#pragma once
// The rephrase dialog of a suggestion: the user writes what they will try, and what may change, in
// their own words before taking it on.
#include "ui/capped_field.h"
#include "ui/overlays.h"

#include <QtCore/QJsonObject>

#include <optional>

class StyledText;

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
