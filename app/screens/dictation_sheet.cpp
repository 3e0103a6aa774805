/*
 * Shows a sheet for choosing between the system recogniser and the on-device model, and downloads
 * the model when it is chosen but absent. showDictationSheet builds the state widget, waits for
 * the sheet and turns its answer into an engine name or nothing. A change of choice, progress or
 * error is written to the members first and then drawn by apply(). A set m_progress marks a
 * running download and blocks both new choices and a second download until download() resets it.
 */
#include "screens/dictation_sheet.h"

#include "base/api_error.h"
#include "base/async.h"
#include "l10n/l10n.h"
#include "platform/caps.h"
#include "screens/settings_texts.h"
#include "speech_failure.h"
#include "stt.h"
#include "ui/controls.h"
#include "ui/icons.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"
#include "ui/tokens.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

// These strings are the sheet's answers. kGiga is also compared with the caller's current engine
// when the sheet opens.
const QString kGiga = QStringLiteral("giga");
const QString kGoogle = QStringLiteral("google");

// Rethrows the stored exception to sort it by type: the two app failures bring their own text,
// other standard exceptions give what(), and anything else drops out of the block to the general
// text. The std::exception handler stays below the specific ones, as it would otherwise catch any
// type derived from it.
QString failureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SpeechFailure& f) {
        return f.text;
    } catch (const NetworkFailure& f) {
        return f.text;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return t()->sttDownloadIncomplete();
}

// An option's content: radio mark, title and line.
QWidget* optionBody(const QString& title, const QString& line, IconView*& mark, const QString& name)
{
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // Starts as unselected. The pointer goes back through `mark` so that apply() can set the real
    // icon and colour later.
    mark = new IconView(MaterialIcons::radio_button_off_rounded, 22, &AppTokens::faint, body);
    mark->setObjectName(name + QStringLiteral("Mark"));
    row->addWidget(mark, 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->setContentsMargins(0, 0, 0, 0);
    words->setSpacing(3);
    auto* titleText = new StyledText(title, textStyle(15, QFont::DemiBold, 21), body);
    titleText->setObjectName(name + QStringLiteral("Title"));
    words->addWidget(titleText);
    auto* lineText = new StyledText(line, textStyle(13, QFont::Normal, 18), body);
    lineText->setObjectName(name + QStringLiteral("Line"));
    lineText->setColor(&AppTokens::muted);
    words->addWidget(lineText);
    row->addLayout(words, 1);
    return body;
}

} // namespace

