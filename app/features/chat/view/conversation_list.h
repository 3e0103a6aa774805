#pragma once
// The conversation's list: drawn in reverse (row 0, the newest, at the bottom; offset 0 is the newest
// end) and virtualised: only the rows on screen, plus a margin, exist as widgets. Row heights are
// measured when a row is built and kept by the row's signature; rows never built count with an
// estimate. Positions are taken from the newest end, so a page of older rows added at the top, or an
// estimate corrected above the screen, never moves what is shown.
#include <QtWidgets/QAbstractScrollArea>

#include <chrono>
#include <functional>
#include <optional>

class QVariantAnimation;

class ConversationList : public QAbstractScrollArea {
    Q_OBJECT
public:
    struct Row {
        // Equal signatures draw the same widget at the same height: the widget and height are reused.
        quint64 signature = 0;
        // Height to count with until the row is built.
        int estimate = 60;
    };
    // Builds the widget of row `index`.
    using Factory = std::function<QWidget*(int index)>;

    explicit ConversationList(QWidget* parent = nullptr);
    ~ConversationList() override;

    void setFactory(Factory factory);
    // Rows newest first. Widgets of unchanged rows are kept.
    void setRows(QList<Row> rows);
    int count() const { return int(m_rows.size()); }
    // While set, content shorter than the view sits at the top instead of the bottom.
    void setShrinkWrap(bool on);
    bool shrinkWrap() const { return m_shrinkWrap; }

    double offset() const { return m_offset; }
    double maxOffset() const;
    int contentHeight() const { return m_total; }
    void setOffset(double offset);
    // Eases to offset 0 (ease-out; at once under reduced motion).
    void animateToNewest(std::chrono::milliseconds duration = std::chrono::milliseconds(300));
    bool isAnimating() const;

    // The widget of a row while it is built, else null.
    QWidget* rowWidget(int index) const;
    // A row's place in the viewport (estimated for rows never built).
    QRect rowRect(int index) const;
    // Lays out now instead of on the next event turn.
    void layoutNow();
    // How many row widgets exist (for the performance checks).
    int builtCount() const;

Q_SIGNALS:
    // The offset or the scroll extent changed.
    void scrolled(double offset, double maxExtent);

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void scrollContentsBy(int, int) override { }

private:
    struct Live {
        QWidget* widget = nullptr;
        quint64 signature = 0;
        int measuredWidth = -1;
    };
    void schedule();
    void relayout();
    bool layoutPass();
    void recomputePrefix();
    int measure(Live& live, int width);
    Live takeOrBuild(int index);
    void syncBar();
    void trimPool();

    Factory m_factory;
    QList<Row> m_rows;
    QList<int> m_heights;
    QList<qint64> m_bottom; // the distance of each row's bottom edge from the newest end
    int m_total = 0;
    QHash<quint64, int> m_cache; // measured heights at m_cacheWidth
    int m_cacheWidth = -1;
    QHash<int, Live> m_live; // by row index
    QMultiHash<quint64, Live> m_pool; // built, hidden, ready for reuse
    QList<quint64> m_poolOrder;
    double m_offset = 0;
    double m_laidOffset = 0;
    std::optional<std::pair<double, double>> m_reported;
    bool m_shrinkWrap = false;
    bool m_scheduled = false;
    bool m_inLayout = false;
    bool m_syncingBar = false;
    bool m_remeasure = false;
    QVariantAnimation* m_anim;
};
