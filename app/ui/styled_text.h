#pragma once
// Plain text in one of the app's text styles: exact line height, wrapping, a line limit with an ellipsis,
// or scaling down to fit. Never interprets markup: what it is given is what it shows.
// Most of what it shows comes from the server, so what it lays out is bounded (a text beyond
// `kMaxShownChars` is cut with an ellipsis) and laid out once per width; direction controls inside
// the text are dropped, so a name can never turn the rest of a line around.
#include "ui/tokens.h"

#include <QtCore/QHash>
#include <QtWidgets/QWidget>

#include <memory>

class QTextLayout;

// The text as a line may show it: explicit direction controls (embeddings, overrides, isolates)
// removed, cut after `limit` characters with an ellipsis, never inside a surrogate pair.
QString shownLine(const QString& text, qsizetype limit);

class StyledText : public QWidget {
    Q_OBJECT
public:
    StyledText(const QString& text, const TextStyle& style, QWidget* parent = nullptr);
    ~StyledText() override;

    // Far beyond any title, name or note line a person writes.
    static constexpr qsizetype kMaxShownChars = 4000;

    void setText(const QString& text);
    const QString& text() const { return m_text; }
    // What is laid out and drawn (see `shownLine`).
    const QString& shownText() const { return m_shown; }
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

    // Text layouts made by every styled text of the process so far; lets tests bound the work.
    static qint64 layoutCount();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int naturalLines(QTextLayout& layout, qreal width) const;
    // The layout at a width, made once until the width, text or look changes.
    QTextLayout& layoutAt(int width) const;
    qreal naturalWidth() const;
    void relayout();

    QString m_text;
    QString m_shown;
    // Lines by width (after the line limit plus one, enough to know whether the limit cut).
    mutable QHash<int, int> m_linesAt;
    mutable std::unique_ptr<QTextLayout> m_layout;
    mutable int m_layoutWidth = -1;
    mutable int m_layoutLines = 0;
    TextStyle m_style;
    ColorRef m_color;
    int m_maxLines = 0;
    bool m_wrap = true;
    bool m_scaleDown = false;
    bool m_heading = false;
    Qt::Alignment m_alignment = Qt::AlignLeft;
};
