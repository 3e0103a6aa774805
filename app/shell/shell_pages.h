#pragma once
// The pages the wide layout makes for tabs 5 to 14 and the page of one installed section. Screens
// that land later take their place here; tests swap members to watch the pages.
#include <QtCore/QJsonObject>
#include <qcoro/qcorotask.h>

#include <functional>

class PageNavigator;
class QWidget;

struct ShellPages {
    // The page of a tab from 5 to 13, made inside `parent` (may be null): a tree moved under a new
    // parent is styled all over again.
    std::function<QWidget*(int tab, QWidget* parent)> page;
    // The page of tab 14, the installed sections; `onOpen` selects a tab of the workspace.
    std::function<QWidget*(std::function<void(int)> onOpen, QWidget* parent)> sections;
    // Opens an installed section's page on `navigator`; completes when that page is closed.
    std::function<QCoro::Task<void>(PageNavigator* navigator, QJsonObject section)> openSection;

    ShellPages();
    static ShellPages& current();
    // Back to the built-in pages.
    static void reset();
};
