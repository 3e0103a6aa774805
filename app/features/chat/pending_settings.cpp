/*
 * Shows the setting changes waiting for the user's yes or no, one card for each proposal in the
 * pending list of the AppPrefs state. A change of that state leads to redraw, which rebuilds the
 * cards only if the list differs. A click runs answer, which sends the choice through AppPrefs and
 * shows the outcome as a toast. m_answering is shared by all the cards: while it is set, their
 * buttons are disabled and a further answer is dropped.
 */
#include "features/chat/pending_settings.h"

#include "base/async.h"
#include "base/json.h"
#include "features/chat/chat_state.h"
#include "l10n/l10n.h"
#include "prefs.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/sliced_column.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"
#include "ui/tokens.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>

PendingSettings::PendingSettings(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pendingSettings"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(6);
    connect(&AppPrefs::instance(), &AppPrefs::stateChanged, this, [this] { redraw(false); });
    redraw();
}

// The pending list is the same after a language change, so the redraw has to be a forced one to
// replace the texts.
void PendingSettings::changeEvent(QEvent* e)
{
    // The question and the answers are in the persona's language; the proposal's own words are the server's.
    if (e->type() == QEvent::LanguageChange)
        redraw();
    QWidget::changeEvent(e);
}

void PendingSettings::redraw(bool force)
{
    const std::optional<QJsonObject>& state = AppPrefs::instance().state();
    const QList<QJsonObject> pending = state ? mapsOf(state->value(QLatin1String("pending"))) : QList<QJsonObject> {};
    // The state also changes for reasons unrelated to the proposals; rebuilding then would throw
    // away cards the user may be reading or about to click.
    if (!force && m_shown == pending)
        return;
    m_shown = pending;
    clearLayout(m_column);
    // Hidden when nothing is pending, so the empty box takes no room in its parent's layout.
    setVisible(!pending.isEmpty());
    if (pending.isEmpty())
        return;
    // The builder below runs again later, as cards come near, so it holds its own copies of the
    // texts and the list, and a guarded pointer to this widget.
    QPointer<PendingSettings> self(this);
    const std::shared_ptr<const AppLocalizations> texts = t();
    // The server's list has no bound: the cards are built as the box scrolls towards them.
    m_column->addWidget(new SlicedColumn(
        pending.size(),
        [self, texts, pending](qsizetype i) -> QWidget* {
            const QJsonObject& proposal = pending.at(i);
            auto* content = new QWidget;
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            auto* ask = new StyledText(texts->chatSettingConfirm(), textStyle(14, QFont::Bold, 20), content);
            column->addWidget(ask);
            column->addSpacing(2);
            // The proposal's texts are the server's: plain text, never markup.
            auto* text
                = new StyledText(str(proposal.value(QLatin1String("text"))), textStyle(14, QFont::Normal, 20), content);
            text->setObjectName(QStringLiteral("pendingText"));
            column->addWidget(text);
            const QJsonValue warning = proposal.value(QLatin1String("warning"));
            // A proposal without a warning, or with a null one, gets no amber line.
            if (!warning.isUndefined() && !warning.isNull()) {
                auto* line = new StyledText(str(warning), textStyle(12.5, QFont::Normal, 17), content);
                line->setObjectName(QStringLiteral("pendingWarning"));
                line->setColor(Hue::amber);
                column->addSpacing(AppSpace::xs);
                column->addWidget(line);
            }
            auto* row = new QHBoxLayout;
            row->setSpacing(AppSpace::xs);
            row->addStretch(1);
            // The refusal is added first, so the confirming button ends up at the right edge.
            for (const bool yes : { false, true }) {
                auto* b = new QPushButton(yes ? texts->settingsModeOn() : texts->settingsModeOff(), content);
                b->setObjectName(yes ? QStringLiteral("pendingYes") : QStringLiteral("pendingNo"));
                if (!yes)
                    b->setProperty("variant", QStringLiteral("text"));
                b->setCursor(Qt::PointingHandCursor);
                // A card built while an answer is in flight must start disabled, because
                // enableButtons reaches just the buttons that exist when it runs.
                b->setEnabled(self && !self->m_answering);
                connect(b, &QPushButton::clicked, self.data(), [self, proposal, yes] {
                    if (self)
                        detach(self->answer(proposal, yes), "setting answer");
                });
                row->addWidget(b);
            }
            column->addSpacing(AppSpace::xs);
            column->addLayout(row);
            auto* card = new GlassCard({ .child = content, .tint = Hue::amber });
            card->setObjectName(QStringLiteral("pendingCard"));
            return card;
        },
        6));
}

// Finds the buttons by object name, so the names given in redraw and those listed here must stay
// the same.
void PendingSettings::enableButtons()
{
    for (const QString& name : { QStringLiteral("pendingYes"), QStringLiteral("pendingNo") })
        for (QPushButton* button : findChildren<QPushButton*>(name))
            button->setEnabled(!m_answering);
}

// Takes one answer at a time for the whole box. The card is not removed here; it goes once the
// state's pending list changes and redraw runs.
QCoro::Task<void> PendingSettings::answer(QJsonObject proposal, bool yes)
{
    if (m_answering)
        co_return;
    QPointer<PendingSettings> self(this);
    const QString id = str(proposal.value(QLatin1String("id")));
    // Set before the wait, so that a second click, or a card built meanwhile, already sees the
    // answer under way.
    m_answering = id;
    enableButtons();
    std::exception_ptr failure;
    QString result;
    try {
        result = co_await AppPrefs::instance().confirm(id, yes);
    } catch (...) {
        // Kept for later, because the widget may have been deleted during the wait and the toast
        // needs it alive.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        toast(this, t()->chatFailed(ChatScreenState::errorText(failure)));
    else if (!result.isEmpty())
        toast(this, result);
    // Reached after success and failure alike, so a failed answer can be given again.
    m_answering.reset();
    enableButtons();
}
