#include "screens/health_block.h"

// Until the medicines card is built the block only keeps what it was made from.
HealthBlock::HealthBlock(QJsonObject descriptor, QJsonObject data, QWidget* parent)
    : QWidget(parent)
    , m_descriptor(std::move(descriptor))
    , m_data(std::move(data))
{
    setObjectName(QStringLiteral("healthBlock"));
}
