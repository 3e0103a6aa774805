/*
 * Draws the entries of a chat list: message bubbles with their attachment tiles, folded runs of
 * messages and the typing dots. A bubble builds its children once, in its constructor, and places
 * its box by hand: heightForWidth and resizeEvent both go through boxWidth, so the measured height
 * matches what is laid out. Tiles start as placeholders and look up their picture in a coroutine,
 * and the resize that follows makes the bubble measure again. Long text is cut by shownPart, and
 * showWhole opens the rest in a sheet, as markdown pieces where markdownPieces can split it and
 * otherwise as a plain view filled in the background.
 */
#include "features/chat/view/bubbles.h"

#include "base/async.h"
#include "base/bidi_controls.h"
#include "l10n/l10n.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/markdown.h"
#include "ui/overlays.h"
#include "ui/rich_text.h"
#include "ui/sliced_column.h"
#include "ui/styled_text.h"
#include "ui/text_selection.h"
#include "ui/tokens.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QCache>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextDocument>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <qcoro/qcorofuture.h>

#include <cmath>

namespace {

constexpr qreal kTileRadius = 12;
constexpr int kTileGap = 6;
constexpr int kGap = 9; // above and below an entry; the user's own take a third
constexpr QMargins kBoxPadding { 14, 10, 14, 10 };
constexpr int kLongPressMs = 500;
constexpr MaterialIcon kPictureIcon { 0xe3f4 }; // image
constexpr MaterialIcon kDocumentIcon { 0xe873 }; // description
constexpr MaterialIcon kBellIcon { 0xe7f4 }; // notifications
constexpr MaterialIcon kExpandIcon { 0xe5cf }; // expand_more

// Lines of a file's name in the placeholder: 3 in a square under 100, else 2.
int placeholderLines(int size)
{
    return size < 100 ? 3 : 2;
}

// The placeholder's insets, gap, icon and text sizes.
struct PlaceholderLook {
    int inset;
    int spacing;
    int icon;
    int text;
    int lineHeight;
    // The icon above `lines` lines, with the insets.
    int heightFor(int lines) const { return 2 * inset + icon + spacing + lines * lineHeight; }
};

// Picks the sizes by the square's side. Three lines in the roomy look need 2 * 6 + 16 + 4 + 3 * 15
// = 77 px, so a square of 88 keeps it while one of 64 takes the tighter look, which needs 8 + 14 +
// 2 + 39 = 63.
PlaceholderLook placeholderLook(int size)
{
    if (size >= 100)
        return { .inset = 12, .spacing = 6, .icon = 20, .text = 12, .lineHeight = 15 };
    const PlaceholderLook roomy { .inset = 6, .spacing = 4, .icon = 16, .text = 12, .lineHeight = 15 };
    // The icon above three lines of the name must fit the square, or the last line is cut off: the
    // composer strip's small squares take a tighter look.
    if (roomy.heightFor(placeholderLines(size)) <= size)
        return roomy;
    return { .inset = 4, .spacing = 2, .icon = 14, .text = 11, .lineHeight = 13 };
}

TextStyle bodyStyle()
{
    return textStyle(16, QFont::Normal, 26);
}

// Decoded thumbnails by file and width, so scrolling back over photos decodes nothing again.
QCache<QString, QImage>& thumbnails()
{
    // The limit is in bytes, 48 MiB, because each entry is inserted with its image's byte size as
    // the cost. The cache owns its images and may drop one at any insert, so callers copy the
    // QImage out and don't keep the pointer.
    static QCache<QString, QImage> cache(48 * 1024 * 1024);
    return cache;
}

// Runs on a pool thread, so it touches neither widgets nor the thumbnail cache. A file of 4000 by
// 3000 at width 400 is read as 400 by 300; smaller pictures are not enlarged, and a file that
// can't be read gives a null image.
QImage decodeThumbnail(const QString& path, int width)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // Scaling inside the reader spares a full-size image in memory where the format supports it.
    // The height is kept at 1 or more: 10000 by 10 at width 400 would otherwise round to 0.
    if (full.isValid() && full.width() > width)
        reader.setScaledSize(QSize(width, qMax(1, qRound(full.height() * qreal(width) / full.width()))));
    return reader.read();
}

// Traces the outline clockwise from the top left. Three corners have radius 16 and one bottom
// corner 8: the right one for the user's bubble, the left one for the others.
QPainterPath bubblePath(const QRectF& r, bool mine)
{
    const qreal big = 16;
    const qreal bl = mine ? 16 : 8;
    const qreal br = mine ? 8 : 16;
    QPainterPath path;
    path.moveTo(r.left() + big, r.top());
    path.lineTo(r.right() - big, r.top());
    path.quadTo(r.right(), r.top(), r.right(), r.top() + big);
    path.lineTo(r.right(), r.bottom() - br);
    path.quadTo(r.right(), r.bottom(), r.right() - br, r.bottom());
    path.lineTo(r.left() + bl, r.bottom());
    path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - bl);
    path.lineTo(r.left(), r.top() + big);
    path.quadTo(r.left(), r.top(), r.left() + big, r.top());
    path.closeSubpath();
    return path;
}

