/*
 * Shows a photo editor over a window and hands back the edited picture as JPEG bytes. editImage()
 * decodes the file, opens an ImageEditorPage on it and sleeps until the page closes. The page runs
 * one tool at a time: crop and paint change m_doc directly, with m_toolStart kept for cancelling,
 * while text is held in m_draft and reaches m_doc only when the tool closes with its changes kept.
 * After a change, refresh() copies the document's state back into the buttons, sliders and canvas.
 * finish() renders on a worker thread from copies, delivers the bytes and only then closes the
 * page.
 */
#include "features/image_editor/image_editor.h"

#include "base/async.h"
#include "base/attachment.h"
#include "base/one_shot.h"
#include "features/image_editor/edit_canvas.h"
#include "features/image_editor/jpeg_output.h"
#include "l10n/l10n.h"
#include "ui/overlays.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QFontMetrics>
#include <QtGui/QImageReader>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextOption>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <cmath>

namespace {
// Every selector is scoped to the object name imageEditor, so the rules stay inside the page. The
// swatch rules match a dynamic property that colourRow() sets, and give only shape and ring, a 22
// px square with an 11 px radius being a circle; the fill colour comes from each swatch's own
// style sheet.
const char* kStyle = R"(
QWidget#imageEditor QPushButton { color: white; background: transparent; border: none; padding: 8px 14px;
  font-size: 15px; border-radius: 8px; }
QWidget#imageEditor QPushButton:hover, QWidget#imageEditor QPushButton:focus { background: rgba(255,255,255,0.14); }
QWidget#imageEditor QPushButton:disabled { color: rgba(255,255,255,0.35); }
QWidget#imageEditor QPushButton:checked { color: #8ab4ff; background: rgba(138,180,255,0.16); }
QWidget#imageEditor QPushButton#editDone { color: #8ab4ff; font-weight: 600; }
QWidget#imageEditor QPushButton[swatch="true"] { padding: 0; min-width: 22px; max-width: 22px; min-height: 22px;
  max-height: 22px; border-radius: 11px; border: 2px solid rgba(255,255,255,0.35); }
QWidget#imageEditor QPushButton[swatch="true"]:checked { border: 3px solid white; }
QWidget#imageEditor QLabel { color: white; font-size: 14px; }
QWidget#imageEditor QComboBox { color: white; background: rgba(255,255,255,0.10); border: none; border-radius: 8px;
  padding: 6px 10px; min-width: 90px; }
QWidget#imageEditor QPlainTextEdit { border: 1px dashed rgba(255,255,255,0.6); border-radius: 8px; }
)";

// The drawing colours on offer, white first.
const QList<QColor>& drawingColours()
{
    // The order matters: the constructor takes entry 2, 0xE53935, as the first brush colour. Each
    // colour must appear once, since swatches are named after their colour and openText() finds
    // them by that name.
    static const QList<QColor> colours { QColor(0xFFFFFF), QColor(0x111111), QColor(0xE53935), QColor(0xFB8C00),
        QColor(0xFDD835), QColor(0x43A047), QColor(0x1E88E5), QColor(0x8E24AA) };
    return colours;
}

// The modes with a button of their own; the rest sit behind "More".
const QList<PaintMode>& mainModes()
{
    // Each PaintMode belongs in exactly one of this list and moreModes(); setPaintMode() uses the
    // split to decide whether a row button or "More" shows as checked.
    static const QList<PaintMode> modes { PaintMode::moveAndZoom, PaintMode::freestyle, PaintMode::arrow,
        PaintMode::line, PaintMode::rectangle, PaintMode::circle, PaintMode::eraser };
    return modes;
}

const QList<PaintMode>& moreModes()
{
    static const QList<PaintMode> modes { PaintMode::freestyleArrowStart, PaintMode::freestyleArrowEnd,
        PaintMode::freestyleArrowStartEnd, PaintMode::dashLine, PaintMode::dashDotLine, PaintMode::hexagon,
        PaintMode::polygon, PaintMode::blur, PaintMode::pixelate };
    return modes;
}

QPushButton* barButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The range is set here, before callers set a value, because a slider clamps its value to the
// range it has at that moment.
QSlider* barSlider(const QString& name, int from, int to, QWidget* parent)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(name);
    slider->setRange(from, to);
    slider->setFixedWidth(120);
    return slider;
}

// Adds only the leading stretch. The caller has to add the closing addStretch() after its last
// widget, or the row ends up pushed to the right.
QHBoxLayout* centredRow(QWidget* holder)
{
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    return row;
}

// Alignment is a set of flags, so it is tested bit by bit; anything neither left nor right counts
// as centred.
QString alignName(Qt::Alignment align)
{
    return align & Qt::AlignLeft ? QStringLiteral("←")
        : align & Qt::AlignRight ? QStringLiteral("→")
                                 : QStringLiteral("↔");
}

QString backgroundName(TextBackground mode)
{
    return mode == TextBackground::filled     ? QStringLiteral("■")
        : mode == TextBackground::translucent ? QStringLiteral("▣")
                                              : QStringLiteral("□");
}
} // namespace

