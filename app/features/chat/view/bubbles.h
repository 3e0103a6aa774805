#pragma once
// The views of the conversation's entries: one message's bubble, an attachment tile, a folded run of
// messages of one kind and the typing indicator. They keep no conversation state; every action is a
// callback the conversation passes in.
#include "features/chat/chat_model.h"
#include "ui/tap_surface.h"

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QPlainTextEdit;
class QTimer;
class QVariantAnimation;
class QVBoxLayout;
class StyledText;
class IconView;
class TextSelection;

// Opens a local picture file in the image viewer.
using OpenImage = std::function<void(const QString& file)>;

// The tile of one attachment, `size` square (200, 88 or 64). A picture whose local copy exists shows
// cropped to cover; anything else, and a picture still being looked up, shows a box with an icon and a
// label. Only a shown picture opens on tap.
class AttachmentTile : public TapSurface {
    Q_OBJECT
public:
    struct Args {
        Attachment attachment;
        int size = 88;
        OpenImage onOpen = {};
    };
    explicit AttachmentTile(Args args, QWidget* parent = nullptr);

    const Attachment& attachment() const { return m_args.attachment; }
    int edge() const { return m_args.size; }
    // The picture is shown (its local copy exists and decoded).
    bool hasImage() const { return !m_image.isNull(); }
    // The lookup of the local copy has finished.
    bool isSettled() const { return m_settled; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The placeholder's size for a tile edge: the square under 100, else 180 by 64.
    static QSize placeholderSize(int size);
    // Thumbnails decode at three times the edge.
    static int decodeWidth(int size) { return 3 * size; }

protected:
    void paintSurface(QPainter& painter) override;

private:
    QCoro::Task<void> _existingImage();

    Args m_args;
    QImage m_image;
    QString m_file;
    bool m_settled = false;
    IconView* m_icon = nullptr;
    StyledText* m_label = nullptr;
};

// The bubble of one message, as wide as the list; the box inside is aligned to its side.
class ChatBubble : public QWidget {
    Q_OBJECT
public:
    struct Args {
        ChatMessage message;
        std::function<void()> onMenu = {};
        std::function<void()> onHideAbove = {};
        std::function<void()> onRetry = {};
        OpenImage onOpenImage = {};
    };
    explicit ChatBubble(Args args, QWidget* parent = nullptr);
    ~ChatBubble() override;

    const ChatMessage& message() const { return m_args.message; }
    bool isMine() const;
    bool isError() const;
    bool hasMenu() const { return bool(m_args.onMenu); }
    // The box (fill, corners, padding) inside the row.
    QWidget* box() const { return m_box; }
    QList<AttachmentTile*> tiles() const;
    // The queued row's status line and its retry; null when not shown.
    StyledText* statusText() const { return m_status; }
    QWidget* retryButton() const { return m_retry; }
    // The text selected in the bubble, blocks joined by line breaks.
    QString selectedText() const;
    void selectAll();
    // What a long press does: the message menu, when there is one.
    void longPress();

    // The "show all" link of a message too long to lay out whole; null when the whole text shows.
    QWidget* showWholeLink() const { return m_showWhole; }
    // Opens the whole text in a sheet: an answer's Markdown rendered a piece at a time as it is scrolled
    // to, anything else (and Markdown with a piece too big to lay out) as plain text.
    void showWhole();

    // How much of a message a bubble lays out: a bubble is laid out whole when it is built, and each
    // line of Markdown costs about a millisecond, so only texts beyond any usual answer are cut.
    static constexpr int kShownChars = 16000;
    static constexpr int kShownLines = 200;
    // Nor a stretch without a space longer than any address.
    static constexpr int kShownRun = 2000;
    // The beginning of `text` a bubble shows, ending at a line end where one is near; the whole text
    // when it is within the limits.
    static QString shownPart(const QString& text);
    // `text` as paragraphs of about `chunk` characters (its lines joined by line separators, a line
    // longer than `chunk` broken), so a plain view builds few blocks and lays out only what it shows.
    static QString inChunks(const QString& text, int chunk = 4000);
    // Markdown cut into pieces of about `lines` lines that render as the whole does: cuts fall only
    // where a top-level block starts (after an empty line, or between one-line list items), never in
    // fenced code. Empty when some piece would still be too big to lay out.
    static QStringList markdownPieces(const QString& text, int lines = 12);

    // The box's width in a row of `width`.
    int boxWidth(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return { 0, 0 }; }

    static constexpr int kAssistantWidth = 640;
    static constexpr qreal kMineShare = 0.84;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    int verticalMargin() const;
    int naturalBoxWidth() const;

    Args m_args;
    QWidget* m_box;
    QVBoxLayout* m_column;
    QWidget* m_text = nullptr;
    StyledText* m_status = nullptr;
    QWidget* m_retry = nullptr;
    QWidget* m_showWhole = nullptr;
    QWidget* m_tilesRow = nullptr;
    TextSelection* m_selection = nullptr;
    QTimer* m_longPress;
    QPoint m_pressAt;
    mutable int m_natural = -1;
};

// A read-only plain view of a text of any size, direction controls dropped: it lays out only the lines
// it shows, and a text beyond what a bubble shows is built off the interface thread (its "whole"
// property turns true when done).
QPlainTextEdit* wholeTextView(const QString& text, QWidget* parent);

// The label of a folded run: "Reminders: 3 · 09:00–11:30 — " and the first line of the last one.
QString foldedRunLabel(const QList<ChatMessage>& items);

// One line standing for a run of messages of one kind; a tap opens the run.
class FoldedRun : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QList<ChatMessage> items;
        std::function<void()> onExpand = {};
    };
    explicit FoldedRun(Args args, QWidget* parent = nullptr);
    TapSurface* button() const { return m_button; }
    StyledText* label() const { return m_label; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    int runWidth(int width) const;
    TapSurface* m_button;
    StyledText* m_label;
};

// Three dots lit in turn while the assistant's reply is awaited. Animates only while shown.
class Typing : public QWidget {
    Q_OBJECT
public:
    explicit Typing(QWidget* parent = nullptr);
    // The cycle's position (0..1) and the opacity of dot i (0, 1, 2) at it.
    qreal phase() const { return m_t; }
    void setPhase(qreal t);
    static qreal dotOpacity(qreal t, int i);
    bool isAnimating() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QVariantAnimation* m_c;
    qreal m_t = 0;
};
