#pragma once
// Goals, achievements and bright moments, tab 10. Until the screen lands this is a stand-in showing the tab's title.
#include "ui/placeholder_page.h"

class GrowthScreen : public TabPlaceholder {
    Q_OBJECT
public:
    explicit GrowthScreen(QWidget* parent = nullptr);
};
