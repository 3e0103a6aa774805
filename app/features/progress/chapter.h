#pragma once
// The chapter of the month: the card where the user takes up to three of the assistant's proposed
// intentions (reworded or not) and one of their own, the sideways line of chapters and a closed chapter
// of the book. The card's choice lives in a `ChapterState` the page keeps per month, so reloads and
// saves of the same month keep it while a new month starts empty.
#include "ui/column_swap.h"
#include "ui/overlays.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

class OptionTile;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class StyledText;

using SavedCallback = std::function<void(const QJsonObject& document)>;

class ChapterState : public QObject {
    Q_OBJECT
public:
    // The month the state belongs to; `context` is where the failure toast shows.
    ChapterState(QString month, QWidget* context);

    QString month() const { return m_month; }
    QList<int> picks;
    QMap<int, QString> edits;
    QString own;
    bool saving = false;
    bool changing = false;

    // Picks, plus one for an own text that is not blank.
    int count() const;
    // Unpicks a picked proposal; picks another only while fewer than three are chosen.
    void toggle(int index);
    // A rewording of proposal `index` (whose proposed text is `proposed`): equal to it drops the edit.
    void reword(int index, const QString& proposed, const QString& result);
    // Sends the choice for `chapter`; the reply goes to `onSaved`.
    QCoro::Task<void> save(QJsonObject chapter, SavedCallback onSaved);
    void notify() { emit changed(); }

signals:
    void changed();

private:
    QString m_month;
    QPointer<QWidget> m_context;
};

// The dialog that rewords a proposal: one multi-line field of at most 120 characters.
class ChapterRewordDialog : public ModalOverlay {
    Q_OBJECT
public:
    ChapterRewordDialog(QWidget* window, const QString& text);
    QPlainTextEdit* field() const { return m_field; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    static constexpr int kMaxLength = 120;

protected:
    QRect panelRect(const QSize& window) const override;

private:
    QPlainTextEdit* m_field;
    QPushButton* m_save;
    QPushButton* m_cancel;
};

// The trimmed text the user saved, or an empty text when the dialog was cancelled or left.
QCoro::Task<QString> askReword(QWidget* context, QString text);

class ChapterCard : public QWidget {
    Q_OBJECT
public:
    ChapterCard(QJsonObject chapter, ChapterState* state, SavedCallback onSaved, QWidget* parent = nullptr);

    enum class Face { notOpened, heading, intentions, choice };
    Face face() const { return m_face; }
    QList<OptionTile*> tiles() const { return m_tiles; }
    QLineEdit* ownField() const { return m_own; }
    QPushButton* takeButton() const { return m_take; }
    QPushButton* changeButton() const { return m_change; }
    ChapterState* state() const { return m_state; }
    // The text a tile shows.
    QString tileText(int index) const;

    QCoro::Task<void> reword(int index);

private:
    Face faceNow() const;
    void build();
    void buildContent();
    void refresh();
    void refreshTile(int index);
    const QList<QJsonObject>& proposed() const;

    QJsonObject m_chapter;
    QPointer<ChapterState> m_state;
    SavedCallback m_onSaved;
    QList<QJsonObject> m_proposed;
    // Raised by every build: a slice of tiles from a face already replaced builds nothing.
    int m_generation = 0;
    Face m_face = Face::notOpened;
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
    ColumnSwap m_focus;
    QList<OptionTile*> m_tiles;
    QList<StyledText*> m_tileTexts;
    QList<QWidget*> m_checks;
    QLineEdit* m_own = nullptr;
    QPushButton* m_take = nullptr;
    QPushButton* m_change = nullptr;
};

// One column of the chapter line.
class ChapterColumn : public QWidget {
    Q_OBJECT
public:
    ChapterColumn(const QJsonObject& entry, bool current, bool last, QWidget* parent = nullptr);
    StyledText* dateText() const { return m_date; }
    StyledText* titleText() const { return m_title; }
    bool isCurrent() const { return m_current; }
    static constexpr int kWidth = 168;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_current;
    bool m_last;
    StyledText* m_date;
    StyledText* m_title;
};

// The line of chapters, sideways. Only the columns in and near the view exist: a book of thousands of
// months builds what shows, and scrolling along builds the next and lets go of the far ones.
class ChapterLine : public QWidget {
    Q_OBJECT
public:
    ChapterLine(const QJsonArray& book, const QJsonObject& chapter, QWidget* parent = nullptr);
    // The columns built now, left to right.
    QList<ChapterColumn*> columns() const { return m_built.values(); }
    // Every entry of the line, built or not.
    qsizetype count() const { return m_entries.size(); }
    // With more than two entries the view starts at the row's end, where the newest months are.
    bool startsAtEnd() const { return m_reversed; }
    QScrollArea* scrollArea() const { return m_scroll; }

    // Columns built before the line is shown: more than a wide window shows.
    static constexpr qsizetype kFirstColumns = 10;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QJsonObject object;
        QString month;
        bool current;
    };
    void buildRange(qsizetype from, qsizetype to);
    void buildShown();

    QList<Entry> m_entries;
    QMap<qsizetype, ChapterColumn*> m_built;
    QWidget* m_row;
    QScrollArea* m_scroll;
    int m_rowHeight = 0;
    bool m_reversed;
};

class BookChapter : public QWidget {
    Q_OBJECT
public:
    explicit BookChapter(const QJsonObject& chapter, QWidget* parent = nullptr);
    StyledText* monthText() const { return m_month; }
    StyledText* titleText() const { return m_title; }
    QWidget* summary() const { return m_summary; }

private:
    StyledText* m_month;
    StyledText* m_title;
    QWidget* m_summary = nullptr;
};
