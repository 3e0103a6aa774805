#pragma once
// The page that gathers goals, progress and the life suggestions; tab 12. Until the screen lands this is a stand-in: a
// standard page with its title.
#include "ui/layout.h"

class GrowthHub : public SubPage {
    Q_OBJECT
public:
    explicit GrowthHub(QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;
};
