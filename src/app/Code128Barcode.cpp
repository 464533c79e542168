/*
 * Turns ASCII text into a Code 128 symbol: zint draws it into an RGB buffer, which is copied into
 * a two-colour QImage. Empty or non-ASCII text, a failed allocation and an encoder error all end
 * in a null image. Enlarging comes last and unsmoothed, so module edges stay sharp.
 */
#include "app/Code128Barcode.h"

#include <zint.h>

#include <memory>

namespace VarneloRecovery::Code128Barcode {

QImage code128Image(const QString& text)
{
    // The encoder would take Latin-1 as well; only ASCII is ours to encode.
    if (text.isEmpty())
        return {};
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() > 0x7F)
            return {};
        bytes.append(char(c.unicode()));
    }

    // The deleter frees the symbol and its bitmap on every return, so the pixels must be copied
    // out before the function ends.
    const std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> symbol(ZBarcode_Create(), &ZBarcode_Delete);
    if (!symbol)
        return {};
    symbol->symbology = BARCODE_CODE128;
    symbol->input_mode = DATA_MODE;
    symbol->height = float(barHeightModules);
    // One pixel per module; scaled below without smoothing.
    symbol->scale = 0.5f;
    symbol->whitespace_width = quietModules;
    symbol->border_width = 0;
    symbol->show_hrt = 0;
    symbol->output_options |= BARCODE_NO_QUIET_ZONES;
    const int status = ZBarcode_Encode_and_Buffer(
        symbol.get(), reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()), 0);
    if (status >= ZINT_ERROR || !symbol->bitmap || symbol->bitmap_width <= 0 || symbol->bitmap_height <= 0)
        return {};

    const int width = symbol->bitmap_width;
    const int height = symbol->bitmap_height;
    QImage image(width, height, QImage::Format_Mono);
    image.setColor(0, qRgb(255, 255, 255));
    image.setColor(1, qRgb(0, 0, 0));
    const unsigned char* rgb = symbol->bitmap;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Three bytes a pixel, rows unpadded: at width 100, x 5 and y 2 start at byte 615.
            const unsigned char* pixel = rgb + (qsizetype(y) * width + x) * 3;
            image.setPixel(x, y, pixel[0] < 128 ? 1 : 0);
        }
    }
    return image.scaled(width * moduleScale, height * moduleScale, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace VarneloRecovery::Code128Barcode
