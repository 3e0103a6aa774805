#pragma once
#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <optional>

// Shows a local image file fitted into its box; thumbnails decode it at a reduced width.
class FileImage : public QWidget {
    Q_OBJECT
public:
    FileImage(const QString& file, Qt::AspectRatioMode fit, std::optional<int> width, std::optional<int> height,
        std::optional<int> cacheWidth, QWidget* parent = nullptr);

    const QImage& image() const { return m_image; }
    Qt::AspectRatioMode fit() const { return m_fit; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    Qt::AspectRatioMode m_fit;
    std::optional<int> m_width;
    std::optional<int> m_height;
};

// The image view of a local file: `fit` is how the picture fills the box (KeepAspectRatio fits it
// inside, KeepAspectRatioByExpanding covers and crops, IgnoreAspectRatio stretches).
FileImage* fileImage(const QString& file, Qt::AspectRatioMode fit, std::optional<int> width = std::nullopt,
    std::optional<int> height = std::nullopt, std::optional<int> cacheWidth = std::nullopt, QWidget* parent = nullptr);
