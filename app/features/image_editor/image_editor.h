#pragma once
// Our own image editor: a full-window page over the photo with the main bar (cancel, undo, redo,
// done), the tools (crop, then draw and text) and the crop tool's rotate, flip, tilt, ratio and reset.
// Done renders the edit as JPEG on a worker thread and hands the bytes over.
#include "features/image_editor/edit_document.h"

#include <QtCore/QByteArray>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QSlider;
class QComboBox;
class EditCanvas;

class ImageEditorPage : public QWidget {
    Q_OBJECT
public:
    // `onDone` gets the JPEG bytes once they are rendered; the page then closes itself.
    ImageEditorPage(QImage photo, std::function<void(QByteArray)> onDone, QWidget* window);

    EditDocument& document() { return m_doc; }
    bool cropping() const { return m_cropping; }
    bool rendering() const { return m_rendering; }
    void openCrop();
    // The crop tool's own done and cancel; back to the main bar.
    void closeCrop(bool keep);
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

private:
    void refresh();

    EditDocument m_doc;
    std::function<void(QByteArray)> m_onDone;
    EditCanvas* m_canvas = nullptr;
    QWidget* m_mainTools = nullptr;
    QWidget* m_cropTools = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_undo = nullptr;
    QPushButton* m_redo = nullptr;
    QPushButton* m_done = nullptr;
    QSlider* m_tilt = nullptr;
    QComboBox* m_ratio = nullptr;
    QLabel* m_wait = nullptr;
    EditState m_cropStart;
    bool m_cropping = false;
    bool m_rendering = false;
    bool m_closed = false;
    bool m_asking = false;
};

// Reads `file` whole (failing with AttachmentError and the file system's text when it cannot), opens
// the editor over the window of `context` and gives the edited JPEG bytes; none when the user left
// without Done or `context` was gone once the file was read.
QCoro::Task<std::optional<QByteArray>> editImage(QWidget* context, QString file);
