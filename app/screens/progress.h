#pragma once
// The sphere levels page, tab 5. Until the screen lands this is a stand-in showing the tab's title.
#include "ui/placeholder_page.h"

class ProgressScreen : public TabPlaceholder {
    Q_OBJECT
public:
    explicit ProgressScreen(QWidget* parent = nullptr);
};
