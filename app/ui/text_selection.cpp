/*
 * Lets one selection run across several DocumentViews under a common root widget. An event filter
 * on the root and the views turns mouse input into an anchor and a focus, each a view index plus a
 * character position. `apply` then spreads the range between them over the views, and
 * `selectedText` reads it back for the clipboard. The indices refer to `m_views`, so `collect`
 * must run before new points are taken, and points from an earlier list may not fit the new one.
 */
#include "ui/text_selection.h"

#include "ui/rich_text.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QWidget>

TextSelection::TextSelection(QWidget* root)
    : QObject(root)
    , m_root(root)
{
    // The root needs focus to receive the copy and select-all keys.
    m_root->setFocusPolicy(Qt::ClickFocus);
    m_root->installEventFilter(this);
    collect();
}

void TextSelection::collect()
{
    for (const auto& view : m_views)
        if (view)
            view->removeEventFilter(this);
    m_views.clear();
    // The order found here is the order in which a selection runs from view to view.
    for (DocumentView* view : m_root->findChildren<DocumentView*>()) {
        view->installEventFilter(this);
        m_views.append(view);
    }
}

TextSelection::Point TextSelection::pointAt(QPoint globalPos) const
{
    // The view under the point, else the nearest one above it, so a drag past the end selects to it.
    Point best;
    int bestTop = std::numeric_limits<int>::min();
    for (int i = 0; i < m_views.size(); ++i) {
        DocumentView* view = m_views[i];
        if (!view || !view->isVisible())
            continue;
        const QPoint local = view->mapFromGlobal(globalPos);
        QTextDocument* doc = view->document();
        // Hit testing uses the document's layout, so its width must match the view's or the lines
        // would break elsewhere.
        if (doc->textWidth() != view->width())
            doc->setTextWidth(view->width());
        if (view->rect().contains(local))
            return { i, doc->documentLayout()->hitTest(local, Qt::FuzzyHit) };
        const int top = view->mapTo(m_root, QPoint()).y();
        const int rootY = m_root->mapFromGlobal(globalPos).y();
        // With views at 0-40 and 100-140, a point at y = 160 lies in neither; both tops are above
        // it and the greater one, 100, wins. On equal tops the later view wins.
        if (top <= rootY && top >= bestTop) {
            bestTop = top;
            const int pos = local.y() < 0 ? 0 : doc->documentLayout()->hitTest(local, Qt::FuzzyHit);
            best = { i, qMax(0, pos) };
        }
    }
    // A point above the views selects from the very start. Without views the result stays invalid.
    if (!best.valid() && !m_views.isEmpty())
        best = { 0, 0 };
    return best;
}

bool TextSelection::hasSelection() const
{
    // A press without a drag leaves both points equal, which counts as no selection.
    return m_anchor.valid() && m_focus.valid() && (m_anchor.view != m_focus.view || m_anchor.pos != m_focus.pos);
}

QString TextSelection::selectedText() const
{
    if (!hasSelection())
        return {};
    // Pairs compare by view first, then by position. Anchor (2, 5) with focus (0, 3) is a backward
    // drag: the text runs from 3 in view 0, through all of view 1, to 5 in view 2.
    const bool forward = std::pair(m_anchor.view, m_anchor.pos) <= std::pair(m_focus.view, m_focus.pos);
    const Point from = forward ? m_anchor : m_focus;
    const Point to = forward ? m_focus : m_anchor;
    QStringList parts;
    for (int i = from.view; i <= to.view; ++i) {
        if (!m_views.value(i))
            continue;
        QTextDocument* doc = m_views[i]->document();
        // The count includes the final paragraph separator: "hello" counts 6, so the last cursor
        // position is 5. Positions are bounded by it in case the text became shorter after they
        // were taken.
        const int end = doc->characterCount() - 1;
        QTextCursor cursor(doc);
        cursor.setPosition(i == from.view ? qBound(0, from.pos, end) : 0);
        cursor.setPosition(i == to.view ? qBound(0, to.pos, end) : end, QTextCursor::KeepAnchor);
        QString part = cursor.selectedText();
        // QTextCursor returns Unicode separators for breaks; plain text needs newlines.
        part.replace(QChar::ParagraphSeparator, QLatin1Char('\n')).replace(QChar::LineSeparator, QLatin1Char('\n'));
        parts.append(part);
    }
    return parts.join(QLatin1Char('\n'));
}

void TextSelection::selectAll()
{
    collect();
    if (m_views.isEmpty())
        return;
    m_anchor = { 0, 0 };
    m_focus = { int(m_views.size()) - 1, m_views.last() ? m_views.last()->document()->characterCount() - 1 : 0 };
    apply();
}

void TextSelection::clear()
{
    m_anchor = {};
    m_focus = {};
    clearHighlight();
}

void TextSelection::copy() const
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void TextSelection::clearHighlight()
{
    for (const auto& view : m_views)
        if (view)
            view->setSelectedRange(0, 0);
}

void TextSelection::apply()
{
    // Reset first, so that views a shrinking drag has left lose their highlight.
    clearHighlight();
    if (!hasSelection())
        return;
    const bool forward = std::pair(m_anchor.view, m_anchor.pos) <= std::pair(m_focus.view, m_focus.pos);
    const Point from = forward ? m_anchor : m_focus;
    const Point to = forward ? m_focus : m_anchor;
    for (int i = from.view; i <= to.view; ++i)
        if (DocumentView* view = m_views.value(i))
            view->setSelectedRange(
                i == from.view ? from.pos : 0, i == to.view ? to.pos : view->document()->characterCount() - 1);
}

bool TextSelection::eventFilter(QObject* watched, QEvent* event)
{
    auto* view = qobject_cast<DocumentView*>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton)
            return false;
        m_root->setFocus(Qt::MouseFocusReason);
        Q_EMIT pressed(e->globalPosition().toPoint());
        // A press on a link is the link's; a press outside the text only clears.
        if (view && !view->linkAt(e->position().toPoint()).isEmpty())
            return false;
        collect();
        clear();
        if (!view)
            return false;
        m_anchor = pointAt(e->globalPosition().toPoint());
        m_focus = m_anchor;
        m_dragging = true;
        return true;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->buttons() & Qt::LeftButton)
            Q_EMIT moved(e->globalPosition().toPoint());
        if (!m_dragging || !(e->buttons() & Qt::LeftButton))
            return false;
        // Global coordinates matter: the pressed view keeps receiving the moves even when the
        // pointer is over another one.
        m_focus = pointAt(e->globalPosition().toPoint());
        apply();
        return true;
    }
    case QEvent::MouseButtonRelease:
        Q_EMIT released();
        if (!m_dragging)
            return false;
        m_dragging = false;
        return true;
    case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!view || e->button() != Qt::LeftButton)
            return false;
        collect();
        const Point at = pointAt(e->globalPosition().toPoint());
        if (!at.valid())
            return false;
        // Replaces the points set by the first click with the word's bounds: in "hello world",
        // position 7 gives 6 to 11. No drag starts, so moving on doesn't extend it.
        QTextCursor cursor(m_views[at.view]->document());
        cursor.setPosition(at.pos);
        cursor.select(QTextCursor::WordUnderCursor);
        m_anchor = { at.view, cursor.selectionStart() };
        m_focus = { at.view, cursor.selectionEnd() };
        apply();
        return true;
    }
    case QEvent::KeyPress:
        if (watched == m_root && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
            copy();
            return true;
        }
        if (watched == m_root && static_cast<QKeyEvent*>(event)->matches(QKeySequence::SelectAll)) {
            selectAll();
            return true;
        }
        return false;
    default:
        return false;
    }
}
