#pragma once
// Mouse selection across the text views of one bubble (each paragraph of a Markdown answer is a view
// of its own): drag to select, double-click for a word, Ctrl+C to copy. Each view draws its part of the
// highlight over its layout, so the documents and their layouts never change.
#include <QtCore/QObject>
#include <QtCore/QPointer>

class DocumentView;
class QWidget;

class TextSelection : public QObject {
    Q_OBJECT
public:
    // Watches every text view below `root`; `root` takes focus on a press so that it can copy.
    explicit TextSelection(QWidget* root);

    bool hasSelection() const;
    QString selectedText() const;
    void selectAll();
    void clear();
    void copy() const;

Q_SIGNALS:
    // A left press went down on the root or a text view, and was released or moved away.
    void pressed(QPoint globalPos);
    void moved(QPoint globalPos);
    void released();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Point {
        int view = -1;
        int pos = 0;
        bool valid() const { return view >= 0; }
    };
    void collect();
    Point pointAt(QPoint globalPos) const;
    void apply();
    void clearHighlight();

    QWidget* m_root;
    QList<QPointer<DocumentView>> m_views;
    Point m_anchor;
    Point m_focus;
    bool m_dragging = false;
};