// Without a system recogniser the model is chosen whatever the config says. m_useGiga reads
// m_systemOffered, so the latter has to stay declared before it in the class.
_DictationSheetState::_DictationSheetState(_DictationSheet config, AppSheet* sheet)
    : m_config(config)
    , m_sheet(sheet)
    , m_systemOffered(Caps::systemDictation())
    , m_useGiga(config.useGiga || !m_systemOffered)
    , m_ready(config.ready)
{
    setObjectName(QStringLiteral("dictationSheetState"));
    const auto texts = t();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(AppSpace::sheet);
    column->setSpacing(0);

    std::optional<QString> subtitle;
    if (config.firstUse)
        subtitle = texts->dictationChangeLater();
    column->addWidget(new SheetHeader({ .title = texts->settingsDictation(), .subtitle = subtitle }, this));
    column->addSpacing(AppSpace::md);

    QPointer<_DictationSheetState> self(this);
    // Built even on a host that does not offer it, so systemOption() and the mark still point to
    // real widgets.
    m_system = new OptionTile({ .child = optionBody(texts->dictationGoogleTitle(), texts->dictationMacSystem(),
                                    m_systemMark, QStringLiteral("system")),
        .color = &AppTokens::accentColor });
    m_system->setObjectName(QStringLiteral("engine-google"));
    m_system->setAccessibleName(texts->dictationGoogleTitle());
    if (m_systemOffered) {
        column->addWidget(m_system);
        column->addSpacing(10);
    } else {
        // Left out of the layout, the tile has no owner yet, so it is parented here and hidden.
        m_system->setParent(this);
        m_system->hide();
    }

    const QString deviceTitle = texts->dictationRecommended(dictationModelName(RodaDoz::instance().model().id));
    m_device = new OptionTile(
        { .child = optionBody(deviceTitle, texts->dictationOffline(), m_deviceMark, QStringLiteral("device")),
            .color = &AppTokens::accentColor });
    m_device->setObjectName(QStringLiteral("engine-giga"));
    m_device->setAccessibleName(deviceTitle);
    column->addWidget(m_device);

    column->addSpacing(AppSpace::md);
    m_downloading = new StyledText(QString(), AppType(tokens(this)).secondary(), this);
    m_downloading->setObjectName(QStringLiteral("dictationDownloading"));
    m_downloading->setColor(&AppTokens::muted);
    column->addWidget(m_downloading);
    column->addSpacing(6);
    m_bar = new Bar({ .value = 0, .color = &AppTokens::accentColor, .height = 6 }, this);
    m_bar->setObjectName(QStringLiteral("dictationProgress"));
    column->addWidget(m_bar);
    m_errorText = new StyledText(QString(), AppType(tokens(this)).secondary(), this);
    m_errorText->setObjectName(QStringLiteral("dictationError"));
    m_errorText->setColor(ColorRef(Hue::rose));
    column->addWidget(m_errorText);

    column->addSpacing(AppSpace::md);
    m_confirm = new QPushButton(this);
    m_confirm->setObjectName(QStringLiteral("dictationConfirm"));
    m_confirm->setMinimumHeight(44);
    m_confirm->setCursor(Qt::PointingHandCursor);
    // A slot cannot wait for a coroutine, so the task is detached; it may run on through a whole
    // download.
    connect(m_confirm, &QPushButton::clicked, this, [self] {
        if (self)
            detach(self->_confirm(), "dictation sheet");
    });
    column->addWidget(m_confirm, 0, Qt::AlignRight);
    // Comes after the last control is made, because apply() writes to the controls through their
    // member pointers.
    apply();
    // A download of this model that an earlier sheet started is still running: show it here.
    if (RodaDoz::instance().downloadProgress()) {
        // Set before download() fills m_progress: from then on select() refuses changes, and the
        // sheet would be stuck on the other option.
        m_useGiga = true;
        detach(download(), "dictation sheet");
    }
}

void _DictationSheetState::select(bool giga)
{
    if (m_progress || (!giga && !m_systemOffered))
        return;
    m_useGiga = giga;
    // A failed download's text goes away with the next accepted tap, even one on the option
    // already chosen.
    m_error.reset();
    apply();
}

void _DictationSheetState::apply()
{
    const auto texts = t();
    const bool downloading = m_progress.has_value();
    QPointer<_DictationSheetState> self(this);
    for (auto [tile, mark, giga] :
        { std::tuple { m_system, m_systemMark, false }, std::tuple { m_device, m_deviceMark, true } }) {
        if (!giga && !m_systemOffered)
            continue;
        // With m_useGiga false, the system tile (giga false) compares equal and is the selected
        // one; with true, the device tile is.
        const bool selected = giga == m_useGiga;
        tile->setSelected(selected);
        tile->setCheckable(true);
        tile->setChecked(selected);
        // Inert while the model downloads.
        if (downloading)
            tile->setOnTap(nullptr);
        else
            tile->setOnTap([self, giga = giga] {
                if (self)
                    self->select(giga);
            });
        mark->setIcon(selected ? MaterialIcons::radio_button_checked_rounded : MaterialIcons::radio_button_off_rounded);
        mark->setColor(selected ? ColorRef(&AppTokens::accentColor) : ColorRef(&AppTokens::faint));
    }
    if (downloading) {
        // Clamped so that a report outside 0 to 1 cannot push the bar or the text past its ends. A
        // value of 0.426 reads as 43 percent.
        const double value = std::clamp(*m_progress, 0.0, 1.0);
        m_downloading->setText(texts->dictationDownloading(std::lround(value * 100)));
        m_bar->setValue(value);
    }
    m_downloading->setVisible(downloading);
    m_bar->setVisible(downloading);
    m_errorText->setText(m_error.value_or(QString()));
    m_errorText->setVisible(m_error.has_value());
    // The same test as in _confirm(), turned round, so the label names what a press will do:
    // download, with the size, when the model is chosen and absent; otherwise answer.
    if (m_useGiga && !m_ready)
        m_confirm->setText(texts->dictationDownload(RodaDoz::instance().model().sizeMb()));
    else
        m_confirm->setText(m_config.firstUse ? texts->dictationStart() : texts->actionSave());
    m_confirm->setEnabled(!downloading);
}

