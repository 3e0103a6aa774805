#pragma once
// The card that asks for this week's small change and, once it is chosen, shows it with a way to change
// it; under it, where the screen can open the chat, a row that offers to tell how last week's went.
#include "ui/overlays.h"

#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class GlassCard;
class QLineEdit;
class QVBoxLayout;
class QVariantAnimation;
class StyledText;

class WeekDecisionCard : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QJsonObject week;
        // Gets the server's overview after a successful choice, while the card is shown.
        std::function<void(const QJsonObject& week)> onChanged;
        // Opens the chat with a text; without it the ask-how row never shows.
        std::function<void(std::optional<QString>)> onOpenChat = {};
    };
    explicit WeekDecisionCard(Args args, QWidget* parent = nullptr);
    ~WeekDecisionCard() override;

    // The parent's copy of the week after a change; the flags stay.
    void setWeek(const QJsonObject& week);
    const QJsonObject& week() const { return m_args.week; }

    // Sends a choice: an option's id as text, "skip" or "custom" with the own text.
    QCoro::Task<void> choose(QString option, std::optional<QString> text = std::nullopt);
    // Asks for a change in the user's own words, then chooses it.
    QCoro::Task<void> custom(std::optional<QString> start = std::nullopt);

    bool busy() const { return m_busy; }
    bool changing() const { return m_changing; }
    void setChanging(bool changing);
    // Which face shows: "none", "busy", "options" or "chosen".
    QString face() const { return m_face; }
    GlassCard* card() const { return m_card; }

    static constexpr std::chrono::milliseconds kResize { 180 };

private:
    void render();
    QWidget* options(const QJsonObject& current);
    QWidget* chosen(const QJsonObject& current, const QString& choice);
    QWidget* askHow(const QString& lastTitle);
    void resizeFrom(int height);

    Args m_args;
    bool m_busy = false;
    bool m_changing = false;
    QString m_face;
    QWidget* m_clip;
    GlassCard* m_card;
    QWidget* m_ask = nullptr;
    QVBoxLayout* m_column;
    QVariantAnimation* m_resize;
};

// The dialog for a change in the user's own words: one field of at most 120 characters with a counter.
class WeekCustomDialog : public ModalOverlay {
    Q_OBJECT
public:
    WeekCustomDialog(QWidget* window, const QString& start);
    QLineEdit* field() const { return m_field; }
    StyledText* counter() const { return m_counter; }
    void focusField();

    static constexpr int kLimit = 120;

protected:
    QRect panelRect(const QSize& window) const override;

private:
    QLineEdit* m_field;
    StyledText* m_counter;
};

// Opens the dialog over the context's window: the trimmed text when the user chose, none otherwise.
QCoro::Task<std::optional<QString>> askWeekCustom(QWidget* context, QString start);
