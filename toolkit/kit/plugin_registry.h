#pragma once
#include "kit/export.h"

#include <QtCore/QStringList>
#include <functional>
#include <vector>

namespace kit {

class BinaryMessenger;

// Platform facilities the host registers with the engine, in order, before the app runs.
class KIT_EXPORT PluginRegistry {
public:
    using Registrar = std::function<void(BinaryMessenger* messenger)>;
    explicit PluginRegistry(BinaryMessenger* messenger)
        : m_messenger(messenger)
    {
    }
    void registerPlugin(const QString& name, const Registrar& registrar = {});
    QStringList names() const { return m_names; }
    BinaryMessenger* messenger() const { return m_messenger; }

private:
    BinaryMessenger* m_messenger;
    QStringList m_names;
};

} // namespace kit
