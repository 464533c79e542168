#include "app/BarcodeView.h"
#include "app/Code128Barcode.h"

#include "Patience.h"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

using namespace VarneloRecovery;

namespace {

// Widths of the alternating bar and space runs of one pixel row, starting with a bar.
QList<int> runsOf(const QImage& image, int y)
{
    QList<int> runs;
    bool dark = true;
    int length = 0;
    int x = 0;
    while (x < image.width() && qGray(image.pixel(x, y)) > 127)
        ++x;
    for (; x < image.width(); ++x) {
        const bool isDark = qGray(image.pixel(x, y)) <= 127;
        if (isDark == dark) {
            ++length;
        } else {
            runs << length;
            dark = isDark;
            length = 1;
        }
    }
    if (dark)
        runs << length; // a trailing space run is the quiet zone
    return runs;
}

} // namespace

TEST(Code128Barcode, DrawsAValidSymbolWithSevenModuleQuietZonesAtThreePixelsAModule)
{
    for (const char* serial : { "K9WQ7H2XJ4", "C07XK0TESTJY", "12345678", "a-b c/d" }) {
        SCOPED_TRACE(serial);
        const QImage image = Code128Barcode::code128Image(QLatin1String(serial));
        ASSERT_FALSE(image.isNull());
        ASSERT_EQ(image.width() % 3, 0);
        const int modules = image.width() / 3;
        // Quiet zones, a start symbol, data and check symbols of 11 modules, a stop of 13.
        EXPECT_EQ((modules - 2 * 7 - 13) % 11, 0);
        EXPECT_GE(image.height(), 3 * 10);

        for (int x = 0; x < 21; ++x) {
            EXPECT_GT(qGray(image.pixel(x, 0)), 127);
            EXPECT_GT(qGray(image.pixel(image.width() - 1 - x, image.height() - 1)), 127);
        }
        EXPECT_LE(qGray(image.pixel(21, 0)), 127);
        EXPECT_LE(qGray(image.pixel(image.width() - 22, 0)), 127);

        // Every row is the same row of bars.
        const QList<int> runs = runsOf(image, 0);
        EXPECT_EQ(runsOf(image, image.height() - 1), runs);
        QList<int> widths;
        for (int run : runs) {
            EXPECT_EQ(run % 3, 0);
            widths << run / 3;
        }
        ASSERT_GE(widths.size(), 6 + 6 + 7);
        // Start A, B or C, then the stop pattern 2331112.
        const QList<int> start = widths.mid(0, 6);
        EXPECT_TRUE(start == (QList<int> { 2, 1, 1, 4, 1, 2 }) || start == (QList<int> { 2, 1, 1, 2, 1, 4 })
            || start == (QList<int> { 2, 1, 1, 2, 3, 2 }));
        EXPECT_EQ(widths.mid(widths.size() - 7), (QList<int> { 2, 3, 3, 1, 1, 1, 2 }));
        // Every symbol between them has three bars and three spaces over 11 modules.
        const QList<int> body = widths.mid(0, widths.size() - 7);
        ASSERT_EQ(body.size() % 6, 0);
        for (int i = 0; i < body.size(); i += 6) {
            int sum = 0;
            for (int j = 0; j < 6; ++j)
                sum += body[i + j];
            EXPECT_EQ(sum, 11) << "symbol " << i / 6;
        }
    }
    EXPECT_NE(Code128Barcode::code128Image(QStringLiteral("K9WQ7H2XJ4")),
        Code128Barcode::code128Image(QStringLiteral("K9WQ7H2XJ5")));
}

TEST(Code128Barcode, NothingForTextItCannotEncode)
{
    EXPECT_TRUE(Code128Barcode::code128Image(QString()).isNull());
    // Latin-1 letters the encoder would accept are refused as well.
    EXPECT_TRUE(Code128Barcode::code128Image(QStringLiteral("C07\u00c9K0")).isNull());
    EXPECT_TRUE(Code128Barcode::code128Image(QStringLiteral("C07\u0416K0")).isNull());
    EXPECT_TRUE(Code128Barcode::code128Image(QStringLiteral("C07\U0001F600")).isNull());
    EXPECT_TRUE(Code128Barcode::code128Image(QString(400, QLatin1Char('A'))).isNull());
}

TEST(BarcodeView, AScannerReadsTheViewFromThreeQuartersToTwoDevicePixelsAPoint)
{
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    ASSERT_FALSE(zbarimg.isEmpty()) << "zbarimg is missing: scripts/setup.sh installs it";
    QTemporaryDir dir;
    for (const char* serial :
        { "C02Z81QV", "K9WQ7H2XJ4", "C02Z81QVJV3P", "FVFXC2ABQ6L4P", "W8-2019-00417Q", "ABCDEFGHJKLMNPQRS" }) {
        BarcodeView view;
        view.setImage(Code128Barcode::code128Image(QLatin1String(serial)));
        // Drawn at each scale at the size the view asks for on a screen of that scale, whatever
        // the scale of the screen the test runs on.
        for (const qreal ratio : { 0.75, 1.0, 1.25, 1.5, 2.0 }) {
            SCOPED_TRACE(std::string(serial) + " at " + QString::number(ratio).toStdString() + "x");
            view.resize(view.sizeHintAt(ratio));
            QImage grab((QSizeF(view.size()) * ratio).toSize(), QImage::Format_RGB32);
            grab.setDevicePixelRatio(ratio);
            grab.fill(Qt::white);
            view.render(&grab);
            const QString file = dir.filePath(QStringLiteral("barcode.png"));
            ASSERT_TRUE(grab.save(file));

            QProcess scan;
            scan.start(zbarimg, { QStringLiteral("--quiet"), QStringLiteral("--raw"), file });
            ASSERT_TRUE(scan.waitForFinished(Testing::patienceMs));
            EXPECT_EQ(QString::fromLatin1(scan.readAllStandardOutput()).trimmed(), QLatin1String(serial));
        }
    }
}