// The fill and corners of a bubble; the assistant's own stand on the page without one.
class BubbleBox : public QWidget {
public:
    BubbleBox(bool mine, bool error, QWidget* parent)
        : QWidget(parent)
        , m_mine(mine)
        , m_error(error)
    {
        setObjectName(QStringLiteral("bubbleBox"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_mine && !m_error)
            return;
        const AppTokens& set = tokens(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The error colour goes first, so an error entry is rose whichever side it stands on.
        p.setBrush(m_error ? withOpacity(set.hue(Hue::rose), 0.09) : set.surfaceHigh);
        p.drawPath(bubblePath(QRectF(rect()), m_mine));
    }

private:
    bool m_mine;
    bool m_error;
};

// Gives the local time of day, or an empty string when the stamp is missing, empty or unreadable.
// The formats are tried in turn, the last with spaces turned into "T". A stamp of 09:30 UTC reads
// 11:30 on a machine two hours ahead.
QString hhmm(const std::optional<QString>& at)
{
    if (!at || at->isEmpty())
        return {};
    QDateTime parsed = QDateTime::fromString(*at, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(*at, Qt::ISODate);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(QString(*at).replace(QLatin1Char(' '), QLatin1Char('T')), Qt::ISODate);
    if (!parsed.isValid())
        return {};
    return parsed.toLocalTime().toString(QStringLiteral("HH:mm"));
}

} // namespace

// ---- AttachmentTile

AttachmentTile::AttachmentTile(Args args, QWidget* parent)
    : TapSurface(parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("attachmentTile"));
    setFeedbackShape(kTileRadius);
    const bool image = m_args.attachment.kind == QLatin1String("image");
    setAccessibleName(image ? t()->chatAttachPhoto() : m_args.attachment.name);
    const bool small = m_args.size < 100;
    // A small square puts the label under the icon: beside it a name has some 30 px and breaks
    // after every few letters.
    QBoxLayout* row = small ? static_cast<QBoxLayout*>(new QVBoxLayout(this)) : new QHBoxLayout(this);
    const PlaceholderLook look = placeholderLook(m_args.size);
    row->setContentsMargins(look.inset, look.inset, look.inset, look.inset);
    row->setSpacing(look.spacing);
    m_icon = new IconView(image ? AppIcon(kPictureIcon) : AppIcon(kDocumentIcon), look.icon, &AppTokens::muted, this);
    m_label = new StyledText(image ? t()->chatAttachPhoto() : m_args.attachment.name,
        textStyle(look.text, QFont::Normal, look.lineHeight), this);
    m_label->setColor(&AppTokens::muted);
    m_label->setMaxLines(placeholderLines(m_args.size));
    if (small) {
        // Centred in the square, so the empty part of a tile never reads as a gap in the bubble.
        row->addStretch(1);
        row->addWidget(m_icon, 0, Qt::AlignHCenter);
        row->addWidget(m_label, 0);
        row->addStretch(1);
        m_label->setAlignment(Qt::AlignHCenter);
    } else {
        row->addWidget(m_icon, 0, Qt::AlignVCenter);
        row->addWidget(m_label, 1, Qt::AlignVCenter);
    }
    setFixedSize(placeholderSize(m_args.size));
    // Only a picture with a handler reacts to taps; a document, or a picture without onOpen, gets
    // neither the pointer nor the action.
    if (image && m_args.onOpen) {
        setCursor(Qt::PointingHandCursor);
        setOnTap([this] {
            // Looked up again: the copy may have gone since the tile was drawn.
            const auto openCopy
                = [](QPointer<AttachmentTile> self, Attachment att, OpenImage open) -> QCoro::Task<void> {
                // The lambda captures nothing and takes all it needs by value: parameters live in
                // the coroutine's frame, while captures would go with the lambda object as soon as
                // the tap handler returns. The tile itself may be deleted during the wait, hence
                // the QPointer.
                const std::optional<QString> file = co_await att.file();
                if (!self || !file || !QFileInfo::exists(*file))
                    co_return;
                open(*file);
            };
            detach(openCopy(this, m_args.attachment, m_args.onOpen), "attachment open");
        });
    }
    // Last in the constructor, because the coroutine runs at once up to its first real wait and
    // already uses the icon, the label and the size set above. For a document it finishes right
    // here.
    _existingImage();
}

// A small tile keeps its square with or without a picture. A large one is a flat row until its
// file is found and then grows, for instance from 180 by 64 to 200 by 200.
QSize AttachmentTile::placeholderSize(int size)
{
    return size < 100 ? QSize(size, size) : QSize(180, 64);
}

QSize AttachmentTile::sizeHint() const
{
    return m_file.isEmpty() ? placeholderSize(m_args.size) : QSize(m_args.size, m_args.size);
}

// Swaps the placeholder for the picture if the file exists. Everything needed across a wait is
// copied to locals first, and `self` is checked after each wait before a member is touched.
// m_settled becomes true on every path the tile lives to see, with a picture or without.
QCoro::Task<void> AttachmentTile::_existingImage()
{
    QPointer<AttachmentTile> self(this);
    const Attachment att = m_args.attachment;
    const int width = decodeWidth(m_args.size);
    std::optional<QString> file;
    if (att.kind == QLatin1String("image"))
        file = co_await att.file();
    if (!self)
        co_return;
    if (!file || !QFileInfo::exists(*file)) {
        m_settled = true;
        co_return;
    }
    // The square is taken at once, so the row is measured at its final height.
    m_file = *file;
    m_icon->hide();
    m_label->hide();
    setFixedSize(m_args.size, m_args.size);
    // The width is part of the key, so one file decoded for two tile sizes has two entries and a
    // small thumbnail is never stretched over a large tile.
    const QString key = *file + QLatin1Char('|') + QString::number(width);
    QImage image;
    if (const QImage* cached = thumbnails().object(key)) {
        image = *cached;
    } else {
        const QString path = *file;
        // Decoding leaves the interface thread here. The tile stays an empty outlined square until
        // the result is back.
        image = co_await QtConcurrent::run(decodeThumbnail, path, width);
        if (!self)
            co_return;
        // The cache gets its own QImage object, which shares the pixels with the local one, so the
        // local stays valid even if the cache drops its entry at once. A failed decode is not
        // stored, so a later tile tries again.
        if (!image.isNull())
            thumbnails().insert(key, new QImage(image), int(qMin<qsizetype>(image.sizeInBytes(), INT_MAX)));
    }
    m_settled = true;
    if (image.isNull()) {
        // Not a picture after all: the placeholder again.
        m_file.clear();
        m_icon->show();
        m_label->show();
        setFixedSize(placeholderSize(m_args.size));
        co_return;
    }
    // The square already has its final size, so a repaint is enough and the list needn't measure
    // again.
    m_image = image;
    update();
}

void AttachmentTile::paintSurface(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), kTileRadius, kTileRadius);
    // True for the placeholder and also while the picture is still being decoded.
    if (m_image.isNull()) {
        // Outlined: on the user's own bubble, which has the same fill, the box would vanish.
        p.fillPath(clip, tokens(this).surfaceHigh);
        p.setPen(QPen(tokens(this).line, 1));
        // The half-pixel inset puts the centre of the 1 px line in the middle of a pixel, so the
        // line stays sharp and inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kTileRadius, kTileRadius);
        return;
    }
    // Cropped to cover the square.
    const QSizeF img = m_image.size();
    // The larger ratio fills both sides and the excess is cut evenly. For 400 by 300 in a square
    // of 88 the ratios are 0.22 and 0.293; the second shows 300 by 300 of the picture, starting 50
    // px from its left edge.
    const qreal scale = qMax(width() / img.width(), height() / img.height());
    const QSizeF shown(width() / scale, height() / scale);
    const QRectF source(
        (img.width() - shown.width()) / 2, (img.height() - shown.height()) / 2, shown.width(), shown.height());
    p.save();
    p.setClipPath(clip);
    p.drawImage(QRectF(rect()), m_image, source);
    p.restore();
}

