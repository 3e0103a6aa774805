#pragma once
// Long Markdown (assistant answers, notes, documents) as a styled view, and Markdown as plain text.
// GitHub-flavoured: tables, strikethrough, fenced code, task lists and autolinks. Raw HTML is never
// interpreted: it shows as the text it is.
#include "ui/rich_text.h"
#include "ui/tokens.h"

#include <QtCore/QHash>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

class QContextMenuEvent;
class QMenu;
class QVBoxLayout;
class MarkdownTable;

namespace markdown {
struct Block;
}

// Markdown to plain text for copying, sharing and previews: list items start with "• ", table cells are
// joined by " · " one row per line, at most one empty line in a row, trimmed.
QString markdownToPlain(const QString& text);

// Whether `ChatMarkdown` lays the tables of a text out at their natural column widths: when some line
// written as "| … |" holds four or more cells. Otherwise the columns share the width equally.
bool naturalTableColumns(const QString& text);

class TextSelection;

// Renders Markdown in the chat style. Body 16 px at line height 1.625 in `ink` unless `size`, `height`
// or `color` say otherwise; links open through `openLink`. As tall as its content. Nothing is selectable
// unless `selectable` asks for it: then the mouse selects across the blocks, and a right click offers
// the usual Copy and Select All.
class ChatMarkdown : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QString text;
        std::optional<qreal> size = {};
        std::optional<qreal> height = {};
        ColorRef color = {};
        bool selectable = false;
    };
    explicit ChatMarkdown(Args args, QWidget* parent = nullptr);
    ~ChatMarkdown() override;

    // The gap between blocks, px.
    static constexpr int kBlockSpacing = 12;

    void setText(const QString& text);
    const QString& text() const { return m_args.text; }
    // Body size and line height (px) in force.
    qreal bodySize() const;
    qreal bodyLineHeight() const;
    // The tables, in the order they appear.
    QList<MarkdownTable*> tables() const;
    // Null unless selectable.
    TextSelection* selection() const { return m_selection; }
    // The menu a right click opens; null unless selectable. The caller owns it.
    QMenu* contextMenu();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void rebuild();

    Args m_args;
    QVBoxLayout* m_layout;
    TextSelection* m_selection = nullptr;
};

// One rendered table: cells drawn from text documents, hairline borders around and between them. Wider
// than its view, it scrolls sideways (wheel, shift + wheel or touchpad) without a visible scroll bar.
class MarkdownTable : public QWidget {
    Q_OBJECT
public:
    struct Cell {
        std::shared_ptr<markdown::Block> content; // the cell's inline text
        int align = 0; // 0 default, 1 left, 2 centre, 3 right
        bool header = false;
    };
    struct Style {
        qreal size = 16;
        qreal lineHeight = 26;
        ColorRef color = {};
    };
    MarkdownTable(QList<QList<Cell>> rows, bool natural, Style style, QWidget* parent = nullptr);
    ~MarkdownTable() override;

    bool naturalColumns() const { return m_natural; }
    // Column widths (borders included) when laid out at a view width.
    QList<qreal> columnWidths(qreal viewWidth) const;
    QList<qreal> columnWidths() const { return columnWidths(width()); }
    // Width of the whole table at a view width; more than the view width means it scrolls.
    qreal tableWidth(qreal viewWidth) const;
    int scrollOffset() const { return m_offset; }
    void scrollTo(int offset);
    // The address of the link at a point of the view; empty where there is none.
    QString linkAt(const QPoint& pos) const;
    QString cellText(int row, int column) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void wheelEvent(QWheelEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    struct Layout {
        QList<qreal> columns; // widths, borders included
        QList<qreal> rows; // heights
        qreal width = 0;
        qreal height = 0;
    };
    void ensureDocuments() const;
    Layout layoutFor(qreal viewWidth) const;
    Layout layoutFor(qreal viewWidth, bool natural) const;
    QString linkAtTable(const QPointF& tablePos) const;

    QList<QList<Cell>> m_rows;
    int m_columnCount = 0;
    bool m_natural;
    Style m_style;
    int m_offset = 0;
    QString m_pressedLink;
    mutable std::optional<AppTokens> m_builtFor;
    mutable QList<QList<std::shared_ptr<QTextDocument>>> m_docs;
    mutable QHash<qreal, Layout> m_layouts;
};