// Builds every tool's bar at once and hides it, so changing tools is only showing and hiding. The
// order counts: the canvas has to exist before the text field, which is its child, and before the
// paint bar, which reads the canvas's brush.
ImageEditorPage::ImageEditorPage(QImage photo, std::function<void(QByteArray)> onDone, QWidget* window)
    : QWidget(window)
    , m_doc(std::move(photo))
    , m_onDone(std::move(onDone))
{
    setObjectName(QStringLiteral("imageEditor"));
    // close() therefore also deletes the page, which is why the coroutines below hold it through a
    // QPointer across each wait.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_StyledBackground);
    // Clicking the page or tabbing to it gives it the keyboard, so keyPressEvent() gets Esc,
    // Delete and the undo keys.
    setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(QLatin1String(kStyle));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 12);
    column->setSpacing(8);

    auto* bar = new QHBoxLayout;
    m_cancel = barButton(t()->actionCancel(), QStringLiteral("editCancel"), this);
    m_undo = barButton(t()->editUndo(), QStringLiteral("editUndo"), this);
    m_redo = barButton(t()->editRedo(), QStringLiteral("editRedo"), this);
    m_remove = barButton(t()->editRemove(), QStringLiteral("editRemove"), this);
    m_done = barButton(t()->editDone(), QStringLiteral("editDone"), this);
    bar->addWidget(m_cancel);
    bar->addStretch();
    bar->addWidget(m_undo);
    bar->addWidget(m_redo);
    bar->addWidget(m_remove);
    bar->addStretch();
    bar->addWidget(m_done);
    column->addLayout(bar);
    m_remove->hide();

    // The canvas works on the page's own document through this pointer. Child widgets are
    // destroyed by the QWidget base after the page's members, so the canvas's destructor must not
    // touch the document.
    m_canvas = new EditCanvas(&m_doc, this);
    m_canvas->onChanged = [this] { refresh(); };
    m_canvas->onSelected = [this](int) { refresh(); };
    m_canvas->onEditText = [this](int index) { openText(index); };
    column->addWidget(m_canvas, 1);

    // A child of the canvas, not of the page, so that its geometry is in the same coordinates that
    // photoToScreen() maps to.
    m_textInput = new QPlainTextEdit(m_canvas);
    m_textInput->setObjectName(QStringLiteral("textInput"));
    m_textInput->setPlaceholderText(QStringLiteral("Enter text"));
    m_textInput->setAccessibleName(QStringLiteral("Enter text"));
    // Tab leaves the field for the tool buttons instead of typing a tab character.
    m_textInput->setTabChangesFocus(true);
    // No scroll bars, because placeTextInput() resizes the field to its text on each change, up to
    // the size of the canvas.
    m_textInput->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textInput->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textInput->hide();
    connect(m_textInput, &QPlainTextEdit::textChanged, this, [this] {
        m_draft.text = m_textInput->toPlainText();
        placeTextInput();
    });

    // Main tools, in their order: crop, draw, text.
    m_mainTools = new QWidget(this);
    auto* tools = centredRow(m_mainTools);
    auto* crop = barButton(t()->editCrop(), QStringLiteral("toolCrop"), m_mainTools);
    auto* paint = barButton(t()->editPaint(), QStringLiteral("toolPaint"), m_mainTools);
    auto* text = barButton(t()->editText(), QStringLiteral("toolText"), m_mainTools);
    for (QPushButton* b : { crop, paint, text })
        tools->addWidget(b);
    tools->addStretch();
    column->addWidget(m_mainTools);

    m_cropTools = new QWidget(this);
    auto* cropRow = centredRow(m_cropTools);
    auto* rotate = barButton(t()->editRotate(), QStringLiteral("cropRotate"), m_cropTools);
    auto* flip = barButton(t()->editFlip(), QStringLiteral("cropFlip"), m_cropTools);
    auto* tiltLabel = new QLabel(QStringLiteral("Tilt"), m_cropTools);
    m_tilt = new QSlider(Qt::Horizontal, m_cropTools);
    m_tilt->setObjectName(QStringLiteral("cropTilt"));
    // The slider holds whole numbers only, so a fractional tilt in the document is shown rounded;
    // see refresh().
    m_tilt->setRange(-int(EditDocument::kMaxTilt), int(EditDocument::kMaxTilt));
    m_tilt->setFixedWidth(180);
    m_tilt->setAccessibleName(QStringLiteral("Tilt"));
    tiltLabel->setBuddy(m_tilt);
    auto* ratioLabel = new QLabel(t()->editRatio(), m_cropTools);
    m_ratio = new QComboBox(m_cropTools);
    m_ratio->setObjectName(QStringLiteral("cropRatio"));
    // The rows follow the order of ratios(), and both directions rely on it: refresh() finds the
    // row by indexOf() and the handler below reads the ratio back by row number.
    m_ratio->addItems(EditDocument::ratios());
    m_ratio->setAccessibleName(t()->editRatio());
    ratioLabel->setBuddy(m_ratio);
    auto* reset = barButton(t()->editReset(), QStringLiteral("cropReset"), m_cropTools);
    cropRow->addWidget(rotate);
    cropRow->addWidget(flip);
    cropRow->addSpacing(12);
    cropRow->addWidget(tiltLabel);
    cropRow->addWidget(m_tilt);
    cropRow->addSpacing(12);
    cropRow->addWidget(ratioLabel);
    cropRow->addWidget(m_ratio);
    cropRow->addSpacing(12);
    cropRow->addWidget(reset);
    cropRow->addStretch();
    column->addWidget(m_cropTools);
    m_cropTools->hide();

    // Set before the paint bar is built, since colourRow() checks the swatch that equals the brush
    // colour at that moment.
    m_canvas->brush.color = drawingColours().at(2);
    m_paintTools = buildPaintTools();
    column->addWidget(m_paintTools);
    m_paintTools->hide();
    m_textTools = buildTextTools();
    column->addWidget(m_textTools);
    m_textTools->hide();

    // Kept out of the layout so that it can lie over the whole page; finish() and eventFilter()
    // set its geometry by hand.
    m_wait = new QLabel(t()->editWait(), this);
    m_wait->setObjectName(QStringLiteral("editWait"));
    m_wait->setAlignment(Qt::AlignCenter);
    m_wait->setStyleSheet(QStringLiteral("background: rgba(0,0,0,0.6); font-size: 17px;"));
    m_wait->hide();

    // Cancel has two meanings: with a tool open it discards that tool's changes, otherwise it
    // leaves the editor. Done is split the same way.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_tool != Tool::none)
            closeTool(false);
        else
            detach(leave(), "image editor leave");
    });
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (m_tool != Tool::none)
            closeTool(true);
        else
            detach(finish(), "image editor finish");
    });
    // The selection is an index into the list of texts, and undo may change that list, so the
    // selection is dropped first. Redo does the same.
    connect(m_undo, &QPushButton::clicked, this, [this] {
        m_canvas->select(-1);
        m_doc.undo();
        refresh();
    });
    connect(m_redo, &QPushButton::clicked, this, [this] {
        m_canvas->select(-1);
        m_doc.redo();
        refresh();
    });
    connect(m_remove, &QPushButton::clicked, this, &ImageEditorPage::removeSelected);
    connect(crop, &QPushButton::clicked, this, &ImageEditorPage::openCrop);
    connect(paint, &QPushButton::clicked, this, &ImageEditorPage::openPaint);
    // Wrapped in a lambda because clicked() carries a bool: connected directly, its false would
    // arrive as index 0 and open the first text instead of starting a new one.
    connect(text, &QPushButton::clicked, this, [this] { openText(); });
    connect(rotate, &QPushButton::clicked, this, [this] {
        m_doc.rotate();
        refresh();
    });
    connect(flip, &QPushButton::clicked, this, [this] {
        m_doc.flip();
        refresh();
    });
    connect(reset, &QPushButton::clicked, this, [this] {
        m_doc.reset();
        refresh();
    });
    // One history step per tilt gesture: the picture follows when the handle is let go.
    connect(m_tilt, &QSlider::valueChanged, this, [this](int value) {
        // During a drag nothing is stored; key and wheel steps pass through here at once. A value
        // equal to the rounded tilt is no change: with a tilt of 4.6 the slider shows 5, and a 5
        // coming in is ignored.
        if (m_tilt->isSliderDown() || value == int(std::lround(m_doc.state().tilt)))
            return;
        m_doc.setTilt(value);
        refresh();
    });
    // Stores the value where the drag ended, which the handler above skipped while the handle was
    // down.
    connect(m_tilt, &QSlider::sliderReleased, this, [this] {
        m_doc.setTilt(m_tilt->value());
        refresh();
    });
    // activated() comes only from the user's choice, not from setCurrentIndex(), so refresh() can
    // set the row without changing the document.
    connect(m_ratio, &QComboBox::activated, this, [this](int index) {
        m_doc.setRatio(EditDocument::ratios().value(index));
        refresh();
    });

    // The page covers the window without being in its layout, so it watches the window's events to
    // follow its size.
    if (window) {
        setGeometry(window->rect());
        window->installEventFilter(this);
    }
    refresh();
}

