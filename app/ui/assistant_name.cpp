#include "ui/assistant_name.h"

#include "persona.h"

QString assistantNameIn(const QString& grammaticalCase)
{
    return Persona::instance().nameIn(grammaticalCase);
}
