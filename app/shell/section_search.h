#pragma once
// The destination search: a dialog that finds a tab of the workspace by any of its names as the user
// types.
#include "ui/overlays.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QAbstractButton;
class QLineEdit;
class QVBoxLayout;
class StyledText;

// One thing the search can find: a tab.
struct SearchCandidate {
    int tab = -1;
    QString label;
    // Lower-cased; the query must be part of one of them.
    QStringList names;
};

// The candidates in the order the dialog lists them.
QList<SearchCandidate> searchCandidates();
// The candidates that `query` (trimmed and lower-cased already) finds; an empty query finds all.
QList<SearchCandidate> searchMatches(const QString& query);

struct SectionSearchArgs {
    // Called with the tab the user picked.
    std::function<void(int)> onPick;
};

class SectionSearchDialog : public ModalOverlay {
    Q_OBJECT
public:
    explicit SectionSearchDialog(QWidget* window);

    QLineEdit* field() const { return m_field; }
    const QList<SearchCandidate>& matches() const { return m_matches; }
    // The rows shown for the matches, in order.
    QList<QAbstractButton*> rows() const;

    static constexpr int kContentWidth = 360;

protected:
    QRect panelRect(const QSize& window) const override;

private:
    void rebuild();
    void submit();
    void pick(const SearchCandidate& candidate);

    QString m_query;
    QList<SearchCandidate> m_matches;
    StyledText* m_title;
    QLineEdit* m_field;
    QWidget* m_scroll;
    QWidget* m_results;
    QVBoxLayout* m_resultList;
    StyledText* m_empty;
    mutable int m_tallest = 0;
};

// Shows the search over the context's window; when the user picks something and the context is still
// there, calls the matching action.
QCoro::Task<void> showSectionSearch(QWidget* context, SectionSearchArgs args);
