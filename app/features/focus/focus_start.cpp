/*
 * Builds the sheet in which a focus session is set up, and opens it. Clicks and typing change a
 * few pieces of state (chosen task indices, preset or custom minutes, chosen areas, busy flag),
 * and refresh() then redraws the chips, hints and start button from that state. Title and areas
 * are derived from the chosen tasks until the user types a title or touches an area chip. Starting
 * locks the controls, awaits the controller and closes the sheet with a bool, which
 * showFocusStart() turns into a toast when it is false.
 */
#include "features/focus/focus_start.h"

#include "base/async.h"
#include "base/bidi_controls.h"
#include "features/focus/focus.h"
#include "format.h"
#include "l10n/l10n.h"
#include "theme.h"
#include "ui/capped_field.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/sliced_column.h"
#include "ui/styled_text.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>

namespace {

// Caps typed text; a title taken from an offered task is not cut to it.
constexpr int kTaskLength = 80;
// Both bounds are inclusive: 5 and 180 are accepted, 4 and 181 are not.
constexpr int kMinMinutes = 5;
constexpr int kMaxMinutes = 180;
// Offered tasks: chips per block of the sliced list, blocks built at once, and how much of a title a
// chip may show.
constexpr qsizetype kChipsPerBlock = 24;
constexpr qsizetype kFirstBlocks = 2;
constexpr int kChipTextWidth = 280;
constexpr qsizetype kChipTextChars = 200;
constexpr int kSphereIcon = 20;

void setSelected(QPushButton* chip, bool selected)
{
    // A checkable button flips itself when clicked, so the state is set here again: a second click
    // on the chosen preset would otherwise leave it unchecked.
    chip->setChecked(selected);
    const QString variant = selected ? QStringLiteral("tonal") : QStringLiteral("outlined");
    // Restyling is skipped when the variant is unchanged, since refresh() passes through here for
    // each chip. A changed property affects the look only after the unpolish and polish below.
    if (chip->property("variant").toString() == variant)
        return;
    chip->setProperty("variant", variant);
    chip->style()->unpolish(chip);
    chip->style()->polish(chip);
}

QPushButton* chip(const QString& label, const QString& name, QWidget* parent)
{
    auto* b = new QPushButton(label, parent);
    b->setObjectName(name);
    b->setCheckable(true);
    b->setCursor(Qt::PointingHandCursor);
    setSelected(b, false);
    return b;
}

StyledText* label(const QString& text, QWidget* parent)
{
    auto* l = new StyledText(text, textStyle(13, QFont::DemiBold, 18), parent);
    l->setColor(&AppTokens::muted);
    return l;
}

// The area chips draw in the app's own outline style, as the sidebar does; where the design system has no
// drawing of an area, the outline glyph of the icon font that is nearest.
AppIcon sphereIcon(const QString& key)
{
    static const QHash<QString, AppIcon> icons {
        { QStringLiteral("work"), MaterialIcons::work_outline_rounded },
        { QStringLiteral("study"), KevaGlyph::study },
        { QStringLiteral("growth"), KevaGlyph::growth },
        { QStringLiteral("projects"), MaterialIcons::folder_open_outlined },
        { QStringLiteral("health"), KevaGlyph::health },
        { QStringLiteral("money"), KevaGlyph::money },
        { QStringLiteral("social"), MaterialIcons::people_outline_rounded },
        { QStringLiteral("rest"), KevaGlyph::moon },
    };
    // "other" has no entry above and takes this glyph, as would an unknown key.
    return icons.value(key, KevaGlyph::more);
}

} // namespace

// The order counts: m_sphereChips is filled in it and refresh() pairs chips and keys by index. The
// list is also the filter for areas named by offered tasks.
const QStringList _FocusStartSheet::kSpheres { QStringLiteral("work"), QStringLiteral("study"),
    QStringLiteral("growth"), QStringLiteral("projects"), QStringLiteral("health"), QStringLiteral("money"),
    QStringLiteral("social"), QStringLiteral("rest"), QStringLiteral("other") };
const QList<int> _FocusStartSheet::kPresets { 25, 40, 60, 90 };