// Makes a row of swatches for the text draft or for the brush. The button group is exclusive by
// default, so checking one swatch releases the one before it.
QWidget* ImageEditorPage::colourRow(QWidget* parent, bool forText)
{
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* label = new QLabel(t()->editColor(), holder);
    row->addWidget(label);
    auto* group = new QButtonGroup(holder);
    const QColor current = forText ? m_draft.color : m_canvas->brush.color;
    for (const QColor& colour : drawingColours()) {
        auto* swatch = new QPushButton(holder);
        // QColor::name() gives "#e53935" and mid(1) drops the "#", so the name becomes
        // paintColour-e53935 or textColour-e53935. openText() matches on this ending.
        swatch->setObjectName(
            (forText ? QStringLiteral("textColour-") : QStringLiteral("paintColour-")) + colour.name().mid(1));
        // Read in two places: the page's style sheet matches it as "true", and openText() uses it
        // to tell swatches from the other buttons of the text bar.
        swatch->setProperty("swatch", true);
        swatch->setCheckable(true);
        swatch->setChecked(colour == current);
        swatch->setCursor(Qt::PointingHandCursor);
        swatch->setToolTip(t()->editColor());
        swatch->setAccessibleName(t()->editColor() + QStringLiteral(" ") + colour.name());
        swatch->setStyleSheet(QStringLiteral("background: %1;").arg(colour.name()));
        group->addButton(swatch);
        row->addWidget(swatch);
        // A text colour also restyles the open field, which shows the draft as it is being
        // written; a brush colour is only stored.
        connect(swatch, &QPushButton::clicked, this, [this, colour, forText] {
            if (forText) {
                m_draft.color = colour;
                styleTextInput();
            } else {
                m_canvas->brush.color = colour;
            }
        });
    }
    return holder;
}

