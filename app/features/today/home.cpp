#include "features/today/home.h"

#include "nav.h"

HomeScreen::HomeScreen(Args args, QWidget* parent)
    : TabPlaceholder(Tabs::today, args.scrollController, parent)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("homeScreen"));
}
