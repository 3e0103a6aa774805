#pragma once
// The sheet where the user reorders and hides the home tiles. "Done" publishes the new arrangement into
// the settings document at once and then stores it in the account; any other way out changes nothing.
#include <QtCore/QJsonObject>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

// Moves the key at `from` to the drop slot `slot`, counted with the moved row still in place, so a
// drop after the last row makes it the last one.
QStringList moveTileKey(QStringList order, int from, int slot);

class TileEditor : public QWidget {
    Q_OBJECT
public:
    // `onDone` gets the arrangement when the user presses "Done".
    TileEditor(bool progressEnabled, std::function<void(QJsonObject)> onDone, QWidget* parent = nullptr);

    const QStringList& order() const { return m_order; }
    const QStringList& hidden() const { return m_hidden; }
    // {"order": every key, hidden ones too; "hidden": in the order they were hidden}.
    QJsonObject value() const;

    void toggle(const QString& key);
    void move(int from, int slot);
    void reset();

    // The drop slot for a point at `y` in the editor's coordinates while a row is dragged.
    int slotAt(int y) const;
    // A drag of row `index` by its handle: the row follows the pointer (global positions) and a marker
    // shows where it would land; the end moves it there.
    void beginDrag(int index, QPoint global);
    void dragTo(QPoint global);
    void endDrag(QPoint global);
    bool isDragging() const { return m_dragIndex >= 0; }

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    // Where each row starts in the list, and where the last one ends.
    QList<int> rowTops() const;

    bool m_progressEnabled;
    std::function<void(QJsonObject)> m_onDone;
    QStringList m_order;
    QStringList m_hidden;
    QScrollArea* m_view;
    QWidget* m_list;
    QVBoxLayout* m_rows;
    QWidget* m_marker;
    QList<QWidget*> m_rowViews;
    int m_dragIndex = -1;
    int m_dragGrab = 0;
    QList<int> m_dragTops;
};

// Opens the editor over the context's window and, on "Done", saves. A failed save says nothing: the
// published arrangement holds until the settings are read again.
QCoro::Task<void> editTiles(QWidget* context, bool progressEnabled);

// Publishes `value` as "home_tiles" in the settings document, then stores it in the account.
QCoro::Task<void> saveTiles(QJsonObject value);