QWidget* ImageEditorPage::buildPaintTools()
{
    auto* holder = new QWidget(this);
    auto* rows = new QVBoxLayout(holder);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);

    auto* modesRow = new QWidget(holder);
    auto* modes = centredRow(modesRow);
    m_modes = new QButtonGroup(holder);
    m_modes->setExclusive(true);
    for (PaintMode mode : mainModes()) {
        auto* button = barButton(paintModeLabel(mode), QStringLiteral("paintMode-%1").arg(int(mode)), modesRow);
        button->setCheckable(true);
        // The mode's number is the button's id, so idClicked() converts straight back to a
        // PaintMode and button(int(mode)) finds the button again.
        m_modes->addButton(button, int(mode));
        modes->addWidget(button);
    }
    // Checkable but left out of m_modes, so the group never changes its check mark; setPaintMode()
    // and the handler below have to set it.
    m_more = barButton(QStringLiteral("More"), QStringLiteral("paintMore"), modesRow);
    m_more->setCheckable(true);
    auto* menu = new QMenu(m_more);
    for (PaintMode mode : moreModes())
        connect(menu->addAction(paintModeLabel(mode)), &QAction::triggered, this, [this, mode] { setPaintMode(mode); });
    connect(m_more, &QPushButton::clicked, this, [this, menu] {
        // The check mark says whether a mode from the menu is the one in use, not that the menu was opened.
        m_more->setChecked(moreModes().contains(m_canvas->brush.mode));
        // Opens the menu upwards: its top edge sits its own height above the button's, as the bar
        // lies at the bottom of the page.
        menu->popup(m_more->mapToGlobal(QPoint(0, -menu->sizeHint().height())));
    });
    modes->addWidget(m_more);
    modes->addStretch();
    connect(m_modes, &QButtonGroup::idClicked, this, [this](int id) { setPaintMode(PaintMode(id)); });
    rows->addWidget(modesRow);

    auto* settingsRow = new QWidget(holder);
    auto* settings = centredRow(settingsRow);
    settings->setSpacing(8);
    settings->addWidget(colourRow(settingsRow, false));
    settings->addSpacing(16);
    auto* widthLabel = new QLabel(t()->editWidth(), settingsRow);
    m_width = barSlider(QStringLiteral("paintWidth"), 1, 40, settingsRow);
    m_width->setValue(int(m_canvas->brush.width));
    m_width->setToolTip(QStringLiteral("Stroke Width"));
    m_width->setAccessibleName(QStringLiteral("Stroke Width"));
    widthLabel->setBuddy(m_width);
    settings->addWidget(widthLabel);
    settings->addWidget(m_width);
    settings->addSpacing(16);
    auto* opacityLabel = new QLabel(QStringLiteral("Opacity"), settingsRow);
    m_opacity = barSlider(QStringLiteral("paintOpacity"), 5, 100, settingsRow);
    m_opacity->setValue(100);
    m_opacity->setToolTip(QStringLiteral("Change opacity"));
    m_opacity->setAccessibleName(QStringLiteral("Change opacity"));
    opacityLabel->setBuddy(m_opacity);
    settings->addWidget(opacityLabel);
    settings->addWidget(m_opacity);
    settings->addSpacing(16);
    m_fill = barButton(QStringLiteral("Fill"), QStringLiteral("paintFill"), settingsRow);
    m_fill->setCheckable(true);
    m_fill->setToolTip(QStringLiteral("Toggle fill"));
    m_fill->setAccessibleName(QStringLiteral("Toggle fill"));
    settings->addWidget(m_fill);
    settings->addStretch();
    rows->addWidget(settingsRow);

    // Connected after the sliders have their first values, so building the bar writes nothing to
    // the brush. Opacity is in percent: 35 becomes 0.35, and the slider's lower end of 5 becomes
    // 0.05.
    connect(m_width, &QSlider::valueChanged, this, [this](int value) { m_canvas->brush.width = value; });
    connect(m_opacity, &QSlider::valueChanged, this, [this](int value) { m_canvas->brush.opacity = value / 100.0; });
    connect(m_fill, &QPushButton::toggled, this, [this](bool on) { m_canvas->brush.fill = on; });
    return holder;
}

