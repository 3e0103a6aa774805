/*
 * Asks the user for one value in a modal dialog or sheet and hands it back to the awaiting
 * coroutine: a text, a time or an appearance mode. Each prompt builds its widgets, suspends until
 * there is an answer, and returns an empty optional when nothing was confirmed or picked. The two
 * dialogs share one builder and keep the edited value in a shared pointer outside their widgets,
 * while the sheet carries the choice in its answer. Nothing is stored here, so applying the result
 * is up to the caller.
 */
#include "screens/settings_editors.h"

#include "l10n/l10n.h"
#include "ui/capped_field.h"
#include "ui/controls.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/styled_text.h"

#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTimeEdit>

#include <memory>

namespace {

constexpr MaterialIcon kCheck { 0xe5ca };

// A confirm dialog whose message gives way to `content`.
ConfirmDialog* dialogWith(QWidget* window, const QString& title, QWidget* content, bool enterConfirms = true)
{
    ConfirmOptions options;
    options.title = title;
    options.enterConfirms = enterConfirms;
    auto* dialog = new ConfirmDialog(window, t()->actionSave(), QString(), options);
    dialog->messageText()->hide();
    // The content takes the place right after the hidden message: with the message at index 1 it
    // is inserted at 2, ahead of whatever followed.
    if (auto* column = qobject_cast<QVBoxLayout*>(dialog->panel()->layout())) {
        content->setParent(dialog->panel());
        column->insertWidget(column->indexOf(dialog->messageText()) + 1, content);
    }
    return dialog;
}

bool confirmed(const QVariant& answer)
{
    // The type is checked first because toBool() converts: an int 1 would otherwise pass as a yes.
    // An invalid QVariant counts as a no.
    return answer.metaType() == QMetaType::fromType<bool>() && answer.toBool();
}

QWidget* choiceColumn(AppSheet* sheet, const QString& title)
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(AppSpace::gutter, 0, AppSpace::gutter, AppSpace::xl);
    column->setSpacing(AppSpace::xs);
    column->addWidget(new SheetHeader({ .title = title }));
    Q_UNUSED(sheet);
    return content;
}

} // namespace

QString appearanceName(ThemeMode mode)
{
    const auto texts = t();
    switch (mode) {
    case ThemeMode::light:
        return texts->appearanceLight();
    case ThemeMode::dark:
        return texts->appearanceDark();
    // Leaves the switch for the return below, which also serves a value outside the enum.
    case ThemeMode::system:
        break;
    }
    return texts->appearanceSystem();
}

QCoro::Task<std::optional<QString>> editSettingText(QWidget* context, QString title, QString value, int maxLength)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        co_return std::nullopt;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, AppSpace::lg);
    column->setSpacing(AppSpace::xs);
    auto* field = new CappedLineEdit(maxLength, content);
    field->setObjectName(QStringLiteral("field"));
    field->setText(value);
    auto* counter = lengthCounter(field, content);
    counter->setObjectName(QStringLiteral("counter"));
    column->addWidget(field);
    column->addWidget(counter);

    // The dialog may be gone by the time the answer arrives; the text is kept apart from it.
    auto text = std::make_shared<QString>(field->text());
    // Connected after setText, so the initial text gets into the copy by the read above and later
    // edits by this signal.
    QObject::connect(field, &QLineEdit::textChanged, counter, [text](const QString& now) { *text = now; });

    // Only the Save button saves: Enter in the field submits nothing.
    ConfirmDialog* dialog = dialogWith(window, title, content, false);
    dialog->setObjectName(QStringLiteral("settingTextEditor"));
    dialog->open();
    field->setFocus();
    const QVariant answer = co_await dialog->outcome();
    // Only a missing confirmation gives nullopt; a field cleared and then saved returns an empty
    // string, which callers must treat as a value.
    if (!confirmed(answer))
        co_return std::nullopt;
    const QString result = *text;
    co_return result;
}

QCoro::Task<std::optional<QTime>> pickSettingTime(QWidget* context, QString title, QTime initial)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        co_return std::nullopt;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, AppSpace::lg);
    auto* edit = new QTimeEdit(initial, content);
    edit->setObjectName(QStringLiteral("time"));
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    column->addWidget(edit);
    // Starts at the initial time because timeChanged fires only on a change; saving untouched
    // returns that time.
    auto picked = std::make_shared<QTime>(initial);
    QObject::connect(edit, &QTimeEdit::timeChanged, edit, [picked](QTime time) { *picked = time; });

    // Enter confirms here, unlike in the text editor, since the default is kept.
    ConfirmDialog* dialog = dialogWith(window, title, content);
    dialog->setObjectName(QStringLiteral("settingTimePicker"));
    dialog->open();
    edit->setFocus();
    const QVariant answer = co_await dialog->outcome();
    if (!confirmed(answer))
        co_return std::nullopt;
    const QTime result = *picked;
    co_return result;
}

QCoro::Task<std::optional<ThemeMode>> pickAppearanceMode(QWidget* context, ThemeMode current)
{
    const SheetBuilder builder = [current](AppSheet* sheet) {
        sheet->setObjectName(QStringLiteral("appearanceSheet"));
        QWidget* content = choiceColumn(sheet, t()->appearanceTitle());
        for (const ThemeMode mode : { ThemeMode::system, ThemeMode::light, ThemeMode::dark }) {
            const bool selected = mode == current;
            auto* row = new RadioRow({ .title = appearanceName(mode),
                .selected = selected,
                .onTap = [sheet, mode] { sheet->finish(int(mode)); },
                .trailing = selected ? new IconView(kCheck, 20, &AppTokens::ink) : nullptr });
            row->setObjectName(QStringLiteral("mode-") + AppAppearance::modeName(mode));
            content->layout()->addWidget(row);
        }
        return content;
    };
    const QVariant answer = co_await showAppSheet(context, builder);
    // Testing the type matters: toInt() on an invalid answer gives 0, which the cast below would
    // turn into a ThemeMode nobody picked.
    if (answer.metaType() != QMetaType::fromType<int>())
        co_return std::nullopt;
    const auto mode = static_cast<ThemeMode>(answer.toInt());
    co_return mode;
}
