// The USB evidence saved onto a disk that does not confirm the write: the system's reason,
// and the old evidence kept.
#include "usb/USBPortScanService.h"

#include "UnconfirmedSaves.h"

#include <gtest/gtest.h>

using namespace VarneloRecovery;
namespace UnconfirmedSaves = Testing::UnconfirmedSaves;

namespace {

std::optional<QString> saveEvidence(const QString& path, const QByteArray& bytes)
{
    return USBPortScanService::writeEvidenceFile(path, bytes);
}

} // namespace

TEST(EvidenceSaveSync, ASaveTheDiskDoesNotConfirmKeepsTheOldEvidence)
{
    UnconfirmedSaves::expectTheOldFileKeptWhenTheBytesAreNotConfirmed(saveEvidence);
    UnconfirmedSaves::expectTheFolderSyncedOnceTheFileHasItsName(saveEvidence);
    UnconfirmedSaves::expectTheFolderAsItWasWhenItsSyncFails(saveEvidence);
    UnconfirmedSaves::expectTheOldFileNamedWhenItCannotGetItsNameBack(saveEvidence);
}
