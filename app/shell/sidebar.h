#pragma once
// The wide workspace's sidebar of destinations (with the installed sections under them) and the
// toolbar above the page area.
#include "ui/icons.h"
#include "ui/tap_surface.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <map>
#include <optional>

class QVBoxLayout;
class SlicedColumn;
class StyledText;

// The glyph of a destination in the sidebar and the search; none for the phone and the tabs that live
// under another row.
std::optional<KevaGlyph> destinationGlyph(int tab);

// One row of the sidebar: glyph, label, and the faint fill while it is the selected one.
class SidebarRow : public TapSurface {
    Q_OBJECT
public:
    SidebarRow(KevaGlyph glyph, const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return isChecked(); }
    void setLabel(const QString& label);
    QString label() const;
    StyledText* labelText() const { return m_label; }
    KevaIcon* icon() const { return m_icon; }

protected:
    void paintSurface(QPainter& painter) override;

private:
    void restyle();

    KevaIcon* m_icon;
    StyledText* m_label;
};

// The product's mark and name at the top of the sidebar; it leads to Today.
class WorkspaceBrand : public TapSurface {
    Q_OBJECT
public:
    explicit WorkspaceBrand(std::function<void()> onTap, QWidget* parent = nullptr);
    void retext();
};

class KevaSidebar : public QWidget {
    Q_OBJECT
public:
    struct Args {
        int index = 0;
        bool wide = true;
        std::function<void(int)> onSelect;
        std::function<void()> onSearch;
        // The show-chat button beside the brand runs this while it is shown.
        std::function<void()> onShowChat;
        std::function<void(const QJsonObject&)> onSection;
    };
    explicit KevaSidebar(Args args, QWidget* parent = nullptr);

    void setIndex(int index);
    // 192 wide when wide, else 156.
    void setWide(bool wide);
    void setChatButtonShown(bool shown);
    void setSections(const QList<QJsonObject>& sections);
    void setSelectedSection(const std::optional<QString>& id);

    int index() const { return m_args.index; }
    bool wide() const { return m_args.wide; }
    // The row of a destination tab; null for tabs without one.
    SidebarRow* row(int tab) const;
    // The section rows built so far, in the list's order: a long list builds the rest as it is scrolled.
    QList<SidebarRow*> sectionRows() const { return m_sectionRows; }
    QAbstractButton* chatButton() const { return m_chatButton; }
    SidebarRow* searchRow() const { return m_search; }
    WorkspaceBrand* brand() const { return m_brand; }

    // The row lit for a tab: Progress, Goals and Life are under Growth.
    static int highlightOf(int tab);
    static constexpr int kWideWidth = 192;
    static constexpr int kNarrowWidth = 156;

protected:
    void changeEvent(QEvent* event) override;

private:
    void select();
    void retext();

    Args m_args;
    QList<QJsonObject> m_sections;
    std::optional<QString> m_selectedSection;
    WorkspaceBrand* m_brand;
    QAbstractButton* m_chatButton;
    SidebarRow* m_search;
    std::map<int, SidebarRow*> m_rows;
    QWidget* m_sectionBlock;
    QVBoxLayout* m_sectionList;
    StyledText* m_sectionHeading;
    SlicedColumn* m_sectionColumn = nullptr;
    QList<SidebarRow*> m_sectionRows;
    // The rows of the last list handed to the column, by index: it places them as it reaches them.
    QList<QPointer<SidebarRow>> m_handedRows;
};

// The bar above the page area: the destination's name, and the profile button at the end.
class WorkspaceToolbar : public QWidget {
    Q_OBJECT
public:
    WorkspaceToolbar(std::function<void()> onProfile, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const;
    QAbstractButton* profileButton() const { return m_profile; }

    static constexpr int kHeight = 50;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    StyledText* m_title;
    TapSurface* m_profile;
};
