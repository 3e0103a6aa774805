#pragma once
// Holds a tab's place until its screen lands: the tab's title on a scrolling page.
#include <QtWidgets/QWidget>

#include <functional>

class PageHeader;
class QScrollArea;
class QVBoxLayout;
class ScrollController;

class TabPlaceholder : public QWidget {
    Q_OBJECT
public:
    // `title` is asked again on every language change. With a controller, the page's list is the one
    // the shell scrolls back to the top.
    TabPlaceholder(
        int tab, std::function<QString()> title, ScrollController* controller = nullptr, QWidget* parent = nullptr);

    int tab() const { return m_tab; }
    QScrollArea* scrollArea() const { return m_scroll; }
    PageHeader* header() const { return m_header; }
    // The column under the header, for a stand-in that shows a little more.
    QVBoxLayout* body() const { return m_body; }

protected:
    void changeEvent(QEvent* event) override;

private:
    int m_tab;
    std::function<QString()> m_title;
    QScrollArea* m_scroll;
    PageHeader* m_header;
    QVBoxLayout* m_body;
};