QWidget* ImageEditorPage::buildTextTools()
{
    auto* holder = new QWidget(this);
    auto* row = centredRow(holder);
    row->setSpacing(8);
    row->addWidget(colourRow(holder, true));
    row->addSpacing(16);
    // Made without a label, like the background button below; styleTextInput() writes both, as the
    // labels show the draft's current choice.
    m_align = barButton(QString(), QStringLiteral("textAlign"), holder);
    m_align->setToolTip(QStringLiteral("Align text"));
    m_align->setAccessibleName(QStringLiteral("Align text"));
    row->addWidget(m_align);
    row->addSpacing(8);
    auto* scaleLabel = new QLabel(QStringLiteral("Font scale"), holder);
    // In hundredths of the font scale, so 30 to 300 stands for 0.3 to 3. That is less than
    // kMaxScale, which openText() has to allow for.
    m_fontScale = barSlider(QStringLiteral("textScale"), int(TextLayer::kMinScale * 100), 300, holder);
    m_fontScale->setAccessibleName(QStringLiteral("Font scale"));
    scaleLabel->setBuddy(m_fontScale);
    row->addWidget(scaleLabel);
    row->addWidget(m_fontScale);
    row->addSpacing(8);
    m_background = barButton(QString(), QStringLiteral("textBackground"), holder);
    m_background->setToolTip(QStringLiteral("Background mode"));
    m_background->setAccessibleName(QStringLiteral("Background mode"));
    row->addWidget(m_background);
    row->addStretch();

    connect(m_align, &QPushButton::clicked, this, [this] {
        // Steps left, centre, right and back to left. A new text starts centred, so its first
        // click moves it to the right.
        m_draft.align = m_draft.align & Qt::AlignLeft ? Qt::AlignHCenter
            : m_draft.align & Qt::AlignHCenter        ? Qt::AlignRight
                                                      : Qt::AlignLeft;
        styleTextInput();
    });
    connect(m_fontScale, &QSlider::valueChanged, this, [this](int value) {
        m_draft.fontScale = value / 100.0;
        styleTextInput();
    });
    connect(m_background, &QPushButton::clicked, this, [this] {
        // Relies on the order of the enum: none 0, filled 1, translucent 2, and (2 + 1) % 3 leads
        // back to none. A new mode needs a new divisor.
        m_draft.background = TextBackground((int(m_draft.background) + 1) % 3);
        styleTextInput();
    });
    return holder;
}

// Copies state one way, from the document and canvas to the widgets. Code that changes the
// document or the open tool calls it afterwards, or the buttons keep their old state.
void ImageEditorPage::refresh()
{
    const bool writing = m_tool == Tool::text;
    m_undo->setVisible(!writing);
    m_redo->setVisible(!writing);
    m_undo->setEnabled(m_doc.canUndo());
    m_redo->setEnabled(m_doc.canRedo());
    m_remove->setVisible(m_tool == Tool::none && m_canvas->selected() >= 0);
    const EditState& s = m_doc.state();
    {
        // Showing the document's tilt must not look like the user moving the slider, so its
        // signals are held back.
        const QSignalBlocker block(m_tilt);
        m_tilt->setValue(int(std::lround(s.tilt)));
    }
    // A ratio not found in the list gives -1, which is raised to 0, the first row.
    m_ratio->setCurrentIndex(std::max(0, int(EditDocument::ratios().indexOf(s.ratio))));
    m_canvas->update();
}

void ImageEditorPage::openCrop()
{
    if (m_tool != Tool::none || m_rendering)
        return;
    m_tool = Tool::crop;
    // The state before the tool, which closeTool(false) puts back. The crop buttons write to the
    // document at once, so cancelling needs this copy.
    m_toolStart = m_doc.state();
    m_mainTools->hide();
    m_cropTools->show();
    m_canvas->setPhase(EditCanvas::Phase::crop);
    refresh();
}

void ImageEditorPage::openPaint()
{
    if (m_tool != Tool::none || m_rendering)
        return;
    m_tool = Tool::paint;
    m_toolStart = m_doc.state();
    m_mainTools->hide();
    m_paintTools->show();
    m_canvas->setPhase(EditCanvas::Phase::paint);
    // Freehand is where the tool starts.
    setPaintMode(PaintMode::freestyle);
    refresh();
}

