#pragma once
// What the week's decision card and plan card both build from.
#include "ui/tokens.h"

#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <qcoro/qcorotask.h>

#include <functional>

class GlassCard;
class QWidget;
class StyledText;

// A text in `style`, tinted by `color` when set, found by tests under `name` when given.
StyledText* weekCardText(const QString& value, const TextStyle& style, ColorRef color = {}, const QString& name = {});

// Shows `content` in the card. The one it replaces may be running the click that asked for this, so it
// goes later; the new one is shown at once, not on the layout's next turn, so the card never reads as
// empty in between.
void swapCardContent(GlassCard* card, QWidget* content);

// How a card sends its answer. Offline, it only says so. Else the card shows `busy` while `send` runs;
// the reply goes to `heard`, told whether the card is still there (who hears of it then is the card's
// choice); a failure shows on the card while it lives, and busy ends when the card is still there.
// Callers name the functions before the co_await: GCC 12 may destroy a temporary of a co_await
// expression twice.
QCoro::Task<void> sendWeekAnswer(QWidget* card, bool& busy, std::function<void()> render,
    std::function<QCoro::Task<QJsonObject>()> send,
    std::function<void(const QJsonObject& reply, bool cardShown)> heard);
