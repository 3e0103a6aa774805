#pragma once
// A column of a long list's rows, built a slice at a time between event-loop turns. The first rows are
// there at once; the rest follow in short slices while the interface keeps answering, and only while the
// built part reaches less than a few screens below what the surrounding scroll area shows, so a list of
// thousands costs what was scrolled through. The screen may be left at any time: the column and its
// pending slices go with it.
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

class QScrollArea;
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

Q_SIGNALS:
    // Every row is built.
    void filled();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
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

    qsizetype m_count;
    qsizetype m_first = 0;
    qsizetype m_built = 0; // one past the last row built
    MakeRow m_make;
    QVBoxLayout* m_column;
    QTimer* m_next;
    QPointer<QScrollArea> m_scroll;
    // Compared by address only: its events still arrive while the scroll area is being destroyed.
    QPointer<QWidget> m_viewport;
};
