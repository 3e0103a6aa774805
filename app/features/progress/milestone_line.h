#pragma once
// One row of the progress page's lists (quests, comebacks, rhythms, the chronicle and a sphere's
// milestones), and the words and icons of a milestone.
#include "ui/icons.h"
#include "ui/tokens.h"

#include <QtCore/QJsonObject>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QTimer;
class StyledText;

// The line text of a milestone by its kind; any other kind gives its title unchanged.
QString storyText(const QJsonObject& milestone);
// The icon of a milestone kind; sparkles for any other.
MaterialIcon kindIcon(const QString& kind);
// An ISO date or date-time as "dd.MM"; empty when it does not parse.
QString lineDate(const QJsonValue& value);

class MilestoneLine : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QString date;
        bool hasDate = false;
        int dateWidth = 44;
        AppIcon icon;
        ColorRef color;
        QString text;
        std::optional<QString> marks = {};
        QString why;
        std::optional<qint64> xp = {};
        // Press and hold, a right click or the menu key; none leaves the row inert.
        std::function<void()> onLongPress = {};
    };
    explicit MilestoneLine(Args args, QWidget* parent = nullptr);

    StyledText* textView() const { return m_text; }
    StyledText* dateView() const { return m_date; }
    // Null when the row has no second line / no experience.
    StyledText* marksView() const { return m_marks; }
    StyledText* xpView() const { return m_xp; }
    bool hasLongPress() const { return bool(m_onLongPress); }

    static constexpr int kHoldMs = 500;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> m_onLongPress;
    QTimer* m_hold = nullptr;
    StyledText* m_date = nullptr;
    StyledText* m_text;
    StyledText* m_marks = nullptr;
    StyledText* m_xp = nullptr;
};
