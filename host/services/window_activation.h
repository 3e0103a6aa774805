#pragma once

class QWidget;

// Asks the X server (or its window manager) to focus the window as a user's request. Qt's own
// activation carries the time of the last X event it saw, which a tray click, a notification
// click or a new launch does not bring, so it would be refused as focus stealing. Does nothing
// off X11.
void activateOnX11(QWidget& window);