// ---- ChatBubble

ChatBubble::ChatBubble(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_longPress(new QTimer(this))
{
    setObjectName(QStringLiteral("chatBubble"));
    const ChatMessage& msg = m_args.message;
    const bool mine = isMine();
    const bool error = isError();
    auto* box = new BubbleBox(mine, error, this);
    m_box = box;
    m_column = new QVBoxLayout(m_box);
    // Padding belongs to the painted fill; an assistant's answer has none and uses the full width
    // of the box.
    m_column->setContentsMargins(mine || error ? kBoxPadding : QMargins());
    m_column->setSpacing(0);

    if (!msg.att.isEmpty()) {
        m_tilesRow = new QWidget(m_box);
        m_tilesRow->setObjectName(QStringLiteral("tiles"));
        auto* flow = new FlowLayout(m_tilesRow, kTileGap, Qt::AlignRight);
        // One picture alone is shown at 200. Several attachments, or a single document, take
        // squares of 88 that flow into rows.
        const bool single = msg.att.size() == 1 && msg.att.first().kind == QLatin1String("image");
        for (const Attachment& att : msg.att)
            flow->addWidget(new AttachmentTile({ att, single ? 200 : 88, m_args.onOpenImage }, m_tilesRow));
        m_column->addWidget(m_tilesRow);
        if (!msg.content.isEmpty())
            m_column->addSpacing(AppSpace::sm);
    }
    if (!msg.content.isEmpty()) {
        // Laying out a huge text would hold the interface for seconds: the bubble shows its
        // beginning, the whole text opens in a plain view on demand.
        const QString shown = shownPart(msg.content);
        // shownPart returns a prefix of its input, so comparing the lengths is enough to tell
        // whether something was left out.
        const bool cut = shown.size() < msg.content.size();
        const QString content = cut ? shown + QChar(0x2026) : msg.content;
        // The user's text and errors are shown as written, without markdown. They also go into a
        // RichTextView because naturalBoxWidth needs its natural width to shrink the box around
        // short text.
        if (mine || error) {
            auto* text = new RichTextView(content, bodyStyle(), m_box);
            text->setColor(&AppTokens::ink);
            m_text = text;
        } else {
            m_text = new ChatMarkdown({ .text = content }, m_box);
        }
        m_text->setObjectName(QStringLiteral("bubbleText"));
        m_column->addWidget(m_text);
        if (cut) {
            auto* link
                = new TextLink({ .label = t()->draftShowAll(), .onTap = [this] { showWhole(); }, .size = 13 }, m_box);
            link->setObjectName(QStringLiteral("showWhole"));
            m_showWhole = link;
            m_column->addSpacing(AppSpace::xs);
            m_column->addWidget(link, 0, mine ? Qt::AlignRight : Qt::AlignLeft);
        }
    }
    if (msg.queued()) {
        auto* row = new QWidget(m_box);
        row->setObjectName(QStringLiteral("queuedStatus"));
        auto* flow = new FlowLayout(row, AppSpace::sm, Qt::AlignRight);
        const auto texts = t();
        QString status = texts->chatQueued();
        bool refused = false;
        // Without a status the message is still waiting to be sent and keeps the queued wording. A
        // status means that sending failed; 401 and 403 are worded as a refusal, other codes as a
        // server error.
        if (msg.sendStatus) {
            const int code = *msg.sendStatus;
            refused = code == 401 || code == 403;
            status = refused ? texts->serverRefused(code) : texts->serverError(code);
        }
        m_status = new StyledText(status, textStyle(12.5, QFont::Normal, 16), row);
        m_status->setColor(&AppTokens::muted);
        m_status->setWrap(false);
        flow->addWidget(m_status);
        // Refused too: after signing in again the same message may go through.
        if (msg.sendStatus && m_args.onRetry) {
            auto* retry = new TextLink({ .label = texts->retry(), .onTap = m_args.onRetry, .size = 13 }, row);
            retry->setObjectName(QStringLiteral("retry"));
            retry->setMinimumSize(0, 24);
            m_retry = retry;
            flow->addWidget(retry);
        }
        m_column->addSpacing(AppSpace::xs);
        m_column->addWidget(row);
    }

    m_selection = new TextSelection(this);
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(kLongPressMs);
    connect(m_longPress, &QTimer::timeout, this, &ChatBubble::longPress);
    // The long press is wired only when there is a menu to open. Pressing starts the 500 ms
    // countdown; releasing, or moving too far, stops it.
    if (m_args.onMenu) {
        connect(m_selection, &TextSelection::pressed, this, [this](QPoint at) {
            m_pressAt = at;
            m_longPress->start();
        });
        connect(m_selection, &TextSelection::moved, this, [this](QPoint at) {
            // Small finger jitter is allowed: 3 px across and 3 down make 6 and keep the
            // countdown, while 4 and 3 make 7 and end it, so dragging out a selection doesn't open
            // the menu.
            if ((at - m_pressAt).manhattanLength() > 6)
                m_longPress->stop();
        });
        connect(m_selection, &TextSelection::released, m_longPress, &QTimer::stop);
    }
    // A picture that turns up later changes the height: the list measures again.
    for (AttachmentTile* tile : tiles())
        tile->installEventFilter(this);
    // The bubble has no layout of its own, only its box has, so this flag is what makes a parent
    // layout ask for heightForWidth.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

ChatBubble::~ChatBubble() = default;

// Returns the longest beginning that is cheap to lay out, limited by characters, by lines and by
// the length of a run without spaces, whichever is reached first. The result is always a prefix;
// text within all three limits comes back unchanged, which callers use as a test for "fits".
QString ChatBubble::shownPart(const QString& text)
{
    qsizetype end = qMin<qsizetype>(text.size(), kShownChars);
    bool byLines = false;
    qsizetype lines = 0;
    qsizetype run = 0;
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = text.at(i);
        // The line break that reaches the limit is itself left out, so the part ends with the last
        // character of the last allowed line.
        if (c == QLatin1Char('\n') && ++lines == kShownLines) {
            end = i;
            byLines = true;
            break;
        }
        // Text without a space is broken anywhere, which costs many times what words do.
        run = c.isSpace() ? 0 : run + 1;
        if (run > kShownRun) {
            end = i;
            break;
        }
    }
    if (end == text.size())
        return text;
    // A cut inside a line leaves half a word or list item: end at the line before when one is near.
    if (!byLines) {
        // "Near" means in the second half of the part: with the cut at 4000, a line break at 3900
        // moves it back, while one at 1500 is ignored because it would throw away too much.
        const qsizetype lineEnd = text.lastIndexOf(QLatin1Char('\n'), end - 1);
        if (lineEnd >= end / 2)
            end = lineEnd;
    }
    // Never cut a surrogate pair in two.
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

namespace {

// A list item's first line at the margin: "- ", "* ", "+ " or a number and "." or ")".
bool isListItem(QStringView line)
{
    if (line.isEmpty())
        return false;
    // Callers pass at most the line's length, so the size test keeps at() inside the line.
    const auto spaceOrEnd = [&line](qsizetype at) { return at == line.size() || line.at(at) == QLatin1Char(' '); };
    const QChar first = line.at(0);
    if (first == QLatin1Char('-') || first == QLatin1Char('*') || first == QLatin1Char('+'))
        return spaceOrEnd(1);
    // At most nine digits count, as in CommonMark. "12. x" is an item; "3.14" is not, since a
    // digit follows the dot, and neither is a bare "12".
    qsizetype digits = 0;
    while (digits < line.size() && digits < 9 && line.at(digits).isDigit())
        ++digits;
    return digits > 0 && digits < line.size()
        && (line.at(digits) == QLatin1Char('.') || line.at(digits) == QLatin1Char(')')) && spaceOrEnd(digits + 1);
}

// The fence a line opens or closes ("```" or "~~~", up to three spaces in), as its character and length.
std::pair<QChar, qsizetype> fenceOf(QStringView line)
{
    qsizetype at = 0;
    while (at < line.size() && at < 3 && line.at(at) == QLatin1Char(' '))
        ++at;
    // With four or more spaces in front, the character looked at here is still a space, so an
    // indented code line is not taken for a fence.
    if (at == line.size() || (line.at(at) != QLatin1Char('`') && line.at(at) != QLatin1Char('~')))
        return { QChar(), 0 };
    const QChar c = line.at(at);
    qsizetype length = 0;
    while (at + length < line.size() && line.at(at + length) == c)
        ++length;
    return length >= 3 ? std::pair { c, length } : std::pair { QChar(), qsizetype(0) };
}

} // namespace

// Splits markdown into pieces that can each be rendered alone. A cut needs at least `lines` rows
// in the piece, no open fence, and a row at the margin that follows a blank one or starts another
// item of a running list. If any piece is still too big the result is empty, and the caller falls
// back to plain text.
QStringList ChatBubble::markdownPieces(const QString& text, int lines)
{
    const QList<QStringView> rows = QStringView(text).split(QLatin1Char('\n'));
    QStringList pieces;
    const auto take = [&](qsizetype from, qsizetype to) {
        // The rows are views into `text`, so the distance between pointers is an offset, and the 1
        // taken off drops the line break before the next piece. In "a\n\nb" a cut before "b" gives
        // begin 0 and end 2, the piece "a\n".
        const qsizetype begin = rows.at(from).data() - text.data();
        const qsizetype end = to < rows.size() ? rows.at(to).data() - text.data() - 1 : text.size();
        pieces.append(text.mid(begin, end - begin));
        // A piece fits if it has at most half the characters a bubble shows and shownPart would
        // not shorten it, which also covers too many lines and very long runs.
        return end - begin <= kShownChars / 2 && shownPart(pieces.last()).size() == end - begin;
    };
    bool fits = true;
    qsizetype start = 0;
    std::pair<QChar, qsizetype> fence { QChar(), 0 };
    bool afterBlank = false;
    bool inList = false;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QStringView line = rows.at(i);
        const bool atMargin = !line.isEmpty() && !line.at(0).isSpace();
        const bool item = atMargin && isListItem(line);
        // With `lines` at 40 and a piece that began at row 0, row 40 is the first that may start
        // the next one. An indented row never does, as it may belong to the item or paragraph
        // above.
        if (fence.second == 0 && i - start >= lines && atMargin && (afterBlank || (item && inList))) {
            fits = take(start, i) && fits;
            start = i;
        }
        // Tracked after the cut is decided, so an opening fence can itself begin a piece. A
        // closing one needs the same character, at least the opening length and nothing after it:
        // "```cpp" inside a "```" block closes nothing.
        if (const auto f = fenceOf(line); f.second > 0) {
            if (fence.second == 0)
                fence = f;
            else if (f.first == fence.first && f.second >= fence.second && line.trimmed().size() == f.second)
                fence = { QChar(), 0 };
        }
        // Blank and indented rows leave the list open, since an item may go on after them. It ends
        // at a margin row that follows a blank one and is not an item.
        if (item)
            inList = true;
        else if (atMargin && afterBlank)
            inList = false;
        afterBlank = line.trimmed().isEmpty();
    }
    fits = take(start, rows.size()) && fits;
    return fits ? pieces : QStringList();
}

// Regroups text into paragraphs of roughly `chunk` characters, which must be above 0. Original
// line breaks become line separators within a paragraph until it is full: with a chunk of 5,
// "ab\ncdef\ngh" keeps "ab" and "cdef" in one paragraph and starts a new one at "gh".
QString ChatBubble::inChunks(const QString& text, int chunk)
{
    QString out;
    out.reserve(text.size() + text.size() / chunk + 1);
    qsizetype block = 0; // characters in the paragraph being filled
    qsizetype run = 0; // characters since the last line break
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')) {
            // A line break inside a paragraph, until the paragraph is full.
            if (block >= chunk) {
                out.append(QLatin1Char('\n'));
                block = 0;
            } else {
                out.append(QChar::LineSeparator);
                ++block;
            }
            run = 0;
            continue;
        }
        // A line with no break is split by force: with a chunk of 5, "abcdefg" becomes "abcde" and
        // "fg". Before the second half of a surrogate pair the split waits one character, so the
        // pair stays whole.
        if (run >= chunk && !c.isLowSurrogate()) {
            out.append(QLatin1Char('\n'));
            block = 0;
            run = 0;
        }
        out.append(c);
        ++block;
        ++run;
    }
    return out;
}

