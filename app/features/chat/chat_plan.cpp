// The chat's plan receipts: today's journal read just before a message goes out and again after its
// reply, the comparison handed to `PlanChange`, and the receipt's two actions. The reply is found
// again by its row identity, so a newer message, a reload or a chat switch cancels a late reading.
#include "features/chat/chat_state.h"

#include "api.h"
#include "base/json.h"
#include "calendar.h"
#include "features/journal/plan_change.h"
#include "l10n/l10n.h"
#include "nav.h"

#include <QtCore/QLoggingCategory>

Q_LOGGING_CATEGORY(lcPlanReceipt, "dorvo.chat.plan")

QCoro::Task<std::optional<QJsonObject>> ChatScreenState::_readPlan()
{
    const std::chrono::milliseconds deadline = timing().planRead;
    try {
        co_return co_await Api::instance().journal(1, false, deadline);
    } catch (...) {
        // No reading, no receipt; the reply itself is not affected.
        co_return std::nullopt;
    }
}

ChatMessage* ChatScreenState::_row(quint64 row)
{
    if (row == 0)
        return nullptr;
    for (ChatMessage& message : m_messages)
        if (message.row == row)
            return &message;
    return nullptr;
}

QCoro::Task<void> ChatScreenState::_readPlanChange(QJsonObject before, quint64 reply)
{
    QPointer<ChatScreenState> self(this);
    const std::optional<QJsonObject> after = co_await _readPlan();
    if (!self || !after)
        co_return;
    if (m_messages.isEmpty() || reply == 0 || m_messages.last().row != reply)
        co_return;
    const std::optional<PlanChange> change = PlanChange::between(before, *after, CalendarClock::instance().now());
    if (!change)
        co_return;
    m_messages.last().planChange = std::make_shared<PlanChange>(*change);
    _visible();
    _toBottom();
}

void ChatScreenState::_openPlan(const PlanChange& change)
{
    // The tab first: the time screen takes the focus request once it is shown.
    tabRequest().setValue(1);
    planFocusRequest().setValue(change.itemKey());
}

QCoro::Task<void> ChatScreenState::_undoPlan(std::shared_ptr<PlanChange> change, quint64 reply)
{
    if (!change)
        co_return;
    ChatMessage* message = _row(reply);
    if (message && message->undoingPlan)
        co_return;
    if (message) {
        message->undoingPlan = true;
        _visible();
    }
    QPointer<ChatScreenState> self(this);

    bool done = false;
    const QJsonObject oldEdit = asMap(change->before().value(QLatin1String("plan_edit")));
    const QJsonValue start = oldEdit.value(QLatin1String("start"));
    const QJsonValue end = oldEdit.value(QLatin1String("end"));
    const auto text
        = [](const QJsonValue& v) { return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt; };
    const auto usable = [](const QJsonValue& v) { return v.isString() || v.isUndefined(); };
    if (usable(start) && usable(end)) {
        const QJsonObject revision = change->revision();
        const std::optional<QString> title = change->title();
        const std::optional<QString> oldStart = text(start);
        const std::optional<QString> oldEnd = text(end);
        try {
            co_await Api::instance().editPlan(revision, title, oldStart, oldEnd);
            done = true;
        } catch (...) {
            qCInfo(lcPlanReceipt) << "plan undo failed";
        }
    }
    if (!self)
        co_return;
    message = _row(reply);
    if (message) {
        if (done)
            message->planChange.reset();
        message->undoingPlan = false;
    }
    _visible();
    Q_EMIT toast(done ? t()->workspaceMoveUndone() : t()->workspaceUndoFailed());
}
