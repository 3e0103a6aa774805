#include "usage_texts.h"

#include "format.h"
#include "l10n/l10n.h"

#include <cmath>

namespace {
const QString kSeparator = QStringLiteral(" — ");
}

QString modelName(const QString& id)
{
    const QString last = id.section(QLatin1Char('-'), -1);
    if (last.isEmpty())
        return id;
    return last.left(1).toUpper() + last.mid(1);
}

QString limitsHintText(const QJsonObject& hint)
{
    const auto texts = t();
    const QString model = modelName(str(hint.value(QLatin1String("model"))));
    const QJsonValue code = hint.value(QLatin1String("code"));
    if (code == QJsonValue(QStringLiteral("five_hours_low")))
        return texts->limitsHintFive(model);
    if (code == QJsonValue(QStringLiteral("week_low_service")))
        return texts->limitsHintWeekService(model);
    if (code == QJsonValue(QStringLiteral("week_low")))
        return texts->limitsHintWeek(model);
    return texts->limitsHintReached();
}

std::optional<int> percentLeft(const QJsonValue& used)
{
    if (!used.isDouble() || !std::isfinite(used.toDouble()))
        return std::nullopt;
    return int(std::lround(std::clamp(100.0 - used.toDouble(), 0.0, 100.0)));
}

std::pair<QString, QString> splitLabel(const QString& label)
{
    const qsizetype at = label.indexOf(kSeparator);
    if (at < 0)
        return { label, QString() };
    return { label.left(at), label.mid(at + kSeparator.size()) };
}