namespace {

// The whole text as a plain document. Megabytes make hundreds of thousands of blocks, which take
// seconds to build: it is built off the interface thread and handed over to it when done.
QTextDocument* plainDocument(const QString& text, QThread* owner)
{
    auto* document = new QTextDocument;
    document->setUndoRedoEnabled(false);
    document->setPlainText(ChatBubble::inChunks(text));
    // A QObject can only be pushed away by the thread it lives on, so this happens here, as the
    // worker's last step. The document has no parent yet and belongs to whoever receives the
    // pointer.
    document->moveToThread(owner);
    return document;
}

QCoro::Task<void> fillWhole(QPointer<QPlainTextEdit> view, QString text)
{
    // Read before the work starts, because the worker needs to know which thread to hand the
    // document to.
    QThread* owner = QThread::currentThread();
    QFuture<QTextDocument*> building = QtConcurrent::run(plainDocument, std::move(text), owner);
    QTextDocument* document = co_await building;
    // The view may be closed while the document is being built. Nothing owns the document at this
    // point, so it is deleted here or it would leak.
    if (!view) {
        delete document;
        co_return;
    }
    // A plain view lays out only the lines it shows.
    document->setDefaultFont(view->font());
    // QPlainTextEdit accepts only a document with this kind of layout, so it has to be set before
    // setDocument.
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    // From here on the view owns the document and deletes it along with itself.
    document->setParent(view);
    view->setDocument(document);
    view->setProperty("whole", true);
}

} // namespace

