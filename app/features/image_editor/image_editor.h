#pragma once
// Our own image editor: a full-window page over the photo with the main bar (cancel, undo, redo,
// done, remove a text layer), the tools (crop, draw, text) and their own bars. Done renders the edit as
// JPEG on a worker thread and hands the bytes over.
#include "features/image_editor/edit_document.h"

#include <QtCore/QByteArray>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QButtonGroup;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QComboBox;
class EditCanvas;

class ImageEditorPage : public QWidget {
    Q_OBJECT
public:
    // `onDone` gets the JPEG bytes once they are rendered; the page then closes itself.
    ImageEditorPage(QImage photo, std::function<void(QByteArray)> onDone, QWidget* window);

    enum class Tool { none, crop, paint, text };

    EditDocument& document() { return m_doc; }
    EditCanvas* canvas() const { return m_canvas; }
    Tool tool() const { return m_tool; }
    bool cropping() const { return m_tool == Tool::crop; }
    bool rendering() const { return m_rendering; }
    void openCrop();
    void openPaint();
    // A new text layer, or the text layer at `index` to edit.
    void openText(int index = -1);
    // A tool's own done (`keep`) and cancel; back to the main bar.
    void closeTool(bool keep);
    void closeCrop(bool keep) { closeTool(keep); }
    void setPaintMode(PaintMode mode);
    // The text tool's entry.
    QPlainTextEdit* textInput() const { return m_textInput; }
    // Cancel and Escape: asks first when something would be lost.
    QCoro::Task<void> leave();
    QCoro::Task<void> finish();
    // Closes the page; `closed` follows.
    void closePage();

Q_SIGNALS:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent*) override;

    void resizeEvent(QResizeEvent*) override;

private:
    void refresh();
    QWidget* buildPaintTools();
    QWidget* buildTextTools();
    QWidget* colourRow(QWidget* parent, bool forText);
    void placeTextInput();
    void styleTextInput();
    void removeSelected();

    EditDocument m_doc;
    std::function<void(QByteArray)> m_onDone;
    EditCanvas* m_canvas = nullptr;
    QWidget* m_mainTools = nullptr;
    QWidget* m_cropTools = nullptr;
    QWidget* m_paintTools = nullptr;
    QWidget* m_textTools = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_undo = nullptr;
    QPushButton* m_redo = nullptr;
    QPushButton* m_done = nullptr;
    QSlider* m_tilt = nullptr;
    QComboBox* m_ratio = nullptr;
    QLabel* m_wait = nullptr;
    QButtonGroup* m_modes = nullptr;
    QPushButton* m_more = nullptr;
    QSlider* m_width = nullptr;
    QSlider* m_opacity = nullptr;
    QPushButton* m_fill = nullptr;
    QPlainTextEdit* m_textInput = nullptr;
    QPushButton* m_align = nullptr;
    QSlider* m_fontScale = nullptr;
    QPushButton* m_background = nullptr;
    TextLayer m_draft;
    int m_editing = -1;
    EditState m_toolStart;
    Tool m_tool = Tool::none;
    bool m_rendering = false;
    bool m_closed = false;
    bool m_asking = false;
};

// Reads `file` whole (failing with AttachmentError and the file system's text when it cannot), opens
// the editor over the window of `context` and gives the edited JPEG bytes; none when the user left
// without Done or `context` was gone once the file was read.
QCoro::Task<std::optional<QByteArray>> editImage(QWidget* context, QString file);
