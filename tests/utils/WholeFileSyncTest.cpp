// Saving onto a disk that does not confirm the write: the sync to the disk fails, or the
// close reports that the write back failed. The system's reason is shown and the old
// file stays where it was.
#include "FailingDisk.h"

#include "export/LocalDiagnosticReport.h"
#include "usb/USBPortScanService.h"
#include "utils/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace VarneloRecovery;
using Testing::FailingDisk;

namespace {

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

} // namespace

TEST(WholeFileSync, ASaveTheDiskDoesNotConfirmKeepsTheOldFile)
{
    using Save = std::function<std::optional<QString>(const QString&, const QByteArray&)>;
    const std::pair<const char*, Save> savers[] = {
        { "any file", WholeFile::save },
        { "local report", LocalDiagnosticReport::write },
        { "USB evidence", USBPortScanService::writeEvidenceFile },
    };
    const std::pair<const char*, FailingDisk::Call> failures[] = {
        { "the sync fails", FailingDisk::sync },
        { "the close reports a failed write", FailingDisk::close },
    };
    // The system's words, in English as the rest of the program, whatever the machine's language.
    const QString ioError = QStringLiteral("Input/output error");
    for (const auto& [saverName, save] : savers) {
        for (const auto& [failureName, call] : failures) {
            SCOPED_TRACE(std::string(saverName) + ", " + failureName);
            QTemporaryDir folder;
            const QString path = folder.filePath(QStringLiteral("saved.json"));
            ASSERT_EQ(WholeFile::save(path, "old"), std::nullopt);

            std::optional<QString> failure;
            {
                const FailingDisk disk(folder.path(), call);
                failure = save(path, QByteArray(64 * 1024, 'x'));
            }
            EXPECT_EQ(failure.value_or(QStringLiteral("saved")).toStdString(), ioError.toStdString());
            EXPECT_EQ(contentOf(path).left(20).toStdString(), "old");
            EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                QStringList { QStringLiteral("saved.json") });
        }
    }
}

TEST(WholeFileSync, AFailingDiskElsewhereDoesNotStopASave)
{
    QTemporaryDir elsewhere;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("saved.json"));
    for (const FailingDisk::Call call : { FailingDisk::sync, FailingDisk::close }) {
        const FailingDisk disk(elsewhere.path(), call);
        EXPECT_EQ(WholeFile::save(path, "new"), std::nullopt);
        EXPECT_EQ(contentOf(path).toStdString(), "new");
    }
}
