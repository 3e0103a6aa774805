#pragma once
// What the week's decision card and plan card both build from.
#include "ui/tokens.h"

#include <QtCore/QString>

class GlassCard;
class QWidget;
class StyledText;

// A text in `style`, tinted by `color` when set, found by tests under `name` when given.
StyledText* weekCardText(const QString& value, const TextStyle& style, ColorRef color = {}, const QString& name = {});

// Shows `content` in the card. The one it replaces may be running the click that asked for this, so it
// goes later; the new one is shown at once, not on the layout's next turn, so the card never reads as
// empty in between.
void swapCardContent(GlassCard* card, QWidget* content);
