#pragma once
// One edit of a photo: the photo itself, then what the user did to it (crop, quarter turns, flips,
// tilt, aspect ratio, paint and text layers), with one history of undo and redo for all of it. One
// renderer turns it into a picture, for the view and for the output alike, so what is shown is what is
// saved.
#include "features/image_editor/edit_layers.h"

#include <QtCore/QList>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QImage>
#include <QtGui/QTransform>

#include <optional>

struct EditState {
    // Inside the turned and flipped photo, in fractions of its width and height.
    QRectF crop { 0, 0, 1, 1 };
    // Quarter turns and mirroring, applied to the photo before the crop.
    QTransform orientation;
    // Degrees, −45…45, about the centre; the picture grows so that no corner is left empty.
    qreal tilt = 0;
    QString ratio = QStringLiteral("Free");
    // In pixels of the photo as it was given, drawn in order: paint, then text on top.
    QList<PaintLayer> paints;
    QList<TextLayer> texts;

    bool operator==(const EditState& other) const
    {
        return crop == other.crop && orientation == other.orientation && tilt == other.tilt && ratio == other.ratio
            && paints == other.paints && texts == other.texts;
    }
};

class EditDocument {
public:
    static constexpr int kOutputMaxSide = 2000;
    static constexpr qreal kMaxTilt = 45;

    explicit EditDocument(QImage photo);

    // "Free", "Original", "1*1", "4*3", "3*4", "16*9", "9*16".
    static const QStringList& ratios();
    // Width over height of a ratio; none for "Free" or an unknown one.
    std::optional<qreal> ratioValue(const QString& ratio) const;

    const QImage& photo() const { return m_photo; }
    const EditState& state() const { return m_history.at(m_at); }
    // Size of the photo once turned, before the crop.
    QSizeF orientedSize() const;
    // The crop in pixels of the turned photo.
    QRectF cropRect() const;
    bool changed() const { return !(state() == EditState {}); }

    // Each step below is one entry of the history; a step that changes nothing adds none.
    void rotate();
    void flip();
    void setTilt(qreal degrees);
    void setRatio(const QString& ratio);
    // `crop` in pixels of the turned photo; kept inside it and to the chosen ratio.
    void setCrop(const QRectF& crop);
    void reset();
    // Puts `state` as a new step (a tool's cancel going back to where it began).
    void apply(const EditState& state);
    // A finished stroke or shape; one with no points adds nothing.
    void addPaint(const PaintLayer& layer);
    // Gives the new layer's index; empty text adds nothing (-1).
    int addText(const TextLayer& layer);
    // A moved, turned, scaled or edited text; empty text removes it.
    void setText(int index, const TextLayer& layer);
    void removeText(int index);

    bool canUndo() const { return m_at > 0; }
    bool canRedo() const { return m_at + 1 < m_history.size(); }
    void undo();
    void redo();

    // The edit drawn at no more than `maxSide` on its longer side (0: full size), never upscaled.
    QImage render(int maxSide = kOutputMaxSide) const;
    // `space`: the size of the photo the layers were drawn on, when `photo` is a scaled copy of it.
    static QImage render(const QImage& photo, const EditState& state, int maxSide, QSizeF space = {});
    // From the photo's pixels (a photo of `space`) to those of a render of size `out`.
    static QTransform outputTransform(QSizeF space, const EditState& state, QSize out);
    // The size `render` gives.
    static QSize renderSize(QSizeF crop, int maxSide);

private:
    void push(EditState next);

    QImage m_photo;
    QList<EditState> m_history;
    qsizetype m_at = 0;
};
