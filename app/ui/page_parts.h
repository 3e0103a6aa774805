#pragma once
// Small pieces that pages build with: the secondary text line, a readable column, a holder whose one
// widget is swapped, and restyling a button's variant.
#include <QtCore/QString>

class QPushButton;
class QWidget;
class StyledText;
class SubPage;

inline constexpr int kReadableWidth = 640;

// A line in the secondary style, `muted` in either theme.
StyledText* secondaryText(const QString& text);
// Regular text of `px` pixels in the muted colour.
StyledText* mutedText(const QString& text, double px = 13);

// At most `width` wide, at the top start of its row.
QWidget* readable(QWidget* content, int width = kReadableWidth);

// A column added to `page` that shows one widget at a time (see replaceIn).
QWidget* holder(SubPage* page);

// Swaps the one widget a holder shows; the old one may be mid-event, so it goes later.
void replaceIn(QWidget* holder, QWidget*& current, QWidget* next);

// Sets a button's style variant ("filled", "tonal", "outlined", "text", "danger") and restyles it.
void setVariant(QPushButton* button, const char* variant);