void ImageEditorPage::setPaintMode(PaintMode mode)
{
    // A half-drawn polygon belongs to the mode being left, so it is dropped before the brush
    // changes. Picking the polygon mode again also starts it afresh.
    m_canvas->dropPolygon();
    m_canvas->brush.mode = mode;
    // Null for the modes behind "More", which have no button in the group.
    if (QAbstractButton* button = m_modes->button(int(mode)))
        button->setChecked(true);
    const bool more = moreModes().contains(mode);
    if (more) {
        // No button of the row is the mode in use now.
        m_modes->setExclusive(false);
        // An exclusive group refuses to uncheck its checked button, so exclusiveness is lifted for
        // this loop and then restored.
        for (QAbstractButton* b : m_modes->buttons())
            b->setChecked(false);
        m_modes->setExclusive(true);
    }
    m_more->setChecked(more);
    m_more->setText(more ? paintModeLabel(mode) + QStringLiteral(" ▾") : QStringLiteral("More"));
    // Only the button is disabled; the brush keeps its fill setting, which applies again when a
    // mode that can fill is chosen.
    m_fill->setEnabled(canFill(mode));
}

// Opens the text tool on the text at `index`, or on a new one if no such text exists. The edits
// stay in m_draft, so the document is unchanged until closeTool(true).
void ImageEditorPage::openText(int index)
{
    if (m_tool != Tool::none || m_rendering)
        return;
    // A reference into the document's state, good only while the document isn't changed; the draft
    // is copied from it below before anything could do so.
    const QList<TextLayer>& texts = m_doc.state().texts;
    m_editing = index >= 0 && index < texts.size() ? index : -1;
    m_tool = Tool::text;
    m_toolStart = m_doc.state();
    if (m_editing >= 0) {
        m_draft = texts[m_editing];
    } else {
        // A new text starts in the middle of what is shown.
        m_draft = TextLayer {};
        // The centre of a text is stored in photo pixels, so the middle of the picture on screen
        // is taken back through the inverse of the photo-to-screen map.
        m_draft.center = m_canvas->photoToScreen().inverted().map(m_canvas->pictureRect().center());
    }
    m_mainTools->hide();
    m_textTools->show();
    m_canvas->setPhase(EditCanvas::Phase::text);
    // The canvas leaves out the text being edited, which would otherwise show behind the field.
    // For a new text the index is -1.
    m_canvas->setHiddenText(m_editing);
    {
        // Loading the text must not run the textChanged handler, which would measure the field
        // before styleTextInput() has given it its font.
        const QSignalBlocker block(m_textInput);
        m_textInput->setPlainText(m_draft.text);
    }
    {
        const QSignalBlocker block(m_fontScale);
        // A scale of 4.5 gives 450, which the slider clamps to 300. With its signals held back the
        // draft keeps 4.5 until the user moves the handle.
        m_fontScale->setValue(int(std::lround(m_draft.fontScale * 100)));
    }
    // The swatch checked before can't be unchecked directly in its exclusive group; it lets go
    // once the matching one is checked, so the order of the loop doesn't matter.
    for (QPushButton* swatch : m_textTools->findChildren<QPushButton*>())
        if (swatch->property("swatch").toBool())
            swatch->setChecked(swatch->objectName().endsWith(m_draft.color.name().mid(1)));
    styleTextInput();
    m_textInput->show();
    m_textInput->raise();
    m_textInput->setFocus();
    m_textInput->moveCursor(QTextCursor::End);
    refresh();
}

// Makes the field resemble the finished text at the present zoom and rewrites the two button
// labels. Call it after any change to the draft's colour, scale, alignment or background.
void ImageEditorPage::styleTextInput()
{
    // The root of the determinant is the zoom of the map, whatever its rotation, and abs() allows
    // for mirroring: at half size the determinant is 0.25, or -0.25 when flipped, and both give
    // 0.5.
    const qreal scale
        = m_canvas->photoToScreen().isIdentity() ? 1.0 : std::sqrt(std::abs(m_canvas->photoToScreen().determinant()));
    // A base size of 80 at font scale 1.5 and zoom 0.5 gives 60 px; at zoom 0.05 it would be 6 and
    // is raised to 12. The limits apply to the field only, and the draft's scale stays as it is.
    const int px = std::clamp(int(TextLayer::baseSize(m_doc.photo().size()) * m_draft.fontScale * scale), 12, 160);
    QColor ink = m_draft.color;
    QString behind = QStringLiteral("rgba(0,0,0,0.25)");
    if (m_draft.background != TextBackground::none) {
        QColor box = m_draft.color;
        // With a background the chosen colour goes to the box, and the letters turn black or white
        // for contrast. White has lightness 1 and gets black letters; 0xE53935 has about 0.55 and
        // gets white ones.
        ink = box.lightnessF() > 0.6 ? QColor(Qt::black) : QColor(Qt::white);
        behind = QStringLiteral("rgba(%1,%2,%3,%4)")
                     .arg(box.red())
                     .arg(box.green())
                     .arg(box.blue())
                     .arg(m_draft.background == TextBackground::translucent ? 0.55 : 1.0);
    }
    // The two-argument arg() fills %1 and %2 together, leaving %3 for the size.
    m_textInput->setStyleSheet(QStringLiteral("QPlainTextEdit { color: %1; background: %2; font-size: %3px; "
                                              "font-weight: 600; }")
                                   .arg(ink.name(), behind)
                                   .arg(px));
    QTextOption option = m_textInput->document()->defaultTextOption();
    option.setAlignment(m_draft.align);
    m_textInput->document()->setDefaultTextOption(option);
    m_align->setText(QStringLiteral("Align text ") + alignName(m_draft.align));
    m_background->setText(QStringLiteral("Background mode ") + backgroundName(m_draft.background));
    // Comes last because it measures the text with the font set just above.
    placeTextInput();
}

