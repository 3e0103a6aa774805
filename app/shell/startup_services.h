#pragma once
#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;

// The calls that start-up and the root view make into services of their own (persona, settings,
// calendar clock, appearance, push, the API client), gathered so that tests can swap members to
// watch what runs and when.
struct StartupServices {
    // Start-up, in this order, each awaited.
    std::function<QCoro::Task<void>()> loadDateFormatting;
    std::function<QCoro::Task<void>()> loadPersona;
    std::function<QCoro::Task<void>()> initializeCalendarClock;
    std::function<QCoro::Task<void>()> loadAppearance;

    // Work the root view starts and never awaits.
    std::function<void()> pushNativeTexts;
    std::function<void()> refreshPersona;
    std::function<void()> resetPersona;
    std::function<void(std::function<void()>)> addBackOnlineCallback;
    std::function<void()> loadPrefs;
    // After the settings load under way, when the platform lets the app update itself.
    std::function<void()> checkForUpdate;
    std::function<void()> reconnectFocus;
    std::function<void()> resetPush;
    std::function<void()> registerPush;
    std::function<void()> retryApi;

    // The two roots the root view chooses between.
    // Made inside their parent: a tree moved under a new parent is styled all over again.
    std::function<QWidget*(QWidget* parent)> makeSignInScreen;
    std::function<QWidget*(QWidget* parent)> makeShell;

    StartupServices();
    static StartupServices& current();
    // Back to the built-in calls.
    static void reset();
};
