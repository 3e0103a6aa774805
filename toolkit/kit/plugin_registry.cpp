/*
 * Runs each new plugin's registrar at once on the shared messenger; a repeated name is ignored.
 */
#include "kit/plugin_registry.h"

namespace kit {

void PluginRegistry::registerPlugin(const QString& name, const Registrar& registrar)
{
    if (m_names.contains(name))
        return;
    m_names.append(name);
    if (registrar)
        registrar(m_messenger);
}

} // namespace kit
