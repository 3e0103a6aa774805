/*
 * Shows a sheet of three stacked parts: a head with the limits and a hint, the model rows, and the
 * depth chips. load() reads the settings and the usage, pick() writes one choice and then loads
 * again, and both end in redraw(). Until settings have arrived there is only a head, holding the
 * loading mark or the error. m_saving names the choice being written; while it is set, further
 * picks are refused and the rows and chips are drawn without input.
 */
#include "screens/model_sheet.h"

#include "api.h"
#include "base/async.h"
#include "features/chat/chat_state.h"
#include "format.h"
#include "l10n/l10n.h"
#include "prefs.h"
#include "ui/controls.h"
#include "ui/flow_layout.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/sliced_column.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "usage_texts.h"

#include <QtCore/QJsonArray>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>

namespace {

constexpr MaterialIcon kLightBulb { 0xe0f0 };
const QString kUsagePath = QStringLiteral("/api/usage?days=1");
// What a built model row shows: its mark and its spinner.
constexpr const char* kRowState = "modelRowState";

// Packs both flags into one number, the mark in bit 0 and the spinner in bit 1: a row being saved
// but not yet current gives 2, one that is both gives 3. modelRow() stores it on the row and
// modelRows() compares it to find the rows that are out of date.
int rowState(bool selected, bool saving)
{
    return int(selected) | int(saving) << 1;
}

// A window that is missing, is not an object or has no usable figure gives a dash, so the subtitle
// keeps both of its halves.
QString shareLeft(const QJsonObject& limits, const char* key)
{
    const QJsonValue window = limits.value(QLatin1String(key));
    const std::optional<int> left
        = window.isObject() ? percentLeft(window.toObject().value(QLatin1String("used_percent"))) : std::nullopt;
    return left ? QString::number(*left) + QLatin1Char('%') : QStringLiteral("—");
}

} // namespace

