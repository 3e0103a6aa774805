#pragma once
// The calls the shell makes into services that live elsewhere (focus controller, calendar clock,
// server settings, tile seen-state, destination search, platform capabilities), gathered so that
// tests can swap members to watch them.
#include "shell/section_search.h"

#include <functional>

class QString;
class QWidget;

struct ShellServices {
    // FocusCtl.setForeground: whether the app is in the foreground.
    std::function<void(bool)> setForeground;
    // CalendarClock.refreshDeviceZone.
    std::function<void()> refreshDeviceZone;
    // AppPrefs.load, not awaited.
    std::function<void()> loadPrefs;
    // TileSeen.open with a tile key.
    std::function<void(const QString&)> openTileSeen;
    // showSectionSearch: shows the destination search over `context`; the args say what to do with the pick.
    std::function<void(QWidget* context, SectionSearchArgs args)> showSectionSearch;
    // The chat-voice capability: the platform can talk to the chat.
    std::function<bool()> chatVoice;

    ShellServices();
    static ShellServices& current();
    // Back to the built-in calls.
    static void reset();
};
