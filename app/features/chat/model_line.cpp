/*
 * Builds the model line from two server documents. loadModelLine reads the settings, has
 * modelLabel pick the current model's label and shows it at once, then reads the usage and
 * replaces the line with the fuller text from modelLineWithUsage.
 */
#include "features/chat/model_line.h"

#include "api.h"
#include "features/chat/chat_state.h"
#include "format.h"
#include "l10n/l10n.h"
#include "usage_texts.h"

#include <QtCore/QJsonArray>
#include <QtCore/QLoggingCategory>

Q_LOGGING_CATEGORY(lcModelLine, "dorvo.chat.model")

std::optional<QString> modelLabel(const QJsonObject& settings)
{
    const QJsonValue current = settings.value(QLatin1String("current")).toObject().value(QLatin1String("model"));
    for (const QJsonValue& item : settings.value(QLatin1String("models")).toArray()) {
        const QJsonObject model = item.toObject();
        // The check for undefined matters: without a current model, an entry lacking an id would
        // otherwise compare equal to it.
        if (!item.isObject() || model.value(QLatin1String("id")) != current || current.isUndefined())
            continue;
        // The first entry with the current id decides; if its label is not a string, later entries
        // are not tried.
        const QJsonValue label = model.value(QLatin1String("label"));
        if (!label.isString())
            return std::nullopt;
        return splitLabel(label.toString()).first;
    }
    return std::nullopt;
}

QString modelLineWithUsage(const QString& label, const QJsonObject& usage)
{
    const QJsonObject limits = usage.value(QLatin1String("limits")).toObject();
    // A missing limit reads as an empty object, so percentLeft is handed an undefined value.
    const auto left = [&limits](const char* key) {
        return percentLeft(limits.value(QLatin1String(key)).toObject().value(QLatin1String("used_percent")));
    };
    const std::optional<int> primary = left("primary");
    const std::optional<int> secondary = left("secondary");
    const auto texts = t();
    if (primary && secondary)
        return texts->chatLimitBoth(label, QString::number(*primary), QString::number(*secondary));
    if (primary)
        return texts->chatLimit5h(label, QString::number(*primary));
    if (secondary)
        return texts->chatLimitWeek(label, QString::number(*secondary));
    return label;
}

QCoro::Task<void> loadModelLine(QPointer<ChatScreenState> state)
{
    std::optional<QString> label;
    try {
        const QJsonObject settings = co_await Api::instance().settings();
        label = modelLabel(settings);
    } catch (...) {
        qCDebug(lcModelLine) << "the settings were not read; the line stays";
        co_return;
    }
    // The chat state may have gone during the wait; it is checked again after the usage read.
    if (!state)
        co_return;
    // Set even when there is no label, so the line of an earlier model does not linger.
    state->setModelLine(label);
    if (!label)
        co_return;
    try {
        const QJsonObject usage = co_await Api::instance().get(QStringLiteral("/api/usage?days=1"));
        if (state)
            state->setModelLine(modelLineWithUsage(*label, usage));
    } catch (...) {
        qCDebug(lcModelLine) << "the usage was not read";
    }
}
