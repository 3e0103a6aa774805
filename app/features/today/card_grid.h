#pragma once
// The cards the assistant picked for the home screen: half-width cards that follow each other share a
// row at equal height, every other card takes the full width.
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtWidgets/QWidget>

class CardGrid : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QList<QJsonObject> cards;
        // Block type to payload ("health" → the health block's data).
        QJsonObject blocks;
    };
    explicit CardGrid(Args args, QWidget* parent = nullptr);

    // "wide", "half" or the card's own "size" text.
    static QString sizeOf(const QJsonObject& card);
    // The rows in order: one card at full width, or two half cards side by side.
    const QList<QList<QWidget*>>& rows() const { return m_rows; }

private:
    QList<QList<QWidget*>> m_rows;
};

// One card: the health block for a "health" card, else a tinted card of title, value, rows, subtitle,
// progress and items. Every text is shown plain.
class DashCard : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QJsonObject card;
        QJsonObject blocks;
    };
    explicit DashCard(Args args, QWidget* parent = nullptr);
    // False for a "health" card without a health payload: it shows nothing.
    bool hasContent() const { return m_content; }

private:
    void build();
    Args m_args;
    bool m_content = false;
};
