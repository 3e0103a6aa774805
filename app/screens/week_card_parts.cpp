/*
 * Gives the week's cards their texts, exchanges a card's content and runs the sending of an
 * answer, in which the caller's render function draws the card before and after the wait according
 * to the busy flag.
 */
#include "screens/week_card_parts.h"

#include "api.h"
#include "l10n/l10n.h"
#include "ui/overlays.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>

#include <exception>
#include <optional>

StyledText* weekCardText(const QString& value, const TextStyle& style, ColorRef color, const QString& name)
{
    auto* view = new StyledText(value, style);
    if (color.isSet())
        view->setColor(color);
    if (!name.isEmpty())
        view->setObjectName(name);
    return view;
}

void swapCardContent(GlassCard* card, QWidget* content)
{
    // The holder is made on the first call and stays the card's child; later calls only exchange
    // what its layout holds.
    QWidget* holder = card->child();
    if (!holder) {
        holder = new QWidget;
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        card->setChild(holder);
    }
    while (QLayoutItem* item = holder->layout()->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        // takeAt() hands the item over to the caller, and the item does not own its widget, so
        // each is deleted on its own.
        delete item;
    }
    holder->layout()->addWidget(content);
    content->show();
}

QCoro::Task<void> sendWeekAnswer(QWidget* card, bool& busy, std::function<void()> render,
    std::function<QCoro::Task<QJsonObject>()> send, std::function<void(const QJsonObject& reply, bool cardShown)> heard)
{
    if (Api::instance().offline()) {
        toast(card, t()->weekOffline());
        co_return;
    }
    QPointer<QWidget> self(card);
    busy = true;
    render();
    std::optional<QJsonObject> reply;
    std::exception_ptr failure;
    try {
        reply = co_await send();
    } catch (...) {
        failure = std::current_exception();
    }
    if (reply)
        heard(*reply, !self.isNull());
    else if (self)
        toast(card, t()->notSavedError(failureText(failure)));
    // Tested again because heard() may have dropped the card, and `busy` can be a member of it, as
    // m_busy is in WeekDecisionCard.
    if (self) {
        busy = false;
        render();
    }
}
