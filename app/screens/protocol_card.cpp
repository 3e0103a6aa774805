/*
 * Shows the server's active protocols as cards and sends the answers tapped on them. _load reads
 * the list at construction, on resume, on a protocol push and after an answer, and calls redraw
 * only when the list differs or no cards stand. _tap sends one answer at a time: while
 * m_sendingName is set, the buttons of all cards are off. The card may be destroyed during any
 * wait, so the coroutines hold a QPointer and check it before they touch members again.
 */
#include "screens/protocol_card.h"

#include "alarm_ctl.h"
#include "api.h"
#include "base/async.h"
#include "base/json.h"
#include "base/lifecycle.h"
#include "l10n/l10n.h"
#include "push.h"
#include "ui/flow_layout.h"
#include "ui/overlays.h"
#include "ui/page_parts.h"
#include "ui/sliced_column.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include <QtCore/QJsonArray>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

Q_LOGGING_CATEGORY(lcProtocol, "dorvo.protocol")

namespace {
const QString kPath = QStringLiteral("/api/protocol");
} // namespace

ProtocolCard::ProtocolCard(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("protocolCard"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(AppSpace::sm);
    hide(); // no room until a protocol is active

    connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this, [this](AppLifecycle::State state) {
        if (state == AppLifecycle::State::resumed)
            detach(_load(), "protocols on resume");
    });
    connect(&Push::instance(), &Push::foregroundChanged, this, &ProtocolCard::_onPush);
    detach(_load(), "protocols");
}

ProtocolCard::~ProtocolCard() = default;

QCoro::Task<void> ProtocolCard::_load()
{
    QPointer<ProtocolCard> self(this);
    QJsonObject reply;
    try {
        Api::GetOptions options;
        // A protocol may have ended or changed since the last read, so this read asks not to be
        // served from the cache.
        options.cached = false;
        const QString path = kPath;
        reply = co_await Api::instance().get(path, std::move(options));
    } catch (...) {
        // The cards keep what they showed.
        qCDebug(lcProtocol) << "protocols not read";
        // Emitted on failure as well, so a listener waiting for the end of a load is not left
        // hanging.
        if (self)
            Q_EMIT self->loaded();
        co_return;
    }
    if (self) {
        // The same list again leaves the cards, and how far the box was scrolled, as they are.
        QList<QJsonObject> active = mapsOf(reply.value(QLatin1String("active")));
        // The second test covers the time before any cards exist. With an empty list it holds on
        // each load, but redraw then just hides the widget and returns.
        if (active != m_active || !m_cards) {
            m_active = std::move(active);
            redraw();
        }
    }
    try {
        // Needs only the reply, so it runs even if the card was destroyed during the read. A
        // failure here is logged and does not undo the cards already drawn.
        co_await AlarmCtl::stopIfWakeDone(reply);
    } catch (...) {
        qCDebug(lcProtocol) << "the host's wake mode was not checked";
    }
    if (self)
        Q_EMIT self->loaded();
}

QCoro::Task<void> ProtocolCard::_tap(QJsonObject protocol, QJsonObject button)
{
    const QString act = str(button.value(QLatin1String("act")));
    // The photo step belongs to the alarm: nothing is posted, the buttons stay on and no reload
    // follows.
    if (act == u"photo") {
        co_await AlarmCtl::openPhoto();
        co_return;
    }
    QPointer<ProtocolCard> self(this);
    // Set before the first wait, so a second tap on any card finds it and is refused.
    m_sendingName = str(protocol.value(QLatin1String("name")));
    enableButtons();
    std::optional<QString> notice;
    try {
        QJsonObject body;
        // The name goes back as the JSON value it came as, while m_sendingName holds its text
        // form.
        body.insert(QLatin1String("name"), protocol.value(QLatin1String("name")));
        body.insert(QLatin1String("act"), act);
        const QString path = kPath;
        const QJsonObject reply = co_await Api::instance().post(path, body);
        notice = str(reply.value(QLatin1String("reply")));
    } catch (...) {
        notice = t()->protocolSendFailed();
    }
    if (!self)
        co_return;
    // Both the reply and the failure path have filled the notice by now, so it can be read without
    // a test.
    toast(this, *notice);
    // Cleared before enableButtons, which reads it. The call is needed because the following load
    // keeps the same cards, and their switched-off buttons, when the list has not changed.
    m_sendingName.reset();
    enableButtons();
    co_await _load();
}

void ProtocolCard::_onPush()
{
    const std::optional<QVariantMap>& message = Push::instance().foreground();
    // The signal can come with no message present, and a push of another kind does not concern the
    // protocols; neither starts a read.
    if (!message)
        return;
    const QString kind = str(message->value(QStringLiteral("data")).toMap().value(QStringLiteral("kind")));
    if (kind == u"protocol" || kind == u"protocol_done")
        detach(_load(), "protocols on push");
}

void ProtocolCard::redraw()
{
    if (m_cards) {
        // Hidden at once because deletion waits for the event loop; otherwise old and new cards
        // could show together for a moment.
        m_cards->hide();
        m_cards->deleteLater();
        m_cards = nullptr;
    }
    setVisible(!m_active.isEmpty());
    if (m_active.isEmpty())
        return;
    QPointer<ProtocolCard> self(this);
    // Cards are built later, as the box scrolls, so the builder works on its own copy: index i
    // stays valid even after m_active is replaced.
    const QList<QJsonObject> active = m_active;
    // The server's list has no bound: the cards are built as the box scrolls towards them.
    auto* cards = new SlicedColumn(
        active.size(),
        [self, active](qsizetype i) -> QWidget* {
            const QJsonObject& protocol = active.at(i);
            auto* body = new QWidget;
            auto* column = new QVBoxLayout(body);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(AppSpace::md);
            // Plain text: what the server writes is never markup here.
            auto* text = new StyledText(str(protocol.value(QLatin1String("text"))), textStyle(15, QFont::Normal, 22));
            text->setObjectName(QStringLiteral("protocolText"));
            column->addWidget(text);
            const QList<QJsonObject> buttons = mapsOf(protocol.value(QLatin1String("buttons")));
            if (!buttons.isEmpty()) {
                auto* row = new QWidget;
                auto* flow = new FlowLayout(row, AppSpace::sm, Qt::AlignLeft);
                for (const QJsonObject& entry : buttons) {
                    auto* button = new QPushButton(shownLine(str(entry.value(QLatin1String("label"))), kLabelChars));
                    button->setObjectName(QStringLiteral("protocolButton"));
                    setVariant(button, "outlined");
                    // A card can be scrolled into being while an answer is on its way.
                    // enableButtons has already run by then, so the new button must start switched
                    // off by itself.
                    button->setEnabled(self && !self->m_sendingName);
                    connect(button, &QPushButton::clicked, self.data(), [self, protocol, entry] {
                        if (self && !self->m_sendingName)
                            detach(self->_tap(protocol, entry), "protocol action");
                    });
                    flow->addWidget(button);
                }
                column->addWidget(row);
            }
            auto* card = new GlassCard({ .child = body, .tint = &AppTokens::amber });
            card->setObjectName(QStringLiteral("protocol"));
            return card;
        },
        AppSpace::sm);
    m_column->addWidget(cards);
    m_cards = cards;
}

void ProtocolCard::enableButtons()
{
    // Finds the buttons by the object name redraw gives them, at any depth; the two names must
    // stay the same. Cards not built yet are covered by the test in the builder.
    for (QPushButton* button : findChildren<QPushButton*>(QStringLiteral("protocolButton")))
        button->setEnabled(!m_sendingName);
}
