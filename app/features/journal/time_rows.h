#pragma once
// One entry or plan of today's journal as the time screen lists it: time, a dot whose colour carries
// the state, the title, the details line and the "now" pill. Built anew at every redraw.
#include <QtCore/QDate>
#include <QtCore/QJsonObject>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <optional>

class Dot;
class Pill;
class StyledText;

class BlockRow : public QWidget {
    Q_OBJECT
public:
    struct Args {
        // The block as projected for today (it carries "date" and, when begun earlier, "carried").
        QJsonObject block;
        // Today in the display zone.
        QDate today;
        bool now = false;
        bool focused = false;
        // The plan's edit button, when the block is an editable plan.
        QWidget* editButton = nullptr;
    };
    explicit BlockRow(Args args, QWidget* parent = nullptr);

    bool isNow() const { return m_args.now; }
    bool isFocused() const { return m_args.focused; }
    const QJsonObject& block() const { return m_args.block; }
    QString timeText() const;
    QString titleText() const;
    QString detailsText() const;
    QColor dotColor() const;
    // Whether the time stands above the title (large text) rather than in its column.
    bool timeAbove() const { return m_timeAbove; }
    Pill* nowPill() const { return m_pill; }

    // The time label of a block: "00:00" when carried over from yesterday, else its "start".
    static QString timeOf(const QJsonObject& block);
    // The details line: category, "from yesterday", until, the two-zone start, arrival, done or plan.
    static QString detailsOf(const QJsonObject& block, const QDate& today);

    // The desktop's text scale; tests set one (none follows the screen).
    static qreal textScale();
    static void setTextScaleForTesting(std::optional<qreal> scale);

protected:
    void changeEvent(QEvent* event) override;

private:
    Args m_args;
    StyledText* m_time = nullptr;
    StyledText* m_title = nullptr;
    StyledText* m_details = nullptr;
    Dot* m_dot = nullptr;
    Pill* m_pill = nullptr;
    bool m_timeAbove = false;
};