// The offered tasks are copied once, here. Chosen tasks are kept as indices into that copy, so it
// must not be reordered or replaced while the sheet lives.
_FocusStartSheet::_FocusStartSheet(AppSheet* sheet, QWidget* parent)
    : QWidget(parent)
    , m_sheet(sheet)
    , m_offered(mapsOf(FocusCtl::server().object().value(QStringLiteral("tasks"))))
{
    setObjectName(QStringLiteral("focusStartSheet"));
    const auto texts = t();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(AppSpace::sheet);
    column->setSpacing(AppSpace::sm);
    column->addWidget(new SheetHeader({ .title = texts->focusTitle() }, this));

    column->addWidget(label(texts->focusWhat(), this));
    m_task = new CappedLineEdit(kTaskLength, this);
    m_task->setObjectName(QStringLiteral("focusTaskField"));
    m_task->setPlaceholderText(texts->focusWhatHint());
    column->addWidget(m_task);
    connect(m_task, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Sentences start with a capital.
        if (!text.isEmpty() && text.at(0).isLower() && m_task->cursorPosition() == 1) {
            QString fixed = text;
            fixed[0] = fixed.at(0).toUpper();
            // setText() emits textChanged again: typing "r" re-enters this handler with "R", and
            // that inner call runs refresh(). The outer one returns to avoid doing it twice.
            m_task->setText(fixed);
            return;
        }
        refresh();
    });
    connect(m_task, &QLineEdit::returnPressed, this, [this] {
        // Return bypasses the button, so its enabled state is asked first; refresh() keeps title,
        // length and busy checks in it.
        if (m_startButton->isEnabled())
            detach(_start(), "focus start");
    });

    if (!m_offered.isEmpty()) {
        column->addSpacing(AppSpace::xs);
        column->addWidget(label(texts->focusFromLists(), this));
        // The server may offer thousands: their chips come a block at a time, as the sheet is scrolled.
        const qsizetype blocks = (m_offered.size() + kChipsPerBlock - 1) / kChipsPerBlock;
        // The block count is rounded up: 50 tasks give (50 + 23) / 24 = 3 blocks, the last with 2
        // chips.
        auto* offered = new SlicedColumn(
            blocks, [this](qsizetype block) { return offeredBlock(block); }, AppSpace::sm, this, kFirstBlocks);
        offered->setObjectName(QStringLiteral("focusOffered"));
        column->addWidget(offered);
    }

    column->addSpacing(AppSpace::xs);
    column->addWidget(label(texts->focusLength(), this));
    auto* presets = new QWidget(this);
    auto* presetFlow = new FlowLayout(presets, AppSpace::sm, Qt::AlignLeft);
    for (const int preset : kPresets) {
        auto* c
            = chip(texts->focusMinutes(QString::number(preset)), QStringLiteral("focusPreset-%1").arg(preset), presets);
        connect(c, &QPushButton::clicked, this, [this, preset] {
            m_preset = preset;
            refresh();
        });
        presetFlow->addWidget(c);
        m_presetChips.append(c);
    }
    auto* custom = chip(texts->focusCustomDuration(), QStringLiteral("focusPreset-custom"), presets);
    connect(custom, &QPushButton::clicked, this, [this] {
        // No preset means custom length. refresh() has to come before the focus change, as it
        // shows the box that holds the field.
        m_preset.reset();
        refresh();
        m_custom->setFocus(Qt::OtherFocusReason);
    });
    presetFlow->addWidget(custom);
    // Must stay the last entry: refresh() matches the earlier ones to kPresets by index and takes
    // last() for the custom chip.
    m_presetChips.append(custom);
    column->addWidget(presets);

    m_customBox = new QWidget(this);
    auto* customColumn = new QVBoxLayout(m_customBox);
    customColumn->setContentsMargins(0, 0, 0, 0);
    customColumn->setSpacing(AppSpace::xs);
    customColumn->addWidget(label(texts->focusDurationMinutes(), m_customBox));
    m_custom = new QLineEdit(m_customBox);
    m_custom->setObjectName(QStringLiteral("focusCustomField"));
    // Digits only, at most four, so 0 or 9999 can still be typed; validMinutes() checks the range.
    m_custom->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), m_custom));
    customColumn->addWidget(m_custom);
    m_customHint = new StyledText(
        texts->focusDurationRange(kMinMinutes, kMaxMinutes), AppType(tokens(this)).secondary(), m_customBox);
    m_customHint->setObjectName(QStringLiteral("focusCustomHint"));
    customColumn->addWidget(m_customHint);
    connect(m_custom, &QLineEdit::textChanged, this, [this] { refresh(); });
    column->addWidget(m_customBox);

    column->addSpacing(AppSpace::xs);
    column->addWidget(label(texts->focusSphere(), this));
    auto* spheres = new QWidget(this);
    auto* sphereFlow = new FlowLayout(spheres, AppSpace::sm, Qt::AlignLeft);
    for (const QString& key : kSpheres) {
        auto* c = chip(_sphereName(key), QStringLiteral("focusSphere-") + key, spheres);
        c->setIconSize(QSize(kSphereIcon, kSphereIcon));
        connect(c, &QPushButton::clicked, this, [this, key] { toggleSphere(key); });
        sphereFlow->addWidget(c);
        m_sphereChips.append(c);
    }
    column->addWidget(spheres);

    m_primary = new StyledText(QString(), AppType(tokens(this)).secondary(), this);
    m_primary->setObjectName(QStringLiteral("focusPrimaryArea"));
    m_primary->setColor(&AppTokens::muted);
    column->addWidget(m_primary);

    column->addSpacing(AppSpace::sm);
    m_startButton = new QPushButton(texts->focusStart(), this);
    m_startButton->setObjectName(QStringLiteral("focusStartButton"));
    m_startButton->setMinimumHeight(44);
    connect(m_startButton, &QPushButton::clicked, this, [this] { detach(_start(), "focus start"); });
    column->addWidget(m_startButton);

    // Sets the first state of the chips, hint and button. It has to follow their creation, because
    // refresh() uses them without null checks.
    refresh();
    // The first field has the keyboard once the sheet is up.
    QMetaObject::invokeMethod(
        m_task,
        [task = QPointer<QLineEdit>(m_task)] {
            if (task)
                task->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

// Builds the chips for one block of offered tasks: block 1 covers indices 24 to 47, or fewer if
// the list ends sooner. It can run long after the constructor, so new chips take their selected
// and enabled state from the current members.
QWidget* _FocusStartSheet::offeredBlock(qsizetype block)
{
    auto* box = new QWidget;
    auto* flow = new FlowLayout(box, AppSpace::sm, Qt::AlignLeft);
    const qsizetype end = qMin(m_offered.size(), (block + 1) * kChipsPerBlock);
    for (qsizetype i = block * kChipsPerBlock; i < end; ++i) {
        // No chip shows more than fits its width: a longer title is cut before it is measured.
        QString text = str(m_offered.at(i).value(QStringLiteral("task"))).left(kChipTextChars);
        // The cut may fall between the two halves of a surrogate pair; the lone first half is
        // dropped, leaving 199 units. The size test also keeps back() away from an empty title.
        if (text.size() == kChipTextChars && text.back().isHighSurrogate())
            text.chop(1);
        text = withoutDirectionControls(text);
        // Long titles are cut with an ellipsis; the chip shows them as plain text.
        text = fontMetrics().elidedText(text, Qt::ElideRight, kChipTextWidth);
        // Button text treats a single & as a shortcut mark, so "R&D" is passed as "R&&D". Doubling
        // comes after eliding, so the extra characters don't count towards the width and no pair
        // is split.
        auto* c
            = chip(text.replace(QLatin1Char('&'), QStringLiteral("&&")), QStringLiteral("focusOffered-%1").arg(i), box);
        const int index = int(i);
        connect(c, &QPushButton::clicked, this, [this, index] { toggleTask(index); });
        setSelected(c, m_chosenTasks.contains(index));
        c->setEnabled(!m_busy);
        flow->addWidget(c);
        // refresh() reads the position in this list as the task index, so blocks must be built in
        // ascending order, once each.
        m_taskChips.append(c);
    }
    return box;
}

// Typed text wins, and blanks count as nothing typed. Otherwise the title of the task chosen first
// is used in full, not as shortened on its chip. Empty means there is nothing to start.
QString _FocusStartSheet::taskTitle() const
{
    const QString typed = m_task->text().trimmed();
    if (!typed.isEmpty() || m_chosenTasks.isEmpty())
        return typed;
    return str(m_offered.at(m_chosenTasks.first()).value(QStringLiteral("task")));
}

int _FocusStartSheet::minutes() const
{
    if (m_preset)
        return *m_preset;
    bool ok = false;
    const int value = m_custom->text().toInt(&ok);
    // An empty field gives 0, which lies below the minimum and so keeps the start button disabled.
    return ok ? value : 0;
}

bool _FocusStartSheet::validMinutes() const
{
    const int m = minutes();
    return m >= kMinMinutes && m <= kMaxMinutes;
}

QStringList _FocusStartSheet::_spheresForSession() const
{
    // Once set, the user's own choice holds even when it is empty, so areas switched off don't
    // return from the tasks.
    if (m_chosenSpheres)
        return *m_chosenSpheres;
    QStringList out;
    // Goes in order of choice, dropping unknown and repeated areas: tasks with study, work, study
    // give study, work. The first one is shown as the primary area.
    for (const int index : m_chosenTasks) {
        const QString sphere = str(m_offered.at(index).value(QStringLiteral("sphere")));
        if (kSpheres.contains(sphere) && !out.contains(sphere))
            out.append(sphere);
    }
    return out;
}

void _FocusStartSheet::toggleTask(int index)
{
    if (m_chosenTasks.contains(index))
        m_chosenTasks.removeAll(index);
    else
        m_chosenTasks.append(index);
    refresh();
}

void _FocusStartSheet::toggleSphere(const QString& key)
{
    // The first click takes over the areas derived so far, then changes that list. With study and
    // work derived, clicking work leaves study; from then on, choosing tasks no longer alters the
    // areas.
    if (!m_chosenSpheres)
        m_chosenSpheres = _spheresForSession();
    if (m_chosenSpheres->contains(key))
        m_chosenSpheres->removeAll(key);
    else
        m_chosenSpheres->append(key);
    refresh();
}

void _FocusStartSheet::refresh()
{
    for (int i = 0; i < m_taskChips.size(); ++i)
        setSelected(m_taskChips.at(i), m_chosenTasks.contains(i));
    for (int i = 0; i < kPresets.size(); ++i)
        setSelected(m_presetChips.at(i), m_preset == kPresets.at(i));
    setSelected(m_presetChips.last(), !m_preset);

    m_customBox->setVisible(!m_preset);
    // An empty custom field is not marked as an error, though it still blocks the start; "200" is
    // marked, being over 180.
    const bool wrong = !m_preset && !m_custom->text().isEmpty() && !validMinutes();
    m_customHint->setColor(wrong ? ColorRef(&AppTokens::danger) : ColorRef(&AppTokens::muted));
    m_custom->setProperty("error", wrong);
    m_custom->setAccessibleDescription(wrong ? m_customHint->text() : QString());

    const QStringList spheres = _spheresForSession();
    const AppTokens& colours = tokens(this);
    for (int i = 0; i < kSpheres.size(); ++i) {
        const bool selected = spheres.contains(kSpheres.at(i));
        setSelected(m_sphereChips.at(i), selected);
        // One icon style across the chips, in the chip's own text colour.
        m_sphereChips.at(i)->setIcon(
            tintedIcon(sphereIcon(kSpheres.at(i)), selected ? colours.onSelection : colours.ink, kSphereIcon));
    }
    m_primary->setVisible(spheres.size() > 1);
    if (spheres.size() > 1)
        m_primary->setText(t()->focusPrimaryArea(_sphereName(spheres.first())));

    const bool enabled = !m_busy && !taskTitle().isEmpty() && validMinutes();
    // Set on each refresh from its own conditions, which is why the loop below leaves this button
    // out. That loop walks all child widgets and so runs only when the busy state has changed.
    m_startButton->setEnabled(enabled);
    if (m_busy == m_shownBusy)
        return;
    // Chips built later take the busy state as they come.
    m_shownBusy = m_busy;
    for (QWidget* control : findChildren<QWidget*>()) {
        if (control != m_startButton && (qobject_cast<QPushButton*>(control) || qobject_cast<QLineEdit*>(control)))
            control->setEnabled(!m_busy);
    }
}

QCoro::Task<void> _FocusStartSheet::_start()
{
    if (m_busy)
        co_return;
    // Set before refresh(), which then disables the chips and fields, so the user can't change the
    // input while the request is under way.
    m_busy = true;
    refresh();
    QList<QJsonObject> tasks;
    for (const int index : std::as_const(m_chosenTasks))
        tasks.append(m_offered.at(index));
    // The sheet can be destroyed during the await. Past it, self is tested before any member is
    // read.
    QPointer<_FocusStartSheet> self(this);
    bool started = false;
    try {
        const QString title = taskTitle();
        const QStringList spheres = _spheresForSession();
        started = co_await FocusCtl::start(title, minutes(), spheres, tasks);
    } catch (...) {
        // An exception ends like a refused start: the sheet closes with false.
        started = false;
    }
    // The busy flag stays: the sheet is on its way out.
    if (self && m_sheet)
        m_sheet->finish(started);
}

QCoro::Task<void> showFocusStart(QWidget* context)
{
    // Guards the widget that gets the toast, as it may be gone by the time the sheet closes.
    QPointer<QWidget> caller(context);
    const SheetBuilder builder = [](AppSheet* sheet) -> QWidget* {
        sheet->setObjectName(QStringLiteral("focusStart"));
        return new _FocusStartSheet(sheet);
    };
    const QVariant result = co_await showAppSheet(context, builder);
    // Only a bool false counts as a failed start. A result of another type, such as an empty
    // QVariant, shows no toast.
    if (caller && result.metaType() == QMetaType::fromType<bool>() && !result.toBool())
        toast(caller, t()->focusStartFailed());
}
