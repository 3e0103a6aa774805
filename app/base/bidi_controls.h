#pragma once
// Text from others (the server, a message, a file) may hold explicit direction controls: an override
// can make "Pay to EVIL" read as something else. Every view of such text drops them first.
#include <QtCore/QString>
#include <QtCore/QStringView>

// Whether `c` is an embedding, override or isolate control (U+202A–202E, U+2066–2069).
bool isDirectionControl(char16_t c);

// The text without those controls; the text itself when it holds none.
QString withoutDirectionControls(QStringView text);