ModelSheet::ModelSheet(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("modelSheet"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // The model rows stay in a holder of their own between the head and the depth chips: a redraw
    // rebuilds those two and only updates the rows.
    m_rowsHolder = new QWidget(this);
    auto* holderColumn = new QVBoxLayout(m_rowsHolder);
    holderColumn->setContentsMargins(24, 0, 24, 0);
    holderColumn->setSpacing(0);
    m_column->addWidget(m_rowsHolder);
    // Needs the rows holder to be in place already, because the head goes in above it and the
    // chips below it. With no settings yet, this first call shows the loading mark.
    redraw();
    detach(load(), "model sheet load");
}

// The two reads differ in weight. If the settings fail, the outer handler records the error; if
// only the usage fails, the sheet still works and merely lacks limits and hint.
QCoro::Task<void> ModelSheet::load()
{
    QPointer<ModelSheet> self(this);
    try {
        const QJsonObject settings = co_await Api::instance().settings();
        std::optional<QJsonObject> usage;
        try {
            Api::GetOptions options;
            // From the cache, the shares in the header could be those of an earlier read.
            options.cached = false;
            usage = co_await Api::instance().get(kUsagePath, std::move(options));
        } catch (...) {
        }
        if (!self)
            co_return;
        self->m_settings = settings;
        // Assigned even when the usage read failed, so old limits disappear rather than pass for
        // current ones.
        self->m_usage = usage;
        self->m_error = nullptr;
    } catch (...) {
        if (!self)
            co_return;
        // Settings from an earlier read are kept. content() shows the error only when there are
        // none, so a failed reload leaves the rows and chips usable.
        self->m_error = std::current_exception();
    }
    self->redraw();
}

QCoro::Task<void> ModelSheet::pick(QString key, QString id)
{
    // One write at a time: a second pick ends here without a word while the first is still saving
    // or reloading.
    if (m_saving)
        co_return;
    QPointer<ModelSheet> self(this);
    // For the model "abc" this is "model:abc". The rows compare against the same form to place
    // their spinner, so both sides must build it alike.
    m_saving = key + QLatin1Char(':') + id;
    redraw();
    std::exception_ptr failure;
    try {
        co_await AppPrefs::instance().set(key, id);
    } catch (...) {
        failure = std::current_exception();
    }
    // The new choice is read back from the server before the mark moves; after a failure there is
    // no reload and the old mark stays. The failure was stored first because co_await is not
    // allowed inside a catch block.
    if (!failure && self)
        co_await self->load();
    if (!self)
        co_return;
    if (failure)
        toast(self, t()->chatFailed(ChatScreenState::errorText(failure)));
    // Cleared only after the reload, so input stays blocked until the new current value is known.
    // The redraw that follows gives the rows their taps back and enables the chips.
    self->m_saving.reset();
    self->redraw();
}

void ModelSheet::redraw()
{
    for (QWidget* old : { m_body.data(), m_tail.data() }) {
        if (!old)
            continue;
        m_column->removeWidget(old);
        old->hide();
        // Deleted later, not at once, because a redraw can start inside the click handler of a
        // chip that belongs to the old tail.
        old->deleteLater();
    }
    m_body = content();
    m_column->insertWidget(0, m_body);
    // Without settings there is nothing to list: the holder is hidden and neither rows nor chips
    // are made.
    m_rowsHolder->setVisible(m_settings.has_value());
    if (!m_settings)
        return;
    modelRows();
    m_tail = tail();
    m_column->addWidget(m_tail);
}

QWidget* ModelSheet::content()
{
    QPointer<ModelSheet> self(this);
    if (!m_settings) {
        auto* area = new QWidget;
        area->setFixedHeight(200);
        auto* column = new QVBoxLayout(area);
        if (m_error) {
            column->setContentsMargins(16, 16, 16, 16);
            auto* box = new ErrorBox(m_error, [self] {
                if (self)
                    detach(self->load(), "model sheet load");
            });
            box->setObjectName(QStringLiteral("modelError"));
            column->addWidget(box);
        } else {
            column->setContentsMargins(0, 0, 0, 0);
            auto* loading = new Loading({ .inset = QMargins(48, 48, 48, 48) });
            loading->setObjectName(QStringLiteral("modelLoading"));
            column->addWidget(loading);
        }
        return area;
    }

    const auto texts = t();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 0, 24, 0);
    column->setSpacing(0);

    std::optional<QString> subtitle;
    const QJsonObject usage = m_usage.value_or(QJsonObject());
    const QJsonValue limits = usage.value(QLatin1String("limits"));
    // An empty limits object gives no subtitle at all; with only one window known, the other half
    // reads as a dash.
    if (limits.isObject() && !limits.toObject().isEmpty())
        subtitle = texts->limitsFiveHours() + QStringLiteral(": ") + shareLeft(limits.toObject(), "primary")
            + QStringLiteral(" · ") + texts->usageWeek() + QStringLiteral(": ")
            + shareLeft(limits.toObject(), "secondary");
    auto* header = new SheetHeader({ .title = texts->settingsChatModel(), .subtitle = subtitle });
    header->setObjectName(QStringLiteral("modelHeader"));
    column->addWidget(header);

    const QJsonValue hint = usage.value(QLatin1String("hint"));
    if (hint.isObject()) {
        auto* note = new Note({ .text = limitsHintText(hint.toObject()), .icon = kLightBulb });
        note->setObjectName(QStringLiteral("modelHint"));
        column->addWidget(note);
        column->addSpacing(AppSpace::sm);
    }

    return body;
}

// Reads m_settings without a check, so it may be called only once settings are there; redraw()
// returns earlier otherwise.
QWidget* ModelSheet::tail()
{
    QPointer<ModelSheet> self(this);
    const auto texts = t();
    const QJsonObject current = m_settings->value(QLatin1String("current")).toObject();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 0, 24, 24);
    column->setSpacing(0);
    const bool idle = !m_saving;
    column->addSpacing(AppSpace::md);
    auto* effortTitle = new StyledText(texts->settingsEffort(), textStyle(15, QFont::Bold, 20));
    effortTitle->setHeading(true);
    column->addWidget(effortTitle);
    column->addSpacing(AppSpace::sm);
    auto* chips = new QWidget;
    auto* flow = new FlowLayout(chips, AppSpace::sm, Qt::AlignLeft);
    for (const QJsonValue& item : m_settings->value(QLatin1String("efforts")).toArray()) {
        if (!item.isObject())
            continue;
        const QJsonObject effort = item.toObject();
        const QString id = str(effort.value(QLatin1String("id")));
        // The JSON values themselves are compared, so a number and a text with the same digits do
        // not match.
        const bool selected = current.value(QLatin1String("effort")) == effort.value(QLatin1String("id"));
        auto* chip = new QPushButton(splitLabel(str(effort.value(QLatin1String("label")))).first);
        chip->setObjectName(QStringLiteral("effort-") + id);
        chip->setCheckable(true);
        chip->setChecked(selected);
        chip->setProperty("variant", selected ? QStringLiteral("tonal") : QStringLiteral("outlined"));
        // While a pick saves the chips take no input; the selected one may be saved again.
        chip->setEnabled(idle);
        connect(chip, &QPushButton::clicked, this, [self, id, chip, selected] {
            // A checkable button flips itself when clicked. The mark is put back to what the
            // server last reported and moves only when a redraw brings new settings.
            chip->setChecked(selected);
            if (self && !self->m_saving)
                detach(self->pick(QStringLiteral("effort"), id), "model sheet pick");
        });
        flow->addWidget(chip);
    }
    column->addWidget(chips);
    return body;
}

