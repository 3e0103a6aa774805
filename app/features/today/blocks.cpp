/*
 * Uses the block's type as the key of its payload in the data, so a type without a matching
 * payload object gives no view.
 */
#include "features/today/blocks.h"

#include "screens/health_block.h"

QWidget* nativeBlock(const QJsonObject& block, const QJsonObject& data, QWidget* parent)
{
    const QJsonValue type = block.value(QLatin1String("type"));
    if (!type.isString())
        return nullptr;
    const QJsonValue payload = data.value(type.toString());
    if (type.toString() == QLatin1String("health") && payload.isObject())
        return new HealthBlock(block, payload.toObject(), parent);
    return nullptr;
}
