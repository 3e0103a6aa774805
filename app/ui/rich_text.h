#pragma once
// Light inline Markdown for short texts (chat bubbles, notices): links, bare web addresses, bold, italic
// and inline code, with list bullets and heading marks tidied line by line. And the view that draws such
// styled text, or any other text document, with tappable links.
#include "ui/tokens.h"

#include <QtCore/QHash>
#include <QtGui/QTextCharFormat>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

class QTextDocument;

// One piece of styled text: its own text, then its children, each styled on top of its parent.
struct TextSpan {
    QString text;
    QTextCharFormat style;
    // Set: a tap opens this address (through `openLink`).
    QString link;
    QList<TextSpan> children;

    QString toPlainText() const;
};

// The spans of `text` under one root whose style is `base`. Never fails; text that matches nothing comes
// back as one plain span.
TextSpan richText(const QString& text, const TextStyle& base, const AppTokens& tokens);

// The px size of a font, whichever unit it was given in; 0 when it has none.
qreal fontPx(const QFont& font);
// Sets a px size on a character format (whole px exactly, fractions through points).
void setFormatPx(QTextCharFormat& format, qreal px);

// Draws a text document built for the token set in force, rebuilt when that set changes. Wraps to its
// width, reports its height for a width, and opens a link on a click, with a pointing hand over links.
// Nothing in it can be edited; a selection made over it is drawn in the selection colours.
class DocumentView : public QWidget {
    Q_OBJECT
public:
    explicit DocumentView(QWidget* parent = nullptr);
    ~DocumentView() override;

    // The document as built for the current token set.
    QTextDocument* document() const;
    // The address of the link at a point; empty where there is none.
    QString linkAt(const QPoint& pos) const;
    // The width of the longest line when nothing wraps.
    qreal naturalWidth() const;
    // The characters from `start` to `end` drawn in the selection colours; an empty range draws none.
    void setSelectedRange(int start, int end);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    // Fills an empty document; called again whenever the token set in force changes.
    virtual void build(QTextDocument& document, const AppTokens& tokens) const = 0;
    // The content changed: build anew and lay out again.
    void invalidate();

    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void ensureBuilt() const;

    mutable std::unique_ptr<QTextDocument> m_document;
    mutable std::optional<AppTokens> m_builtFor;
    mutable std::optional<qreal> m_natural;
    // Heights by width for the built document: a scroll area measures its content at two widths (with
    // and without its bar) on every layout, and each new width lays the whole document out again.
    mutable QHash<int, int> m_heights;
    QString m_pressedLink;
    int m_selectedFrom = 0;
    int m_selectedTo = 0;
};

// Shows `richText` of a text: wraps, links open through `openLink`.
class RichTextView : public DocumentView {
    Q_OBJECT
public:
    RichTextView(const QString& text, const TextStyle& base, QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return m_text; }
    // The text colour; unset: the base style's colour, else `ink`.
    void setColor(ColorRef color);

protected:
    void build(QTextDocument& document, const AppTokens& tokens) const override;

private:
    QString m_text;
    TextStyle m_base;
    ColorRef m_color;
};

// Appends a span tree to a document's last block as one paragraph (line ends become line breaks), every
// line `lineHeight` px high when above 0.
void appendSpans(QTextDocument& document, const TextSpan& root, qreal lineHeight);
