// The local report saved onto a disk that does not confirm the write: the system's reason,
// and the old report kept.
#include "export/LocalDiagnosticReport.h"

#include "UnconfirmedSaves.h"

#include <gtest/gtest.h>

using namespace VarneloRecovery;
namespace UnconfirmedSaves = Testing::UnconfirmedSaves;

namespace {

std::optional<QString> saveReport(const QString& path, const QByteArray& bytes)
{
    return LocalDiagnosticReport::write(path, bytes);
}

} // namespace

TEST(ReportSaveSync, ASaveTheDiskDoesNotConfirmKeepsTheOldReport)
{
    UnconfirmedSaves::expectTheOldFileKeptWhenTheBytesAreNotConfirmed(saveReport);
    UnconfirmedSaves::expectTheFolderSyncedOnceTheFileHasItsName(saveReport);
    UnconfirmedSaves::expectTheFolderAsItWasWhenItsSyncFails(saveReport);
    UnconfirmedSaves::expectTheOldFileNamedWhenItCannotGetItsNameBack(saveReport);
}
