#pragma once
// The Today page, tab 0. Until the home screen lands this is a stand-in showing the tab's title.
#include "shell_placeholder.h"

#include <functional>
#include <optional>

class ScrollController;

class HomeScreen : public TabPlaceholder {
    Q_OBJECT
public:
    struct Args {
        // The shell's openChat: shows the chat, with the text in the composer when given.
        std::function<void(std::optional<QString>)> onOpenChat;
        // The shell's controller of tab 0.
        ScrollController* scrollController = nullptr;
        bool activeTab = true;
    };
    explicit HomeScreen(Args args, QWidget* parent = nullptr);

private:
    Args m_args;
};
