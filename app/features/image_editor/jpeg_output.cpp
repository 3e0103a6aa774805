/*
 * Compresses a QImage to JPEG in memory through libjpeg, keeping the colour at full resolution.
 * The picture is first brought to packed opaque RGB, then handed to the compressor row by row.
 * libjpeg reports fatal errors through a callback that must not return, so a jump leads back into
 * the encoder, which reports failure, and the caller gets an empty byte array.
 */
#include "features/image_editor/jpeg_output.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace {
// The base struct must stay the first member: libjpeg hands back only a jpeg_error_mgr pointer,
// and onError casts it to the whole struct.
struct ErrorJump {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void onError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1);
}

void onMessage(j_common_ptr) { }

QImage opaqueRgb(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB888);
    QImage flat(image.size(), QImage::Format_RGB888);
    flat.fill(Qt::white);
    QPainter p(&flat);
    p.drawImage(0, 0, image);
    p.end();
    return flat;
}

// Everything that longjmp may skip lives here, outside the function that calls setjmp.
bool encode(const QImage& rgb, int quality, unsigned char** out, unsigned long* size)
{
    jpeg_compress_struct info {};
    ErrorJump error {};
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = onError;
    error.base.output_message = onMessage;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, size);
    info.image_width = JDIMENSION(rgb.width());
    info.image_height = JDIMENSION(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // This must come after jpeg_set_defaults, which fills comp_info with its own sampling factors.
    for (int i = 0; i < info.num_components; ++i) {
        info.comp_info[i].h_samp_factor = 1;
        info.comp_info[i].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}
} // namespace

QByteArray encodeJpeg444(const QImage& image, int quality)
{
    if (image.isNull())
        return {};
    const QImage rgb = opaqueRgb(image);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool ok = encode(rgb, quality, &out, &size);
    QByteArray bytes;
    if (ok && out)
        bytes = QByteArray(reinterpret_cast<const char*>(out), qsizetype(size));
    // The buffer comes from malloc inside libjpeg and belongs to the caller, so it is freed after
    // a failure too; QByteArray has its own copy by now.
    std::free(out);
    return bytes;
}
