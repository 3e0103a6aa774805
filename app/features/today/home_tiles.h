#pragma once
// The tiles of the life areas on Today: one row each, in the user's order, with a status line and a
// dot for an attention state the user has not looked at yet. A tap switches to the area's tab; a long
// press (or the context-menu key) opens the tile editor.
#include "features/today/tile_catalog.h"
#include "features/today/tile_data.h"

#include <QtCore/QDateTime>
#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

class QVBoxLayout;

class HomeTiles : public QWidget {
    Q_OBJECT
public:
    struct Args {
        TileData data;
        // False only when the home reply says "progress_enabled": false.
        bool progressEnabled = true;
    };
    explicit HomeTiles(Args args, QWidget* parent = nullptr);

    // Switches the shell to the tile's tab; the destination marks it seen.
    static void _open(const TileSpec& tile);
    // The sheet of every tile, hidden ones last, with the way into the editor.
    static QCoro::Task<void> _more(QWidget* context, bool progressEnabled);
    // Whether the tile shows its dot at `now`.
    static bool _shown(const QString& key, const TileData& data, const QDateTime& now);

private:
    void render();

    Args m_args;
    QVBoxLayout* m_rows;
};
