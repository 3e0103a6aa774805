#pragma once
// Plain text in one of the app's text styles: exact line height, wrapping, a line limit with an ellipsis,
// or scaling down to fit. Never interprets markup: what it is given is what it shows.
#include "ui/tokens.h"

#include <QtWidgets/QWidget>

class QTextLayout;

class StyledText : public QWidget {
    Q_OBJECT
public:
    StyledText(const QString& text, const TextStyle& style, QWidget* parent = nullptr);
    ~StyledText() override;

    void setText(const QString& text);
    const QString& text() const { return m_text; }
    void setTextStyle(const TextStyle& style);
    const TextStyle& textStyle() const { return m_style; }
    // The text colour; unset: the style's colour, else the surrounding text colour.
    void setColor(ColorRef color);
    QColor color() const;
    // 0: as many lines as the text needs.
    void setMaxLines(int lines);
    void setWrap(bool wrap);
    void setAlignment(Qt::Alignment alignment);
    Qt::Alignment alignment() const { return m_alignment; }
    // One line, shrunk to fit the width when too long, never enlarged.
    void setScaleDown(bool on);
    // Announced as a heading to assistive technology.
    void setHeading(bool on);
    bool isHeading() const { return m_heading; }

    qreal lineHeight() const;
    // Lines shown at the given width (after the line limit).
    int lineCountFor(int width) const;
    // The factor the text is drawn at (below 1 only while scaled down).
    qreal drawScale() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int naturalLines(QTextLayout& layout, qreal width) const;
    qreal naturalWidth() const;
    void relayout();

    QString m_text;
    TextStyle m_style;
    ColorRef m_color;
    int m_maxLines = 0;
    bool m_wrap = true;
    bool m_scaleDown = false;
    bool m_heading = false;
    Qt::Alignment m_alignment = Qt::AlignLeft;
};