namespace {

// One piece of a long answer in the whole-text sheet. Its height is kept per width: the scroll area
// measures its content at other widths whenever a piece is added, and without the cache every piece
// built so far would be laid out again each time.
class MarkdownPiece : public QWidget {
public:
    explicit MarkdownPiece(const QString& text)
        : m_view(new ChatMarkdown({ .text = text, .selectable = true }, this))
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        auto it = m_heights.constFind(width);
        if (it == m_heights.cend())
            it = m_heights.insert(width, m_view->heightForWidth(width));
        return *it;
    }
    QSize sizeHint() const override
    {
        // Before the first resize the piece has no width of its own, so it measures at its
        // parent's, or at the assistant's column width when it has no parent either.
        const int w = m_width > 0 ? m_width : parentWidget() ? parentWidget()->width() : ChatBubble::kAssistantWidth;
        return { w, heightForWidth(w) };
    }
    // No minimum, so the piece doesn't keep the column from getting narrower than the last
    // measured width.
    QSize minimumSizeHint() const override { return { 0, 0 }; }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        m_width = width();
        m_view->setGeometry(rect());
    }

private:
    ChatMarkdown* m_view;
    int m_width = 0;
    mutable QHash<int, int> m_heights;
};

} // namespace

// Returns a read-only view that shows its beginning immediately. The "whole" property tells
// whether all of the text is in it: true at once for short text, otherwise set by fillWhole when
// the complete document replaces the beginning.
QPlainTextEdit* wholeTextView(const QString& text, QWidget* parent)
{
    auto* view = new QPlainTextEdit(parent);
    view->setObjectName(QStringLiteral("wholeText"));
    view->setReadOnly(true);
    view->setFrameShape(QFrame::NoFrame);
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The beginning at once; the rest follows when it is built.
    const QString shown = withoutDirectionControls(text);
    const QString beginning = ChatBubble::shownPart(shown);
    view->setPlainText(ChatBubble::inChunks(beginning));
    view->setProperty("whole", beginning.size() == shown.size());
    if (beginning.size() < shown.size())
        detach(fillWhole(QPointer<QPlainTextEdit>(view), shown), "whole text");
    return view;
}

