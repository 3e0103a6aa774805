#pragma once
// The chevron at the end of Today's "More about today" row: it points down while the block is closed
// and turns half a turn as it opens, eased so reduced motion makes the turn instant.
#include <QtWidgets/QWidget>

class QVariantAnimation;

class TurningChevron : public QWidget {
    Q_OBJECT
public:
    // Starts at rest: turned when `open`.
    explicit TurningChevron(bool open, QWidget* parent = nullptr);
    // Turns to the state, animated when it changes.
    void turnTo(bool open);
    // 0 closed … 180 open.
    qreal angle() const { return m_angle; }
    QSize sizeHint() const override { return { 22, 22 }; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal m_angle;
    QVariantAnimation* m_anim;
};
