#pragma once
// The settings page built from the server's settings registry; tab 9 and the page the toolbar's profile button opens
// above the workspace. Until the screen lands this is a stand-in: a standard page with its title.
#include "ui/layout.h"

class SettingsScreen : public SubPage {
    Q_OBJECT
public:
    explicit SettingsScreen(QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;
};
