#include "ui/markdown_column.h"

#include "ui/sliced_column.h"

#include <QtCore/QRegularExpression>
#include <QtWidgets/QBoxLayout>

#include <utility>

namespace {

qsizetype indentOf(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && line.at(i) == QLatin1Char(' '))
        ++i;
    return i;
}

// The fence a line opens or closes: its character and length; none when the line is no fence.
struct Fence {
    QChar mark;
    qsizetype length = 0;
};

Fence fenceOf(QStringView line)
{
    const qsizetype at = indentOf(line);
    if (at > 3 || at >= line.size())
        return {};
    const QChar c = line.at(at);
    if (c != QLatin1Char('`') && c != QLatin1Char('~'))
        return {};
    qsizetype end = at;
    while (end < line.size() && line.at(end) == c)
        ++end;
    return end - at >= 3 ? Fence { c, end - at } : Fence {};
}

bool closesFence(QStringView line, const Fence& open)
{
    const Fence f = fenceOf(line);
    if (f.mark != open.mark || f.length < open.length)
        return false;
    return line.sliced(indentOf(line) + f.length).trimmed().isEmpty();
}

bool isDelimiterRow(QStringView line)
{
    static const QRegularExpression kRow(QStringLiteral("^\\s*\\|?\\s*:?-+:?\\s*(\\|\\s*:?-+:?\\s*)*\\|?\\s*$"));
    return line.contains(QLatin1Char('|')) && kRow.match(line).hasMatch();
}

// Where to cut a line that is too long: at the last space of the second half of `size`, else at `size`.
qsizetype cutPoint(QStringView line, qsizetype size)
{
    if (line.size() <= size)
        return line.size();
    for (qsizetype i = size; i > size / 2; --i)
        if (line.at(i - 1).isSpace())
            return i;
    return line.at(size - 1).isHighSurrogate() ? size - 1 : size;
}

} // namespace

QStringList markdownPieces(const QString& text, qsizetype size)
{
    size = qMax<qsizetype>(size, 16);
    if (text.size() <= size)
        return { text };
    const qsizetype hard = 2 * size;
    QStringList out;
    QString piece;
    Fence fence; // the fence the text is inside of, if any
    QString fenceLine; // the line that opened it
    QString tableHead; // the header rows of the table the text is inside of, if any
    QStringView previous;

    // Ends the piece here; what the next one needs to go on as the same block starts it.
    const auto cut = [&] {
        if (fence.length > 0)
            piece += QString(fence.length, fence.mark) + QLatin1Char('\n');
        out.append(piece);
        piece.clear();
        if (fence.length > 0)
            piece = fenceLine + QLatin1Char('\n');
        else if (!tableHead.isEmpty())
            piece = tableHead;
    };

    for (QStringView line : QStringView(text).tokenize(QLatin1Char('\n'))) {
        if (fence.length > 0) {
            if (closesFence(line, fence))
                fence = {};
        } else if (const Fence f = fenceOf(line); f.length > 0) {
            fence = f;
            fenceLine = line.toString();
            tableHead.clear();
        } else if (line.trimmed().isEmpty() || !line.contains(QLatin1Char('|'))) {
            tableHead.clear();
        } else if (tableHead.isEmpty() && isDelimiterRow(line) && previous.contains(QLatin1Char('|'))) {
            tableHead = previous.toString() + QLatin1Char('\n') + line.toString() + QLatin1Char('\n');
        }
        previous = line;

        // A line far too long for one piece goes on in the next ones, a cut at a time.
        while (line.size() > hard) {
            const qsizetype at = cutPoint(line, size);
            piece += line.first(at);
            piece += QLatin1Char('\n');
            line = line.sliced(at);
            const QString head = std::exchange(tableHead, QString()); // a row cut in two is no row
            cut();
            tableHead = head;
        }
        piece += line;
        piece += QLatin1Char('\n');
        const bool blockEnds = fence.length == 0 && line.trimmed().isEmpty();
        if ((piece.size() >= size && blockEnds) || piece.size() >= hard)
            cut();
    }
    if (!piece.trimmed().isEmpty())
        out.append(piece);
    return out;
}

MarkdownColumn::MarkdownColumn(ChatMarkdown::Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void MarkdownColumn::setText(const QString& text)
{
    if (text == m_args.text)
        return;
    m_args.text = text;
    rebuild();
}

void MarkdownColumn::rebuild()
{
    if (m_column) {
        // Later, not now: a new text may arrive from inside one of its views' own events.
        m_column->hide();
        m_column->setParent(nullptr);
        m_column->deleteLater();
    }
    m_pieces = markdownPieces(m_args.text, kPieceChars);
    m_laidOut = 0;
    ChatMarkdown::Args each = m_args;
    each.text.clear();
    m_column = new SlicedColumn(
        m_pieces.size(),
        [this, each](qsizetype i) mutable {
            each.text = m_pieces.at(i);
            m_laidOut += each.text.size();
            return new ChatMarkdown(each);
        },
        ChatMarkdown::kBlockSpacing, nullptr, 1);
    // Pieces scrolled far past are laid out again if the view comes back: a megabyte read to its end
    // keeps a few screens of laid-out text, and each layout of the column stays as cheap as the first.
    m_column->setDropsFarRows(true);
    m_layout->addWidget(m_column);
}