// Sizes the field to its longest line and number of lines, centres it on the draft's place in the
// photo, then pushes it back inside the canvas.
void ImageEditorPage::placeTextInput()
{
    if (!m_textInput->isVisible() && m_tool != Tool::text)
        return;
    const QFontMetrics metrics(m_textInput->font());
    // The width starts from the placeholder's, so an empty field still has room to show it.
    int widest = metrics.horizontalAdvance(QStringLiteral("Enter text"));
    const QStringList lines = m_textInput->toPlainText().split(QLatin1Char('\n'));
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // A longest line of 200 px asks for 248; on a canvas 260 px wide the limit is 228. Height
    // works alike: three lines of 20 px make 60 + 28 = 88.
    const int w = std::min(m_canvas->width() - 32, widest + 48);
    const int h
        = std::min(m_canvas->height() - 32, int(metrics.lineSpacing() * std::max<qsizetype>(1, lines.size())) + 28);
    const QPoint centre = m_canvas->photoToScreen().map(m_draft.center).toPoint();
    // The smallest size is applied after the canvas limit and so wins over it: on a canvas 140 px
    // wide the limit is 108, but the field is still 120.
    QRect r(0, 0, std::max(w, 120), std::max(h, 40));
    r.moveCenter(centre);
    // Keeps 8 px from the edges. The inner max() holds the upper bound at 8 or more, as std::clamp
    // needs: a 120 px field on a 100 px canvas would otherwise give -28.
    r.moveLeft(std::clamp(r.left(), 8, std::max(8, m_canvas->width() - r.width() - 8)));
    r.moveTop(std::clamp(r.top(), 8, std::max(8, m_canvas->height() - r.height() - 8)));
    m_textInput->setGeometry(r);
}

// Ends the open tool, keeping or discarding what it did, and returns to the main bar. Without an
// open tool it does nothing.
void ImageEditorPage::closeTool(bool keep)
{
    const Tool tool = m_tool;
    if (tool == Tool::none)
        return;
    // The polygon being drawn has to be settled first, while the paint tool is still open and
    // before the old state may be put back.
    if (tool == Tool::paint) {
        if (keep)
            m_canvas->finishPolygon();
        else
            m_canvas->dropPolygon();
    }
    // Cleared early so that the calls below, refresh() above all, see a page without a tool;
    // `tool` remembers which one is closing.
    m_tool = Tool::none;
    if (tool == Tool::text) {
        m_textInput->hide();
        m_canvas->setHiddenText(-1);
        if (keep) {
            m_draft.text = m_textInput->toPlainText();
            // Only a kept text reaches the document, so cancelling needs no restoring here, unlike
            // the other tools.
            if (m_editing >= 0)
                m_doc.setText(m_editing, m_draft);
            else
                m_doc.addText(m_draft);
        }
        m_editing = -1;
        // The hidden field had the keyboard; the page takes it back so that its own keys work.
        setFocus();
    } else if (!keep) {
        m_doc.apply(m_toolStart);
    }
    m_cropTools->hide();
    m_paintTools->hide();
    m_textTools->hide();
    m_mainTools->show();
    m_canvas->setPhase(EditCanvas::Phase::view);
    refresh();
}

void ImageEditorPage::removeSelected()
{
    const int index = m_canvas->selected();
    if (index < 0 || m_tool != Tool::none)
        return;
    // The selection is dropped before the removal, since the same index would then mean the next
    // text or none. The index itself was read beforehand.
    m_canvas->select(-1);
    m_doc.removeText(index);
    refresh();
}

void ImageEditorPage::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Waits one turn of the event loop so that the layout has resized the canvas, whose zoom and
    // size the field depends on. With `this` as context the call is dropped if the page is deleted
    // first.
    if (m_tool == Tool::text)
        QTimer::singleShot(0, this, [this] { styleTextInput(); });
}

// Leaves without saving, and asks first only if the document has changed. m_asking stops a second
// Cancel or Esc from opening another question.
QCoro::Task<void> ImageEditorPage::leave()
{
    if (m_closed || m_rendering || m_asking)
        co_return;
    if (!m_doc.changed()) {
        closePage();
        co_return;
    }
    QPointer<ImageEditorPage> self(this);
    m_asking = true;
    const QString confirmLabel = t()->editClose();
    const QString body = t()->editCloseBody();
    ConfirmOptions options { .cancel = t()->actionCancel(), .destructive = true, .title = t()->editCloseTitle() };
    const bool close = co_await confirm(this, confirmLabel, body, options);
    // The page may have been deleted with its window while the question was open, so no member may
    // be touched before this check.
    if (!self)
        co_return;
    m_asking = false;
    if (close)
        closePage();
    else
        setFocus();
}