// Opens the full text in a sheet. The builder captures the text and the pieces by value, not the
// bubble, so it doesn't depend on the bubble still being there. An empty piece list, for the
// user's text, an error or an answer that can't be split, selects the plain view.
void ChatBubble::showWhole()
{
    const QString text = m_args.message.content;
    const QStringList pieces = isMine() || isError() ? QStringList() : markdownPieces(text);
    const SheetBuilder builder = [text, pieces](AppSheet* sheet) -> QWidget* {
        const QWidget* window = sheet->parentWidget();
        // The handle's area is taken off the largest sheet height, with 200 as the floor and 800
        // standing in for the window's height when the sheet has no parent.
        const int height = qMax(200, sheet->maxSheetHeight(window ? window->height() : 800) - AppSheet::kHandleArea);
        if (!pieces.isEmpty()) {
            auto* scroll = new QScrollArea(sheet);
            scroll->setObjectName(QStringLiteral("wholeMarkdown"));
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            auto* body = new QWidget;
            auto* column = new QVBoxLayout(body);
            column->setContentsMargins(AppSpace::sheet.left(), 0, AppSpace::sheet.right(), AppSpace::lg);
            // Each piece is laid out only once it is scrolled near.
            auto* pieceColumn = new SlicedColumn(
                pieces.size(), [pieces](qsizetype i) -> QWidget* { return new MarkdownPiece(pieces.at(i)); },
                AppSpace::md, nullptr, 2);
            column->addWidget(pieceColumn);
            // Takes up the spare height, so a short text stays at the top instead of being spread
            // over the sheet.
            column->addStretch(1);
            scroll->setWidget(body);
            scroll->viewport()->setAutoFillBackground(false);
            // Must come after setWidget, which turns the widget's background fill on; set earlier,
            // it would be overridden and hide the sheet's own background.
            body->setAutoFillBackground(false);
            scroll->setFixedHeight(height);
            scroll->setFocus();
            return scroll;
        }
        QPlainTextEdit* view = wholeTextView(text, sheet);
        view->setFixedHeight(height);
        view->setFocus();
        return view;
    };
    showAppSheet(this, builder);
}

