#pragma once
#include <QtCore/QString>

// The assistant's name declined in a grammatical case ("nom", "gen", …), as the persona gives it.
QString assistantNameIn(const QString& grammaticalCase);
