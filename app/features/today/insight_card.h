#pragma once
// One insight of the assistant: short on Today (open and hide links), full on the life screen.
#include "ui/surfaces.h"

#include <QtCore/QJsonObject>

#include <functional>

class StyledText;

class InsightCard : public GlassCard {
    Q_OBJECT
public:
    struct Args {
        QJsonObject insight;
        // Given: the short form with a Hide link that runs it. Absent: the full form.
        std::function<void()> onHide = {};
    };
    explicit InsightCard(Args args, QWidget* parent = nullptr);

    // Where "Open" leads: the life screen once it is a page of its own; until then the shell's life tab.
    static void setOpenLife(std::function<void(QWidget*)> open);
    static const std::function<void(QWidget*)>& openLife();

    bool isShort() const { return bool(m_args.onHide); }
    StyledText* titleText() const { return m_title; }

private:
    Args m_args;
    StyledText* m_title;
};
