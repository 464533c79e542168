#include "app/HeaderIdentity.h"
#include "Patience.h"
#include "app/BarcodeView.h"
#include "app/Code128Barcode.h"

#include "StandInMac.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace VarneloRecovery;
using Testing::StandInMac;

TEST(HeaderIdentity, TitleDetailAndCaptionFallBackAsFieldsGoMissing)
{
    struct Case {
        const char* name;
        HeaderIdentity identity;
        QString title;
        QString detail;
        QString caption;
    };
    // Only the serial drops out of the detail together with its separator. An empty identifier or
    // architecture still leaves its place: with nothing but "macOS" the line is empty, separator,
    // empty, separator, "macOS", which gives the four spaces between the two bullets.
    const Case cases[] = {
        { "normal Mac", { "MacBook Pro", "MacBookPro18,3", "K9WQ7H2XJ4", "arm64", "macOS" }, "MacBook Pro",
            "MacBookPro18,3  \u2022  S/N K9WQ7H2XJ4  \u2022  arm64  \u2022  macOS", "K9WQ7H2XJ4" },
        { "Recovery environment", { "Mac mini", "Macmini8,1", "C07XK0TESTJY", "x86_64", "Recovery" }, "Mac mini",
            "Macmini8,1  \u2022  S/N C07XK0TESTJY  \u2022  x86_64  \u2022  Recovery", "C07XK0TESTJY" },
        { "no model name: the identifier titles", { "", "Macmini8,1", "C07XK0TESTJY", "x86_64", "macOS" }, "Macmini8,1",
            "Macmini8,1  \u2022  S/N C07XK0TESTJY  \u2022  x86_64  \u2022  macOS", "C07XK0TESTJY" },
        { "no name, no identifier: the empty identifier keeps its place", { "", "", "K9WQ7H2XJ4", "arm64", "macOS" },
            "Mac", "  \u2022  S/N K9WQ7H2XJ4  \u2022  arm64  \u2022  macOS", "K9WQ7H2XJ4" },
        { "no serial: no S/N part", { "MacBook Air", "MacBookAir10,1", "", "arm64", "macOS" }, "MacBook Air",
            "MacBookAir10,1  \u2022  arm64  \u2022  macOS", "Serial unavailable" },
        { "nothing but the environment", { "", "", "", "", "macOS" }, "Mac", "  \u2022    \u2022  macOS",
            "Serial unavailable" },
        { "a serial outside ASCII is still shown", { "Mac mini", "Macmini8,1", "C07\u0416K0", "x86_64", "macOS" },
            "Mac mini", "Macmini8,1  \u2022  S/N C07\u0416K0  \u2022  x86_64  \u2022  macOS", "C07\u0416K0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.identity.title(), c.title);
        EXPECT_EQ(c.identity.detail(), c.detail);
        EXPECT_EQ(c.identity.serialCaption(), c.caption);
    }
}

TEST(HeaderIdentity, RecoveryIsAnyOfTheThreeMarkersBelowTheRoot)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir dir(root.path());
    EXPECT_FALSE(HeaderIdentity::isRecoveryEnvironment(root.path()));
    // A volume named like a base-system image is not one of the markers.
    ASSERT_TRUE(dir.mkpath(QStringLiteral("Volumes/macOS Base System")));
    // This is the parent folder of the second marker below. It has to exist without making the
    // root a Recovery one, so that the loop tests the marker itself and not the path leading to
    // it.
    ASSERT_TRUE(dir.mkpath(QStringLiteral("System/Library/CoreServices")));
    EXPECT_FALSE(HeaderIdentity::isRecoveryEnvironment(root.path()));

    for (const char* marker :
        { "System/Installation", "System/Library/CoreServices/Restore", "Volumes/Image Volume" }) {
        SCOPED_TRACE(marker);
        ASSERT_TRUE(dir.mkpath(QLatin1String(marker)));
        EXPECT_TRUE(HeaderIdentity::isRecoveryEnvironment(root.path()));
        // rmdir removes just the last folder of the path and leaves its parents, so each marker is
        // tried alone and the next one starts from a root that is not Recovery.
        ASSERT_TRUE(dir.rmdir(QLatin1String(marker)));
        EXPECT_FALSE(HeaderIdentity::isRecoveryEnvironment(root.path()));
    }
    // A plain file counts as well as a folder.
    QFile file(dir.filePath(QStringLiteral("System/Installation")));
    // Opening for writing creates the file but no folders; "System" is still there from the mkpath
    // calls above.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(HeaderIdentity::isRecoveryEnvironment(root.path()));
}