QCoro::Task<void> _DictationSheetState::_confirm()
{
    // The system engine needs no model and a ready model needs no download, so the sheet closes at
    // once with the answer. m_sheet is null if the sheet is already gone.
    if (!m_useGiga || m_ready) {
        if (m_sheet)
            m_sheet->finish(m_useGiga ? kGiga : kGoogle);
        co_return;
    }
    // Success only sets m_ready; the user presses the button again to give the answer.
    co_await download();
}

QCoro::Task<void> _DictationSheetState::download()
{
    // m_progress serves as the lock. It is set before the first wait, so a second call made during
    // the download ends here.
    if (m_progress)
        co_return;
    // Joins a running download at the point it has reached: 0.4 shows 40 percent straight away.
    // With none running it starts from 0.
    m_progress = RodaDoz::instance().downloadProgress().value_or(0.0);
    m_error.reset();
    apply();
    QPointer<_DictationSheetState> self(this);
    std::exception_ptr failure;
    try {
        // Checks m_progress as well as the widget, so a report that comes after the reset below
        // cannot bring the bar back.
        QCoro::Task<void> downloading = RodaDoz::instance().download([self](double progress) {
            if (self && self->m_progress) {
                self->m_progress = progress;
                self->apply();
            }
        });
        co_await std::move(downloading);
    } catch (...) {
        // Kept for later, so that on failure as on success the widget is checked before a member
        // is touched.
        failure = std::current_exception();
    }
    // The sheet went away meanwhile: the model stays downloaded, nothing is shown.
    if (!self)
        co_return;
    // Has to precede apply(), which would otherwise still draw the bar and leave the button
    // disabled. After a failure m_ready stays false, so the button offers the download again.
    self->m_progress.reset();
    if (failure)
        self->m_error = failureText(failure);
    else
        self->m_ready = true;
    self->apply();
}

QCoro::Task<std::optional<QString>> showDictationSheet(
    QWidget* context, std::optional<QString> current, bool ready, bool firstUse)
{
    // An empty optional is not equal to kGiga, so before the first choice the system option is
    // preselected where the host has one.
    const _DictationSheet config { .ready = ready, .useGiga = current == kGiga, .firstUse = firstUse };
    const SheetBuilder builder = [config](AppSheet* sheet) -> QWidget* {
        sheet->setObjectName(QStringLiteral("dictationSheet"));
        auto* state = new _DictationSheetState(config, sheet);
        // The keyboard starts on the chosen option.
        QMetaObject::invokeMethod(
            state,
            [state] {
                // Runs from the event loop, because the widget is not yet in the sheet while the
                // builder runs. With `state` as the context object, the call is dropped if the
                // widget is deleted first.
                OptionTile* chosen = state->useGiga() ? state->deviceOption() : state->systemOption();
                chosen->setFocus(Qt::OtherFocusReason);
            },
            Qt::QueuedConnection);
        return state;
    };
    const QVariant answer = co_await showAppSheet(context, builder);
    // finish() is given a QString, so an answer of another type means no engine was chosen.
    if (answer.metaType() != QMetaType::fromType<QString>())
        co_return std::nullopt;
    const QString engine = answer.toString();
    co_return engine;
}
