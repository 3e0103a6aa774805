/*
 * Lets the user edit a suggestion's two texts in a modal panel and reports which button closed it.
 * askReword builds the dialog, mirrors both fields into storage of its own, opens it and waits for
 * the outcome; the buttons hand "try", "week" or nothing to finish(). rewordEdits is a separate
 * later step that reduces the texts to the keys that differ from the suggestion.
 */
#include "features/life/life_reword.h"

#include "format.h"
#include "l10n/l10n.h"
#include "ui/layout.h"
#include "ui/styled_text.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <memory>

// ---- RewordDialog

namespace {

StyledText* fieldLabel(const QString& label, QWidget* parent)
{
    auto* view = new StyledText(label, textStyle(13, QFont::DemiBold, 18), parent);
    view->setColor(&AppTokens::muted);
    return view;
}

} // namespace

RewordDialog::RewordDialog(QWidget* window, const QJsonObject& suggestion, bool weekOpen)
    : ModalOverlay(window, AppRadii::sheet, AppRadii::sheet)
{
    setObjectName(QStringLiteral("rewordDialog"));
    const auto texts = t();
    auto* column = new QVBoxLayout(panel());
    column->setContentsMargins(AppSpace::xl, AppSpace::xl, AppSpace::xl, AppSpace::xl);
    column->setSpacing(AppSpace::xs);
    auto* heading = new StyledText(texts->lifeRewordTitle(), textStyle(20, QFont::DemiBold, 26), panel());
    heading->setObjectName(QStringLiteral("title"));
    heading->setHeading(true);
    column->addWidget(heading);
    column->addSpacing(AppSpace::md);

    m_what = new CappedTextEdit(200, panel());
    m_what->setObjectName(QStringLiteral("what"));
    m_what->setAccessibleName(texts->lifeRewordWhat());
    m_what->setPlainText(str(suggestion.value(u"title")));
    m_change = new CappedTextEdit(600, panel());
    m_change->setObjectName(QStringLiteral("change"));
    m_change->setAccessibleName(texts->lifeChange());
    m_change->setPlainText(str(suggestion.value(u"change")));
    column->addWidget(fieldLabel(texts->lifeRewordWhat(), panel()));
    column->addWidget(m_what);
    column->addWidget(lengthCounter(m_what, panel()));
    column->addSpacing(AppSpace::sm);
    column->addWidget(fieldLabel(texts->lifeChange(), panel()));
    column->addWidget(m_change);
    column->addWidget(lengthCounter(m_change, panel()));
    column->addSpacing(AppSpace::lg);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(AppSpace::sm);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(texts->actionCancel(), panel());
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setProperty("variant", QStringLiteral("text"));
    buttons->addWidget(cancel);
    // Finishing without a value is what askReword reads as cancelled.
    connect(cancel, &QPushButton::clicked, this, [this] { finish(); });
    // Without an open week decision the button is never made, so "try" is then the only action the
    // dialog can return.
    if (weekOpen) {
        auto* week = new QPushButton(texts->lifeWeek(), panel());
        week->setObjectName(QStringLiteral("week"));
        week->setProperty("variant", QStringLiteral("tonal"));
        buttons->addWidget(week);
        connect(week, &QPushButton::clicked, this, [this] { finish(QStringLiteral("week")); });
    }
    auto* tryIt = new QPushButton(texts->lifeTry(), panel());
    tryIt->setObjectName(QStringLiteral("try"));
    buttons->addWidget(tryIt);
    connect(tryIt, &QPushButton::clicked, this, [this] { finish(QStringLiteral("try")); });
    column->addLayout(buttons);
}

// Called once the dialog is open. The cursor goes to the end so that typing continues the
// prefilled text instead of landing in front of it.
void RewordDialog::focusFirst()
{
    m_what->setFocus(Qt::OtherFocusReason);
    m_what->moveCursor(QTextCursor::End);
}

QRect RewordDialog::panelRect(const QSize& window) const
{
    // The window less 80, held between 280 and 520, but never wider than the window itself: 1000
    // gives 520, 500 gives 420, 300 gives 280 and 250 gives 250.
    const int w = std::min(window.width(), std::clamp(window.width() - 80, 280, 520));
    // Wrapped text makes the height depend on the width, so w has to be settled first.
    const int wanted = panel()->hasHeightForWidth() ? panel()->heightForWidth(w) : panel()->sizeHint().height();
    const int h = std::min(wanted, window.height() - 2 * AppSpace::xl);
    return QRect((window.width() - w) / 2, (window.height() - h) / 2, w, h);
}

QCoro::Task<std::optional<RewordAnswer>> askReword(QWidget* context, QJsonObject suggestion, bool weekOpen)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        co_return std::nullopt;
    auto* dialog = new RewordDialog(window, suggestion, weekOpen);
    // The dialog goes away on its own once closed; the texts are kept apart from it.
    auto texts = std::make_shared<std::pair<QString, QString>>(
        dialog->whatField()->toPlainText(), dialog->changeField()->toPlainText());
    // The pair already holds the starting texts because textChanged reports only later edits;
    // otherwise an untouched field would come back empty.
    QObject::connect(dialog->whatField(), &QPlainTextEdit::textChanged, dialog,
        [texts, field = dialog->whatField()] { texts->first = field->toPlainText(); });
    QObject::connect(dialog->changeField(), &QPlainTextEdit::textChanged, dialog,
        [texts, field = dialog->changeField()] { texts->second = field->toPlainText(); });
    dialog->open();
    dialog->focusFirst();
    const QVariant answer = co_await dialog->outcome();
    // The test is on the type: only the try and week buttons finish with a QString, so any other
    // outcome counts as no answer.
    if (answer.metaType() != QMetaType::fromType<QString>())
        co_return std::nullopt;
    RewordAnswer result { answer.toString(), texts->first, texts->second };
    co_return result;
}

// Only the field's text is trimmed before comparing. With "Walk daily" received, "Walk daily "
// adds no title, while an emptied change field adds "change" with an empty text if there was one
// before. An empty object means nothing was changed.
QJsonObject rewordEdits(const QJsonObject& suggestion, const QString& what, const QString& change)
{
    QJsonObject edits;
    const QString title = what.trimmed();
    if (title != str(suggestion.value(u"title")))
        edits.insert(QStringLiteral("title"), title);
    const QString changed = change.trimmed();
    if (changed != str(suggestion.value(u"change")))
        edits.insert(QStringLiteral("change"), changed);
    return edits;
}
