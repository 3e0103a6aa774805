#pragma once
// A column of a long list's rows, built a slice at a time between event-loop turns. The first rows are
// there at once; the rest follow in short slices while the interface keeps answering, and only while the
// built part reaches less than a few screens below what the surrounding scroll area shows, so a list of
// thousands costs what was scrolled through. The screen may be left at any time: the column and its
// pending slices go with it. A column may also let go of rows far from the view (see setDropsFarRows),
// so one scrolled through to its end holds a few screens of rows, not all of them.
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

class QScrollArea;
class QSpacerItem;
class QTimer;
class QVBoxLayout;

class SlicedColumn : public QWidget {
    Q_OBJECT
public:
    using MakeRow = std::function<QWidget*(qsizetype index)>;

    // Rows built before the column is first shown: every list a person keeps by hand fits.
    static constexpr qsizetype kFirstRows = 40;
    // What one later slice may take before it hands the thread back.
    static constexpr int kSliceMs = 12;
    // How far below the visible part rows are built ahead, in heights of the scroll area's view.
    static constexpr int kScreensAhead = 2;
    // Rows let go of lie further than this from the view, in the same heights: the margin over
    // kScreensAhead keeps a row built near the view from being let go at once.
    static constexpr int kScreensKept = 4;

    // `make` builds row `index` (0 ≤ index < count); the column owns what it returns. `spacing` is
    // the gap between rows; `firstRows` are built at once (fewer where each row is a large block),
    // from row `startAt` on: a list opened far down builds the rows above as the view nears them,
    // a slice to a block of the column, and what the view shows keeps its place on screen while
    // they come.
    SlicedColumn(qsizetype count, MakeRow make, int spacing = 0, QWidget* parent = nullptr,
        qsizetype firstRows = kFirstRows, qsizetype startAt = 0);

    qsizetype count() const { return m_count; }
    qsizetype built() const { return m_built - m_first; }
    // The first row built so far.
    qsizetype firstBuilt() const { return m_first; }
    bool isFilled() const { return m_first == 0 && m_built == m_count; }
    QVBoxLayout* column() const { return m_column; }

    // Rows further than kScreensKept view heights from the view are deleted, each run of them standing
    // in as one gap of the height they took, and made again when the view comes near. The row holding
    // keyboard focus stays. Set before the column is shown; the layout then holds gaps as well as
    // rows, so a caller that reaches into column() must not set it.
    void setDropsFarRows(bool drops);
    bool dropsFarRows() const { return m_drops; }
    // Rows that are there now: built and not let go of.
    qsizetype liveRows() const;

Q_SIGNALS:
    // Every row is built.
    void filled();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // One item of the column: a row, a block of rows built above, or a gap standing for rows let go.
    // Rows `make` gave none for are in no entry.
    struct Entry {
        qsizetype first;
        qsizetype end;
        QWidget* widget; // null for a gap
        QSpacerItem* gap;
    };
    // A row at the view's top edge and how far below that edge its top was.
    struct Anchor {
        qsizetype index = -1;
        int offset = 0;
    };

    void buildRows(qsizetype upTo, int budgetMs);
    void buildRowsAbove(int budgetMs);
    void settleLayout();
    void slice();
    void schedule();
    void layOut();
    // How much taller the built rows may grow before they reach far enough below the view.
    int roomAhead() const;
    int heightOf(QWidget* row) const;
    bool farEnoughAbove() const;
    void findScrollArea();

    // Where the view is, in the column's coordinates.
    int viewTop() const;
    int topOf(size_t entry) const;
    int gapHeight(qsizetype first, qsizetype end) const;
    // Where row `index` starts in the column, from its entry or the gap it lies in; -1 when unknown.
    int topOfRow(qsizetype index) const;
    Anchor anchorAtView() const;
    void keepAnchor(const Anchor& anchor);
    bool sliceNearView();
    bool dropFarRows();
    bool rebuildNearGap();
    void rebuildGap(size_t entry, qsizetype from, qsizetype to, bool backwards, int budgetMs);
    bool holdsFocus(const QWidget* row) const;

    qsizetype m_count;
    qsizetype m_first = 0;
    qsizetype m_built = 0; // one past the last row built
    MakeRow m_make;
    QVBoxLayout* m_column;
    QTimer* m_next;
    QPointer<QScrollArea> m_scroll;
    // Compared by address only: its events still arrive while the scroll area is being destroyed.
    QPointer<QWidget> m_viewport;
    bool m_drops = false;
    // Until the first slice, or for good once rows may be let go of.
    bool m_keepEntries = true;
    std::vector<Entry> m_entries; // one per item of the column, in order
    std::vector<int> m_extents; // per row let go of: its height and the spacing after it
};