// A queued message counts as the user's whatever its role says, so it is placed and sized on that
// side.
bool ChatBubble::isMine() const
{
    return m_args.message.role == QLatin1String("user") || m_args.message.queued();
}

bool ChatBubble::isError() const
{
    return m_args.message.error();
}

QList<AttachmentTile*> ChatBubble::tiles() const
{
    return m_tilesRow ? m_tilesRow->findChildren<AttachmentTile*>() : QList<AttachmentTile*>();
}

QString ChatBubble::selectedText() const
{
    return m_selection->selectedText();
}

void ChatBubble::selectAll()
{
    m_selection->selectAll();
}

void ChatBubble::longPress()
{
    // Also ends a countdown still running when this is called directly, so the menu isn't opened a
    // second time.
    m_longPress->stop();
    if (m_args.onMenu)
        m_args.onMenu();
}

int ChatBubble::verticalMargin() const
{
    return isMine() ? kGap / 3 : kGap;
}

// The width the box would like: its widest row plus the padding. Text of 120.3 px gives 121, 1
// more against wrapping from rounding, then 28 of padding, so 150. Markdown adds nothing here, as
// the cast fails for it. The result is kept until a tile's resize sets m_natural back to -1.
int ChatBubble::naturalBoxWidth() const
{
    if (m_natural < 0) {
        int content = 0;
        if (auto* text = qobject_cast<RichTextView*>(m_text))
            content = int(std::ceil(text->naturalWidth())) + 1;
        if (m_tilesRow)
            content = qMax(content, m_tilesRow->layout()->sizeHint().width());
        if (m_status)
            content = qMax(content, m_status->parentWidget()->layout()->sizeHint().width());
        m_natural = content + kBoxPadding.left() + kBoxPadding.right();
    }
    return m_natural;
}

// The user's box shrinks around short content and stops at its share of the width. An error
// shrinks likewise but may reach the column width, and an answer takes the column width whatever
// its length.
int ChatBubble::boxWidth(int width) const
{
    if (isMine())
        return qMin(int(std::floor(kMineShare * width)), naturalBoxWidth());
    if (isError())
        return qMin(qMin(kAssistantWidth, width), naturalBoxWidth());
    return qMin(kAssistantWidth, width);
}

// The box is measured at the width boxWidth gives, not at the full width. resizeEvent must keep
// using the same function and margins, or text would be cut off or leave a gap.
int ChatBubble::heightForWidth(int width) const
{
    const int w = boxWidth(width);
    const int inner = m_box->layout()->totalHeightForWidth(w);
    return 2 * verticalMargin() + inner;
}

QSize ChatBubble::sizeHint() const
{
    const int w = kAssistantWidth;
    return { w, heightForWidth(w) };
}

void ChatBubble::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    const int w = boxWidth(width());
    // The user's box stands at the right edge: in a width of 600 a box of 150 starts at 450.
    const int x = isMine() ? width() - w : 0;
    m_box->setGeometry(x, verticalMargin(), w, qMax(0, height() - 2 * verticalMargin()));
}

bool ChatBubble::eventFilter(QObject* watched, QEvent* e)
{
    // A tile resizes when its picture is found, or when the file turns out not to be one. The kept
    // natural width is then stale, and updateGeometry makes the layouts above ask for the size
    // again. The event itself goes on to the tile.
    if (e->type() == QEvent::Resize && qobject_cast<AttachmentTile*>(watched)) {
        m_natural = -1;
        updateGeometry();
    }
    return QWidget::eventFilter(watched, e);
}

void ChatBubble::contextMenuEvent(QContextMenuEvent* e)
{
    const auto texts = t();
    QMenu menu(this);
    if (m_text) {
        QAction* copy = menu.addAction(texts->chatCopy());
        copy->setEnabled(m_selection->hasSelection());
        connect(copy, &QAction::triggered, m_selection, &TextSelection::copy);
    }
    if (m_args.onHideAbove) {
        // Later, not from inside the menu: hiding may rebuild the list that holds this bubble.
        auto hide = m_args.onHideAbove;
        connect(menu.addAction(texts->chatHideAbove()), &QAction::triggered, this,
            [hide] { QTimer::singleShot(0, qApp, hide); });
    }
    // A bubble with tiles only and no onHideAbove has nothing to offer, so no empty menu pops up.
    if (menu.isEmpty())
        return;
    menu.exec(e->globalPos());
}

// ---- Folded run

QString foldedRunLabel(const QList<ChatMessage>& items)
{
    if (items.isEmpty())
        return {};
    const QString first = hhmm(items.first().at);
    const QString last = hhmm(items.last().at);
    QString time;
    // A run within one minute shows a single time, a longer one a range such as 09:10–09:45.
    // Without a readable first stamp the time is left out altogether.
    if (!first.isEmpty())
        time = first == last ? QStringLiteral(" · ") + first : QStringLiteral(" · ") + first + QChar(0x2013) + last;
    // A line of a huge message would be laid out whole: only its beginning can show anyway.
    const QString preview = items.last().content.left(400).section(QLatin1Char('\n'), 0, 0);
    return t()->chatFolded(items.size()) + time + QStringLiteral(" — ") + preview;
}

