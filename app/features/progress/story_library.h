#pragma once
// The monthly stories the assistant writes: one card per month, writing the current month's story on
// demand, and the way to what helped. While the server writes, the page reads itself again every 20 s.
#include "ui/layout.h"
#include "ui/surfaces.h"

#include <QtCore/QJsonObject>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;
class WhileWriting;

// One month of the library: its name, the story's title and whether it is final and edited.
class MonthCard : public GlassCard {
    Q_OBJECT
public:
    MonthCard(const QJsonObject& item, std::function<void()> onTap, QWidget* parent = nullptr);
    StyledText* monthText() const { return m_month; }
    StyledText* titleText() const { return m_title; }
    StyledText* statusText() const { return m_status; }

    // The title without its leading part up to the first dash; the month's name when nothing is left.
    static QString titleOf(const QString& title, const QString& month);
    static QString statusOf(const QJsonObject& item);

private:
    StyledText* m_month;
    StyledText* m_title;
    StyledText* m_status;
};

class StoryLibraryScreen : public SubPage {
    Q_OBJECT
public:
    explicit StoryLibraryScreen(QWidget* parent = nullptr);

    QCoro::Task<void> load();
    // Asks the server to write the month's story now; a failure is not told.
    QCoro::Task<void> writeNow(QString month);
    // Opens a month's page; the library reads itself again when it closes.
    QCoro::Task<void> openMonth(QString month);

    const std::optional<QJsonObject>& answer() const { return m_answer; }
    std::exception_ptr error() const { return m_error; }
    WhileWriting* writing() const { return m_writing; }
    // The write-now button (in the list or the empty state), or null when it is not offered.
    QPushButton* writeNowButton() const { return m_writeNow; }

protected:
    void changeEvent(QEvent* event) override;

private:
    bool isWriting() const;
    void render();

    QVBoxLayout* m_column;
    WhileWriting* m_writing;
    std::optional<QJsonObject> m_answer;
    std::exception_ptr m_error;
    QPushButton* m_writeNow = nullptr;
};