RadioRow* ModelSheet::modelRow(qsizetype index)
{
    const QJsonObject& model = m_models.at(index);
    const QJsonValue id = model.value(QLatin1String("id"));
    const auto [title, detail] = splitLabel(str(model.value(QLatin1String("label"))));
    const bool selected = m_settings->value(QLatin1String("current")).toObject().value(QLatin1String("model")) == id;
    // With no save running m_saving is empty and equals no text, so no row gets a spinner.
    const bool saving = m_saving == QStringLiteral("model:") + str(id);
    auto* row = new RadioRow({ .title = title,
        .subtitle = detail.isEmpty() ? std::nullopt : std::optional<QString>(detail),
        .selected = selected,
        .onTap = modelTap(model, selected),
        .trailing = saving ? new Spinner({ .size = 18 }) : nullptr });
    row->setObjectName(QStringLiteral("model-") + str(id));
    row->setProperty(kRowState, rowState(selected, saving));
    return row;
}

// An empty function makes the row ignore taps, both during a save and on the current model. The
// answer depends on m_saving at the time of the call, so modelRows() asks again at each redraw
// even for rows it keeps.
std::function<void()> ModelSheet::modelTap(const QJsonObject& model, bool selected)
{
    if (m_saving || selected)
        return {};
    QPointer<ModelSheet> self(this);
    return [self, id = str(model.value(QLatin1String("id")))] {
        if (self)
            detach(self->pick(QStringLiteral("model"), id), "model sheet pick");
    };
}

void ModelSheet::modelRows()
{
    const QJsonArray models = m_settings->value(QLatin1String("models")).toArray();
    if (m_rows && models == m_rowsFrom) {
        // The same list: only the rows whose mark or spinner changed are built again; the rest take the
        // new tap, and the rows not built yet come as they are scrolled to, as they are now.
        const QJsonValue current = m_settings->value(QLatin1String("current")).toObject().value(QLatin1String("model"));
        // Covers only the rows built so far. Their index matches m_models because the builder
        // below appends each row as it is made, which relies on rows being built in order from the
        // first.
        for (qsizetype i = 0; i < m_modelRows.size(); ++i) {
            const QJsonObject& model = m_models.at(i);
            const bool selected = current == model.value(QLatin1String("id"));
            const bool saving = m_saving == QStringLiteral("model:") + str(model.value(QLatin1String("id")));
            RadioRow* row = m_modelRows.at(i);
            // Picking another model takes its row from 0 to 2 when the save starts, to 3 when the
            // reload marks it current and to 1 at the end, being built anew each time. A row that
            // stays at 0 just gets a fresh tap.
            if (row->property(kRowState).toInt() == rowState(selected, saving)) {
                row->setOnTap(modelTap(model, selected));
                continue;
            }
            RadioRow* fresh = modelRow(i);
            // replaceWidget() returns the old layout item, which the caller owns; deleting it
            // leaves the row itself alive. The row goes later, since its own tap may still be
            // running.
            delete m_rows->column()->replaceWidget(row, fresh);
            fresh->show();
            row->hide();
            row->deleteLater();
            m_modelRows[i] = fresh;
        }
        return;
    }
    // A different list starts over. Deleting the column takes its rows with it, so the row
    // pointers are cleared as well before new ones are collected.
    delete m_rows.data();
    m_rowsFrom = models;
    m_models.clear();
    m_modelRows.clear();
    for (const QJsonValue& item : models) {
        // m_rowsFrom keeps the list as received for the comparison, while m_models leaves out
        // anything but objects: of [a, 5, b], b has index 1.
        if (item.isObject())
            m_models.append(item.toObject());
    }
    // The server may offer thousands: rows are built as the sheet is scrolled to them.
    m_rows = new SlicedColumn(m_models.size(), [this](qsizetype i) -> QWidget* {
        RadioRow* row = modelRow(i);
        m_modelRows.append(row);
        return row;
    });
    m_rows->setObjectName(QStringLiteral("modelRows"));
    m_rowsHolder->layout()->addWidget(m_rows);
}

QCoro::Task<void> showModelSheet(QWidget* context)
{
    // The new ModelSheet starts its own reads in its constructor, so the sheet opens with the
    // loading mark.
    co_await showAppSheet(context, [](AppSheet*) -> QWidget* { return new ModelSheet; });
}
