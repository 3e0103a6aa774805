#pragma once
// The frame of a page: headings, the standard pushed page, the navigation row, the inline link and the
// header of a bottom sheet.
#include "ui/controls.h"
#include "ui/tap_surface.h"
#include "ui/tokens.h"

#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLayout;

// Empties a layout whose content is drawn again: widgets are hidden now and deleted later (a click
// may still be running inside one of them), inner layouts are emptied too.
void clearLayout(QLayout* layout);
// Shows a widget that is hidden and leaves one alone that shows with its parent: showing a widget
// polishes it and lays it out at once, at a size its parent has not given it yet.
void reveal(QWidget* widget);

class QScrollArea;
class QTimer;
class QToolButton;
class QVBoxLayout;
class StyledText;
class KevaIcon;
class RefreshIndicator;

// The title block of a page.
class PageHeader : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QString title;
        std::optional<QString> subtitle = {};
        std::optional<TextStyle> style = {};
        QWidget* trailing = nullptr;
    };
    explicit PageHeader(Args args, QWidget* parent = nullptr);
    StyledText* titleText() const { return m_title; }
    // Null without a subtitle.
    StyledText* subtitleText() const { return m_subtitle; }

    static TextStyle defaultStyle();

private:
    StyledText* m_title;
    StyledText* m_subtitle = nullptr;
};

// The caption of a block within a page.
class SectionTitle : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QString title;
        QWidget* trailing = nullptr;
    };
    explicit SectionTitle(Args args, QWidget* parent = nullptr);
    StyledText* titleText() const { return m_title; }

private:
    StyledText* m_title;
};

// The widest a page's column grows; wider windows centre it so lines stay readable.
inline constexpr int kPageMaxWidth = 1040;

// The standard pushed page: a 48 px bar with the back button, then one scrolling list headed by a
// `PageHeader`, at most `kPageMaxWidth` wide. With `onRefresh` the list can always be pulled down (wheel or touchpad at
// the top, a drag, or F5 / Ctrl+R) and shows a spinner until the refresh completes.
class SubPage : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QString title;
        std::optional<QString> subtitle = {};
        QWidget* action = nullptr;
        QList<QWidget*> children = {};
        std::function<QCoro::Task<void>()> onRefresh = {};
        QWidget* floatingButton = nullptr;
    };
    explicit SubPage(Args args, QWidget* parent = nullptr);
    ~SubPage() override;

    // What the back button does; without it the bar shows no back button.
    void setOnBack(std::function<void()> onBack);
    void addChild(QWidget* child);

    PageHeader* header() const { return m_header; }
    QScrollArea* scrollArea() const { return m_scroll; }
    bool isRefreshing() const { return m_refreshing; }
    qreal pullDistance() const { return m_pull; }
    // How far a pull must go before it refreshes.
    static constexpr qreal kPullTrigger = 72;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    bool canPull() const;
    void setPull(qreal pull);
    void pullReleased();
    QCoro::Task<void> refresh();
    void placeOverlays();

    std::function<QCoro::Task<void>()> m_onRefresh;
    std::function<void()> m_onBack;
    QWidget* m_bar;
    QToolButton* m_back;
    QScrollArea* m_scroll;
    QVBoxLayout* m_list;
    PageHeader* m_header;
    RefreshIndicator* m_indicator;
    QWidget* m_fab = nullptr;
    QTimer* m_settle;
    qreal m_pull = 0;
    bool m_refreshing = false;
    std::optional<qreal> m_dragStart;
};

// A navigation row: optional leading view, label and detail, and at the end the trailing view, else a
// chevron when tappable, else nothing. The whole row presses like `KevaPress`.
class NavRow : public KevaPress {
    Q_OBJECT
public:
    struct Args {
        QString label;
        std::optional<QString> detail = {};
        QWidget* leading = nullptr;
        QWidget* trailing = nullptr;
        std::function<void()> onTap = {};
        std::optional<QMargins> inset = {};
    };
    explicit NavRow(Args args, QWidget* parent = nullptr);
    StyledText* labelText() const { return m_label; }
    StyledText* detailText() const { return m_detail; }
    // The chevron, or null when the row has none.
    KevaIcon* chevron() const { return m_chevron; }

private:
    StyledText* m_label;
    StyledText* m_detail;
    KevaIcon* m_chevron = nullptr;
};

// A compact text button styled as a link; disabled without `onTap`.
class TextLink : public TapSurface {
    Q_OBJECT
public:
    struct Args {
        QString label;
        std::function<void()> onTap = {};
        ColorRef color = {};
        bool underline = false;
        int size = 14;
    };
    explicit TextLink(Args args, QWidget* parent = nullptr);
    StyledText* labelText() const { return m_label; }

private:
    StyledText* m_label;
};

// The title block of a bottom sheet.
class SheetHeader : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QString title;
        std::optional<QString> subtitle = {};
        std::optional<QString> leading = {};
        bool centred = false;
    };
    explicit SheetHeader(Args args, QWidget* parent = nullptr);
    StyledText* titleText() const { return m_title; }
    StyledText* subtitleText() const { return m_subtitle; }

private:
    StyledText* m_title;
    StyledText* m_subtitle = nullptr;
};
