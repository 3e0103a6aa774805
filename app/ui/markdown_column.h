#pragma once
// A Markdown text of any length (a review, a note, a story) in the chat style. A long text is cut into
// pieces near block ends, and the pieces are laid out a few at a time as the surrounding scroll area
// comes near them and let go of again when it is far past, so a megabyte opens as fast as a page and
// holds a few screens of it however far it is read.
#include "ui/markdown.h"

class SlicedColumn;
class QVBoxLayout;

// The pieces of a long Markdown text, each about `size` characters, cut after an empty line where one
// comes near there. A cut inside a fenced code block closes the fence and opens it again in the next
// piece, a cut inside a table repeats its header rows there, and a line far longer than `size` is cut
// inside (at a space when there is one, never inside a surrogate pair).
QStringList markdownPieces(const QString& text, qsizetype size);

class MarkdownColumn : public QWidget {
    Q_OBJECT
public:
    // Far more than any screen shows at once, little enough to lay out within a frame.
    static constexpr qsizetype kPieceChars = 4000;

    explicit MarkdownColumn(ChatMarkdown::Args args, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return m_args.text; }
    qsizetype pieceCount() const { return m_pieces.size(); }
    // How many characters of the text were laid out so far, counting a piece laid out again each time.
    qsizetype laidOutChars() const { return m_laidOut; }

private:
    void rebuild();

    ChatMarkdown::Args m_args;
    QStringList m_pieces;
    qsizetype m_laidOut = 0;
    QVBoxLayout* m_layout;
    SlicedColumn* m_column = nullptr;
};
