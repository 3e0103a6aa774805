/*
 * Shows one task either as a plain row with its own tick area and edit button, or as a featured
 * row that hands everything to an _AlignedTaskRow. m_done and m_busy hold the state, and apply()
 * carries it to whichever form was built. tick() marks the task done before the server answers and
 * takes that back on failure; after a success its notice offers undo(). The row may be destroyed
 * while a request runs, so both work from a copy of the arguments and guarded pointers.
 */
#include "features/today/brief_task_row.h"

#include "api.h"
#include "appearance.h"
#include "base/async.h"
#include "base/error_reading.h"
#include "features/today/aligned_task_row.h"
#include "l10n/l10n.h"
#include "ui/icons.h"
#include "ui/overlays.h"
#include "ui/overlays_extra.h"
#include "ui/styled_text.h"
#include "ui/tokens.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QToolButton>

namespace {

// A local static is built on first use, so an editor can be installed before any row exists.
BriefTaskRow::Editor& editorSlot()
{
    static BriefTaskRow::Editor editor;
    return editor;
}

// The error code for which a refused toggle is reported as a changed list instead of a failed
// save.
const QString kItemChanged = QStringLiteral("list item changed");

} // namespace

void BriefTaskRow::setEditor(Editor editor)
{
    editorSlot() = std::move(editor);
}

BriefTaskRow::BriefTaskRow(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_done(m_args.done)
{
    setObjectName(QStringLiteral("briefTaskRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (m_args.featured) {
        setObjectName(QStringLiteral("featuredTaskRow"));
        row->setContentsMargins(0, 0, 4, 0);
        // Made empty and filled at once by applyFeatured(), the one place that turns this row's
        // state into the inner row's arguments.
        m_aligned = new _AlignedTaskRow({}, this);
        row->addWidget(m_aligned, 1);
        applyFeatured();
        // The plain parts stay null from here on, which is why apply() branches on featured before
        // touching them.
        return;
    }

    m_area = new TapSurface(this);
    m_area->setObjectName(QStringLiteral("tick"));
    m_area->setCheckable(true);
    m_area->setFeedbackShape(10);
    m_area->setMinimumHeight(48);
    auto* inner = new QHBoxLayout(m_area);
    inner->setContentsMargins(0, 0, 8, 0);
    inner->setSpacing(0);
    auto* cell = new QWidget(m_area);
    cell->setFixedWidth(48);
    auto* cellLayout = new QHBoxLayout(cell);
    cellLayout->setContentsMargins(0, 0, 0, 0);
    m_mark = new IconView(MaterialIcons::radio_button_off_rounded, 21, &AppTokens::faint, cell);
    cellLayout->addWidget(m_mark, 0, Qt::AlignCenter);
    inner->addWidget(cell);
    m_label = new StyledText(m_args.label, textStyle(15, QFont::Normal, 21), m_area);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(m_label, 1, Qt::AlignVCenter);
    m_area->setOnTap([this] { detach(tick()); });
    row->addWidget(m_area, 1);

    m_edit
        = glyphButton({ .glyph = KevaGlyph::edit, .color = &AppTokens::muted, .size = 19 }, t()->taskEdit(), 48, this);
    m_edit->setObjectName(QStringLiteral("edit"));
    connect(m_edit, &QToolButton::clicked, this, [this] { detach(edit()); });
    // Read once here: an editor installed later does not bring the button to an existing plain
    // row, while a featured row looks again at each applyFeatured().
    m_edit->setVisible(bool(editorSlot()));
    row->addWidget(m_edit, 0, Qt::AlignVCenter);
    apply();
}

// Hides QWidget::update(), so a plain repaint request has to name the base class.
void BriefTaskRow::update(Args args)
{
    // Compares the parent's old and new word, not m_done. After a local tick m_done is true while
    // args.done may still be false; a parent that repeats false then changes nothing and the tick
    // stays.
    const bool doneChanged = args.done != m_args.done;
    m_args = std::move(args);
    if (!m_busy && doneChanged)
        m_done = m_args.done;
    if (m_label)
        m_label->setText(m_args.label);
    apply();
}

void BriefTaskRow::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!m_args.featured)
        return;
    // The theme's own fade carries the surface from one look to the other.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tokens(this).surface);
    painter.drawRoundedRect(QRectF(rect()), AppRadii::md, AppRadii::md);
}

void BriefTaskRow::applyFeatured()
{
    TextStyle style = textStyle(16, QFont::Medium, 22);
    style.font.setStrikeOut(m_done);
    _AlignedTaskRow::Args row {
        .text = m_args.label,
        .style = style,
        .color = m_done ? ColorRef(&AppTokens::muted) : ColorRef(),
        .completion = { .checked = m_done,
            .locked = false,
            .busy = m_busy,
            .label = m_done ? t()->taskCompleted() : t()->taskMarkComplete(),
            .onTap = m_done || m_busy ? std::function<void()>() : [this] { detach(tick()); } },
        .minHeight = 60,
    };
    // An open task offers editing, a done one its extra options if there are some, and a busy one
    // nothing.
    if (!m_busy && !m_done) {
        row.actionLabel = t()->taskEdit();
        row.glyph = KevaGlyph::edit;
        // Without an editor onTap stays empty, and the inner row shows the edit action disabled.
        if (editorSlot())
            row.onTap = [this] { detach(edit()); };
    } else if (!m_busy && m_args.options) {
        row.actionLabel = t()->homeTileMore();
        row.glyph = KevaGlyph::more;
        row.onTap = [this] { openOptions(); };
    }
    m_aligned->setArgs(std::move(row));
    setAccessibleName(m_args.label);
}

