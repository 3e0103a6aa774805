#pragma once
// Preferences kept in memory, with switches that make a read or a write fail.
#include "appearance.h"

#include <QtCore/QVariantMap>

#include <stdexcept>

namespace testsupport {

class MemoryStore : public PreferenceStore {
public:
    QVariantMap values;
    bool failRead = false;
    bool failWrite = false;
    int writes = 0;

    QCoro::Task<QVariant> read(QString key) override
    {
        if (failRead)
            throw std::runtime_error("store unreadable");
        co_return values.value(key);
    }
    QCoro::Task<void> write(QString key, QVariant value) override
    {
        if (failWrite)
            throw std::runtime_error("store not written");
        ++writes;
        values.insert(key, value);
        co_return;
    }
};

} // namespace testsupport