QCoro::Task<void> ImageEditorPage::finish()
{
    if (m_closed || m_rendering)
        co_return;
    // While this is set, no tool opens, leave() does nothing and a second Done is ignored.
    m_rendering = true;
    m_wait->setGeometry(rect());
    m_wait->show();
    m_wait->raise();
    QPointer<ImageEditorPage> self(this);
    // The worker gets its own copies and never reaches into the page, which may be deleted while
    // it runs. Copying the QImage is cheap, as its pixels are shared until one side writes.
    const QImage photo = m_doc.photo();
    const EditState state = m_doc.state();
    QFuture<QByteArray> future = QtConcurrent::run([photo, state] {
        return encodeJpeg444(EditDocument::render(photo, state, EditDocument::kOutputMaxSide), 100);
    });
    const QByteArray bytes = co_await future;
    if (!self)
        co_return;
    m_rendering = false;
    // Must come before closePage(): closed() wakes editImage(), which then reads the result this
    // callback stores.
    if (m_onDone)
        m_onDone(bytes);
    closePage();
}

// Runs once, however often it is called. closed() is emitted while the page still exists, as the
// close() after it leads to deletion.
void ImageEditorPage::closePage()
{
    if (m_closed)
        return;
    m_closed = true;
    hide();
    Q_EMIT closed();
    close();
}

bool ImageEditorPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        // Gives the page the window's new size, then fits the wait label, which no layout moves.
        // The event is only observed and still reaches the window.
        setGeometry(parentWidget()->rect());
        if (m_wait->isVisible())
            m_wait->setGeometry(rect());
    }
    return QWidget::eventFilter(watched, event);
}

// Gets the keys that the focused child didn't use, so Backspace typed in the text field edits the
// text there and doesn't remove a layer.
void ImageEditorPage::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        // Esc first lets go of what is half done: a polygon being drawn, a picked text.
        if (m_canvas->drawingPolygon())
            m_canvas->dropPolygon();
        else if (m_tool == Tool::none && m_canvas->selected() >= 0)
            m_canvas->select(-1);
        else
            m_cancel->click();
        return;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && m_canvas->drawingPolygon()) {
        m_canvas->finishPolygon();
        return;
    }
    if ((e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace) && m_tool == Tool::none
        && m_canvas->selected() >= 0) {
        removeSelected();
        return;
    }
    // Goes through the button because click() does nothing on a disabled one, so the shortcut
    // follows canUndo() as the mouse does. Redo works the same way.
    if (e->matches(QKeySequence::Undo)) {
        m_undo->click();
        return;
    }
    if (e->matches(QKeySequence::Redo)) {
        m_redo->click();
        return;
    }
    QWidget::keyPressEvent(e);
}

void ImageEditorPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0x12, 0x12, 0x14));
}

// Gives the edited JPEG, or nullopt if the user leaves without saving or the window goes away.
// Throws AttachmentError if the file can't be read or decoded.
QCoro::Task<std::optional<QByteArray>> editImage(QWidget* context, QString file)
{
    QPointer<QWidget> view(context);
    QByteArray bytes;
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            throw AttachmentError(f.errorString());
        bytes = f.readAll();
        if (f.error() != QFileDevice::NoError)
            throw AttachmentError(f.errorString());
    }
    // A null or hidden view gets no editor, and that counts as leaving, not as an error.
    if (!view || !view->isVisible() || !view->window())
        co_return std::nullopt;
    // The buffer reads from `bytes` without copying, so `bytes` has to stay unchanged until the
    // reader is done.
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    // Turns the picture as its orientation tag says, so that the editor works on it upright.
    reader.setAutoTransform(true);
    QImage photo = reader.read();
    if (photo.isNull())
        throw AttachmentError(reader.errorString());

    // Shared with the page's callback, so the storage lives as long as either side needs it. It
    // stays nullopt unless finish() delivers bytes.
    auto result = std::make_shared<std::optional<QByteArray>>();
    QPointer<ImageEditorPage> page = new ImageEditorPage(
        std::move(photo), [result](QByteArray out) { *result = std::move(out); }, view->window());
    page->show();
    page->raise();
    page->setFocus();
    // Gone either way: closed by the user, or with its window. The wait listens on a moment of its own,
    // since a signal awaited on the page itself is dropped once the page is deleted.
    const OneShot gone;
    QObject::connect(page.data(), &ImageEditorPage::closed, [gone] { gone.fire(); });
    // Covers the window being deleted with the page still open, when closed() is never emitted. On
    // a normal close both signals come, so fire() is called twice.
    QObject::connect(page.data(), &QObject::destroyed, [gone] { gone.fire(); });
    const OneShot::Wait wait = gone.wait();
    co_await wait;
    // Empty bytes from the encoder are reported as no result, so the caller never gets an empty
    // picture.
    if (*result && (*result)->isEmpty())
        co_return std::nullopt;
    co_return *result;
}