void BriefTaskRow::openOptions()
{
    QWidget* window = this->window();
    if (!m_args.options || !window)
        return;
    auto* dialog = new SimpleDialog(window, t()->morningTaskTitle());
    dialog->setObjectName(QStringLiteral("taskOptions"));
    // The content is built afresh for each opening; a builder that returns null leaves the dialog
    // with its title alone.
    if (QWidget* content = m_args.options())
        dialog->column()->addWidget(content);
    dialog->open();
}

void BriefTaskRow::apply()
{
    if (m_args.featured) {
        applyFeatured();
        return;
    }
    m_area->setChecked(m_done);
    m_area->setAccessibleName(m_args.label);
    m_mark->setIcon(m_done ? AppIcon(KevaGlyph::checked) : AppIcon(MaterialIcons::radio_button_off_rounded));
    m_mark->setColor(m_done ? ColorRef(&AppTokens::accentColor) : ColorRef(&AppTokens::faint));
    TextStyle style = textStyle(15, QFont::Normal, 21);
    style.font.setStrikeOut(m_done);
    m_label->setTextStyle(style);
    m_label->setColor(m_done ? ColorRef(&AppTokens::muted) : ColorRef());
    // Matches the guard in edit(), which would ignore the click in these states anyway.
    m_edit->setEnabled(!m_busy && !m_done);
}

QCoro::Task<void> BriefTaskRow::tick()
{
    // A done task is not unticked from here; the way back is the notice's undo.
    if (m_busy || m_done)
        co_return;
    // Checked before any state changes, so there is nothing to take back.
    if (Api::instance().offline()) {
        toast(this, t()->listsOfflineToggle());
        co_return;
    }
    // Set before the first suspension, so a second tap during the request ends at the guard above.
    m_busy = true;
    m_done = true;
    apply();
    // The notice and the undo use what the row was when tapped, whatever the parent makes of it later.
    const Args fields = m_args;
    // After the await `this` may be gone. Until self has been checked, only the locals kept in the
    // coroutine frame may be used.
    QPointer<BriefTaskRow> self(this);
    QPointer<QWidget> host(window());
    std::exception_ptr failure;
    try {
        co_await Api::instance().toggle(fields.listId, fields.index, true, fields.itemKey);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (fields.onDone)
            fields.onDone(true);
        if (host) {
            if (Toast* shown = currentToast(host))
                shown->dismiss();
            // Captures copies and guarded pointers, so the undo still reaches the server when the
            // row has since been destroyed.
            ToastAction action { t()->taskUndo(), [self, host, fields] { detach(undo(self, host, fields)); } };
            // The featured row's notice keeps clear of the bottom of the Today page.
            const QMargins inset = fields.featured ? QMargins(20, 0, 20, 66) : QMargins(12, 0, 12, 12);
            toast(host, t()->taskCompleted(),
                { .action = action, .duration = AppAppearance::instance().undoDuration() }, inset);
        }
        if (fields.onChanged)
            fields.onChanged();
    } else {
        // With the row gone the failure ends silently: no notice, and the parent is not told.
        if (!self)
            co_return;
        m_done = false;
        const std::optional<ApiError> error = apiErrorOf(failure);
        // Of the failures, this one alone also calls onChanged, so that the parent can catch up
        // with the list.
        if (error && error->error == kItemChanged) {
            toast(this, t()->listsChanged());
            if (fields.onChanged)
                fields.onChanged();
        } else if (error) {
            toast(this, t()->notSavedError(error->message));
        } else {
            toast(this, t()->listsToggleFailed());
        }
    }
    // Checked again because onDone or onChanged may have made the parent destroy the row.
    if (self) {
        m_busy = false;
        apply();
    }
}

// Static, with the row only as a guarded pointer, because the notice can outlive it. Unlike tick()
// it waits for the server before the row goes back to open, so a failed undo leaves the row done.
QCoro::Task<void> BriefTaskRow::undo(QPointer<BriefTaskRow> row, QPointer<QWidget> host, Args fields)
{
    std::exception_ptr failure;
    try {
        co_await Api::instance().toggle(fields.listId, fields.index, false, fields.itemKey);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (row) {
            row->m_done = false;
            row->apply();
        }
        if (fields.onDone)
            fields.onDone(false);
    } else if (host) {
        // An undo says why it failed; a lost connection is a reason like any other, never "didn't tick off".
        const std::optional<ApiError> error = apiErrorOf(failure);
        toast(host,
            error && error->error == kItemChanged ? t()->listsChanged() : t()->notSavedError(failureText(failure)));
    }
    // Runs after success and failure alike, and last, since the parent may rebuild its rows in it.
    if (fields.onChanged)
        fields.onChanged();
}

QCoro::Task<void> BriefTaskRow::edit()
{
    // Editor and arguments are copied into the coroutine, so a new editor or an update() during
    // editing cannot pull them away.
    Editor editor = editorSlot();
    if (!editor || m_busy || m_done)
        co_return;
    const Args fields = m_args;
    // Item key, list id and text are all strings, so swapping them would still compile. The
    // returned flag is not used; a save is reported through onSaved.
    QCoro::Task<bool> editing = editor(
        this, fields.due, fields.index, fields.itemKey, fields.listId, fields.text, fields.onSaved, fields.options);
    co_await std::move(editing);
}