namespace {
class RunButton : public TapSurface {
public:
    using TapSurface::TapSurface;

protected:
    void paintSurface(QPainter& p) override
    {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(tokens(this).line, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
};
} // namespace

FoldedRun::FoldedRun(Args args, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("foldedRun"));
    m_button = new RunButton(this);
    m_button->setFeedbackShape(14);
    m_button->setOnTap(std::move(args.onExpand));
    auto* row = new QHBoxLayout(m_button);
    row->setContentsMargins(12, 8, 10, 8);
    row->setSpacing(8);
    row->addWidget(new IconView(kBellIcon, 16, &AppTokens::muted, m_button));
    m_label = new StyledText(foldedRunLabel(args.items), textStyle(12.5, QFont::Normal, 16), m_button);
    m_label->setColor(&AppTokens::muted);
    m_label->setMaxLines(1);
    m_label->setWrap(false);
    m_button->setAccessibleName(m_label->text());
    row->addWidget(m_label, 1);
    row->addWidget(new IconView(kExpandIcon, 18, &AppTokens::muted, m_button));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The narrowest of three widths: the space given, 82% of the window and what the button asks for.
// In a window of 400 the button stops at 328 and the label gives way. When the run is itself the
// window, its own width is the base.
int FoldedRun::runWidth(int width) const
{
    const QWidget* win = window();
    const int limit = int(0.82 * (win && win != this ? win->width() : width));
    return qMax(0, std::min({ width, limit, m_button->sizeHint().width() }));
}

// The label is a single line that doesn't wrap, so the height is the same at every width: the
// button plus the 9 px gap above and below.
int FoldedRun::heightForWidth(int) const
{
    return m_button->sizeHint().height() + 2 * kGap;
}

QSize FoldedRun::sizeHint() const
{
    return { m_button->sizeHint().width(), heightForWidth(0) };
}

void FoldedRun::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    m_button->setGeometry(0, kGap, runWidth(width()), m_button->sizeHint().height());
}

// ---- Typing

namespace {
constexpr int kDot = 7;
constexpr int kDotGap = 6;
constexpr QMargins kTypingPadding { 16, 13, 16, 13 };
} // namespace

Typing::Typing(QWidget* parent)
    : QWidget(parent)
    , m_c(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("typing"));
    m_c->setStartValue(0.0);
    m_c->setEndValue(1.0);
    m_c->setDuration(1200);
    // Loops without end; showEvent and hideEvent start and stop it, so a hidden indicator causes
    // no timer work or repaints.
    m_c->setLoopCount(-1);
    connect(m_c, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setPhase(v.toReal()); });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void Typing::setPhase(qreal t)
{
    m_t = t;
    update();
}

// Each dot is bright for a third of the cycle, one after another. At t = 0.5 the values for dots
// 0, 1 and 2 are 1.5, 0.5 and -0.5; the last wraps to 2.5, so only the middle dot is lit. At t = 1
// the first value wraps to 0, as at the start, and the loop has no jump.
qreal Typing::dotOpacity(qreal t, int i)
{
    qreal r = std::fmod(3 * t - i, 3.0);
    if (r < 0)
        r += 3;
    return r < 1 ? 1.0 : 0.3;
}

bool Typing::isAnimating() const
{
    return m_c->state() == QAbstractAnimation::Running;
}

// Comes to 16 + 21 + 12 + 16 = 65 px wide and 13 + 7 + 13 + 18 = 51 high, the 18 being the gaps
// outside the bubble.
QSize Typing::sizeHint() const
{
    const int w = kTypingPadding.left() + 3 * kDot + 2 * kDotGap + kTypingPadding.right();
    return { w, kTypingPadding.top() + kDot + kTypingPadding.bottom() + 2 * kGap };
}

void Typing::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    m_c->start();
}

void Typing::hideEvent(QHideEvent* e)
{
    m_c->stop();
    QWidget::hideEvent(e);
}

void Typing::paintEvent(QPaintEvent*)
{
    const AppTokens& set = tokens(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The bubble is drawn at its hinted size without the gaps, so it keeps its shape at the left
    // when the list gives the widget a wider row.
    const QSize box(sizeHint().width(), sizeHint().height() - 2 * kGap);
    p.setBrush(set.surfaceHigh);
    p.drawRoundedRect(QRectF(QPointF(0, kGap), box), 20, 20);
    const QColor dot = set.hue(Hue(0));
    for (int i = 0; i < 3; ++i) {
        // Set per dot, after the bubble has been filled at full opacity, so only the dots fade.
        p.setOpacity(dotOpacity(m_t, i));
        p.setBrush(dot);
        // The dots start at x = 16, 29 and 42, each 7 wide with 6 between them.
        p.drawEllipse(QRectF(kTypingPadding.left() + i * (kDot + kDotGap), kGap + kTypingPadding.top(), kDot, kDot));
    }
}
