#pragma once
// The receipt under a reply that moved one block of today's plan: the block's title, its old and new
// start, "Show in plan" and, where the block can be put back, Undo. Stateless: the chat builds a new
// one whenever the reply's row changes.
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class StyledText;
class TextLink;
struct PlanChange;

class PlanReceipt : public QWidget {
    Q_OBJECT
public:
    struct Args {
        std::shared_ptr<PlanChange> change;
        std::function<void()> onOpen = {};
        // None while an undo is in flight: the button shows disabled.
        std::function<void()> onUndo = {};
    };
    explicit PlanReceipt(Args args, QWidget* parent = nullptr);

    StyledText* titleText() const { return m_title; }
    StyledText* timeLine() const { return m_time; }
    TextLink* openButton() const { return m_open; }
    // Null when the change cannot be undone.
    TextLink* undoButton() const { return m_undo; }

    bool hasHeightForWidth() const override { return true; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    StyledText* m_title;
    StyledText* m_time;
    TextLink* m_open;
    TextLink* m_undo = nullptr;
};