TEST(HeaderIdentity, ProbesRunTheirExactCommandLines)
{
    // awk splits at colons, strips the blanks before the second field, prints it and stops at the
    // first match. A value that held a colon itself would be cut there. The raw string hands \t to
    // awk as two characters, for awk to interpret.
    EXPECT_EQ(HeaderIdentity::modelNameCommand,
        QStringLiteral(
            R"(system_profiler SPHardwareDataType 2>/dev/null | awk -F: '/Model Name/{gsub(/^[ \t]+/,"",$2); print $2; exit}')"));
    EXPECT_EQ(HeaderIdentity::modelIdentifierCommand,
        QStringLiteral(
            R"(system_profiler SPHardwareDataType 2>/dev/null | awk -F: '/Model Identifier/{gsub(/^[ \t]+/,"",$2); print $2; exit}')"));
    EXPECT_EQ(HeaderIdentity::serialCommand,
        QStringLiteral(
            R"(system_profiler SPHardwareDataType 2>/dev/null | awk -F: '/Serial Number/{gsub(/^[ \t]+/,"",$2); print $2; exit}')"));
    EXPECT_EQ(HeaderIdentity::architectureCommand, QStringLiteral("uname -m"));
}

TEST(HeaderIdentity, FetchReadsTheRecordedMacs)
{
    struct Case {
        const char* model;
        HeaderIdentity expected;
    };
    const Case cases[] = {
        { "macbook-pro-m1pro", { "MacBook Pro", "MacBookPro18,3", "K9WQ7H2XJ4", "arm64", "macOS" } },
        { "macmini-intel", { "Mac mini", "Macmini8,1", "C07XK0TESTJY", "x86_64", "macOS" } },
        // Blank model name, a serial outside ASCII and a failing uname, whose message
        // is what the architecture probe prints.
        { "broken-tools", { "", "Macmini8,1", "C07\u0416K0TESTJY", "uname: cannot get system name", "macOS" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        StandInMac mac(QLatin1String(c.model));
        // The expected label "macOS" also requires that the recording's root holds none of the
        // Recovery markers.
        EXPECT_EQ(HeaderIdentity::fetch(mac.fixtureDir() + QStringLiteral("/root")), c.expected);
        // Model name, model identifier and serial each run system_profiler anew, so it is logged
        // three times before uname. The log holds the command with its arguments, not the
        // redirection or the awk stage.
        const QStringList expectedCalls = { "system_profiler SPHardwareDataType", "system_profiler SPHardwareDataType",
            "system_profiler SPHardwareDataType", "uname -m" };
        EXPECT_EQ(mac.calls(), expectedCalls);
    }

    // The same Mac that gave "macOS" above now gives "Recovery", because the label follows the
    // root folder passed in and not the output of the probes.
    StandInMac mac(QStringLiteral("macbook-pro-m1pro"));
    QTemporaryDir recovery;
    ASSERT_TRUE(QDir(recovery.path()).mkpath(QStringLiteral("Volumes/Image Volume")));
    EXPECT_EQ(HeaderIdentity::fetch(recovery.path()).environmentLabel, QStringLiteral("Recovery"));
}

namespace {

// Widths of the alternating bar and space runs of one pixel row, starting with a bar.
QList<int> runsOf(const QImage& image, int y)
{
    QList<int> runs;
    bool dark = true;
    int length = 0;
    int x = 0;
    // Skips the left quiet zone. The bounds check must come first, since pixel() needs a valid
    // position. A row with no dark pixel ends here at the image width, and the result is then a
    // single run of 0.
    while (x < image.width() && qGray(image.pixel(x, y)) > 127)
        ++x;
    for (; x < image.width(); ++x) {
        const bool isDark = qGray(image.pixel(x, y)) <= 127;
        // A run grows while the colour stays the same and is stored when it changes. After the
        // quiet zone, six dark pixels, three light and three dark give 6, 3, 3.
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
    // The samples mix letters and digits, digits alone, and lower case with punctuation, so the
    // checks don't depend on which code set the encoder picks.
    for (const char* serial : { "K9WQ7H2XJ4", "C07XK0TESTJY", "12345678", "a-b c/d" }) {
        SCOPED_TRACE(serial);
        const QImage image = Code128Barcode::code128Image(QLatin1String(serial));
        ASSERT_FALSE(image.isNull());
        ASSERT_EQ(image.width() % 3, 0);
        // If each of ten characters takes one symbol, start, data and check make 12 symbols or 132
        // modules. With 13 for the stop and 14 for the quiet zones that is 159 modules, or 477
        // pixels, and 159 - 14 - 13 = 132 divides by 11.
        const int modules = image.width() / 3;
        // Quiet zones, a start symbol, data and check symbols of 11 modules, a stop of 13.
        EXPECT_EQ((modules - 2 * 7 - 13) % 11, 0);
        EXPECT_GE(image.height(), 3 * 10);

        // Seven modules of three pixels are 21 light pixels on either side. The dark pixels
        // required at 21 and at width - 22 then fix the zones at exactly that width.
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
            // With every run a multiple of three, the division by 3 below loses nothing.
            EXPECT_EQ(run % 3, 0);
            widths << run / 3;
        }
        // The shortest possible symbol has a start and a check of six runs each and a stop of
        // seven. This must hold before the list is cut up below.
        ASSERT_GE(widths.size(), 6 + 6 + 7);
        // Start A, B or C, then the stop pattern 2331112.
        const QList<int> start = widths.mid(0, 6);
        EXPECT_TRUE(start == (QList<int> { 2, 1, 1, 4, 1, 2 }) || start == (QList<int> { 2, 1, 1, 2, 1, 4 })
            || start == (QList<int> { 2, 1, 1, 2, 3, 2 }));
        EXPECT_EQ(widths.mid(widths.size() - 7), (QList<int> { 2, 3, 3, 1, 1, 1, 2 }));
        // Every symbol between them has three bars and three spaces over 11 modules.
        const QList<int> body = widths.mid(0, widths.size() - 7);
        // Whole groups of six also keep body[i + j] inside the list.
        ASSERT_EQ(body.size() % 6, 0);
        for (int i = 0; i < body.size(); i += 6) {
            int sum = 0;
            for (int j = 0; j < 6; ++j)
                sum += body[i + j];
            EXPECT_EQ(sum, 11) << "symbol " << i / 6;
        }
    }
    // The checks above look only at the structure, which a constant picture could satisfy too.
    // Here one changed character has to change the image.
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
    // Every letter here can be encoded, so it is the length that is refused. The limit lies above
    // 17 characters, the longest serial the scanner test reads back.
    EXPECT_TRUE(Code128Barcode::code128Image(QString(400, QLatin1Char('A'))).isNull());
}

TEST(BarcodeView, AScannerReadsTheViewAtOneAndTwoDevicePixelsAPoint)
{
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    ASSERT_FALSE(zbarimg.isEmpty()) << "zbarimg is missing: scripts/setup.sh installs it";
    QTemporaryDir dir;
    for (const char* serial :
        { "C02Z81QV", "K9WQ7H2XJ4", "C02Z81QVJV3P", "FVFXC2ABQ6L4P", "W8-2019-00417Q", "ABCDEFGHJKLMNPQRS" }) {
        BarcodeView view;
        view.setImage(Code128Barcode::code128Image(QLatin1String(serial)));
        // The width the header gives it: the plate's, or more for a long serial.
        view.resize(std::max(int(BarcodeView::plateWidth), view.sizeHint().width()), 42);
        for (const int ratio : { 1, 2 }) {
            SCOPED_TRACE(std::string(serial) + " at " + std::to_string(ratio) + "x");
            // A view 300 points wide gets 600 pixels at ratio 2. With the device pixel ratio set,
            // painting is still measured in points and fills the whole image. A new QImage holds
            // undefined pixels, hence the white fill.
            QImage grab(view.size() * ratio, QImage::Format_RGB32);
            grab.setDevicePixelRatio(ratio);
            grab.fill(Qt::white);
            view.render(&grab);
            const QString file = dir.filePath(QStringLiteral("barcode.png"));
            ASSERT_TRUE(grab.save(file));

            QProcess scan;
            // With --raw only the decoded text is printed, without the barcode type before it;
            // trimmed() then takes off the line end.
            scan.start(zbarimg, { QStringLiteral("--quiet"), QStringLiteral("--raw"), file });
            ASSERT_TRUE(scan.waitForFinished(Testing::patienceMs));
            EXPECT_EQ(QString::fromLatin1(scan.readAllStandardOutput()).trimmed(), QLatin1String(serial));
        }
    }
}
