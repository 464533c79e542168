// The local report's save panel, the real one: where it starts and where the proposed
// file lands.
#include "ExportWindowFixture.h"
#include "StandInMac.h"
#include "utils/SaveFolder.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTimer>

namespace VarneloRecovery::Testing {
namespace {

    class LocalReportSave : public ExportWindowFixture {
    protected:
        void SetUp() override
        {
            ExportWindowFixture::SetUp();
            SaveFolder::forget();
        }
        void TearDown() override
        {
            SaveFolder::forget();
            ExportWindowFixture::TearDown();
        }

        // Presses "Save Local Diagnostic Report" and then the panel's Save on what it
        // proposes, after choosing `folder` in it when one is given; returns the path the
        // panel gave.
        QString saveThroughPanel(const QString& folder = {})
        {
            QString path;
            QTimer technician;
            QObject::connect(&technician, &QTimer::timeout, [&] {
                auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (!panel || !panel->isVisible())
                    return;
                technician.stop();
                if (!folder.isEmpty())
                    panel->selectFile(QDir(folder).filePath(QFileInfo(panel->selectedFiles().value(0)).fileName()));
                path = panel->selectedFiles().value(0);
                panel->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
            });
            technician.start(5);
            // The panel runs modally: the press returns once it has ended.
            find<QPushButton>("saveLocalButton")->click();
            return path;
        }

        StandInMac mac { QStringLiteral("macbook-pro-m1pro") }; // its home stands in for the technician's
    };

    TEST_F(LocalReportSave, TheProposedNameLandsInHomeThenWhereTheLastSaveWent)
    {
        const QDir home = QDir::home();
        open();

        // No Documents folder, as in the demo's home: the report goes to the home folder.
        const QString first = saveThroughPanel();
        EXPECT_EQ(first.toStdString(), home.filePath(QStringLiteral("Orvek-Varnelo-C02XK0ABJGH5.json")).toStdString());
        EXPECT_TRUE(QFile::exists(first));
        EXPECT_EQ(orvekStatus(), QStringLiteral("Local report saved."));

        // Saved into a folder of the technician's choice; the next panel starts there,
        // although a Documents folder exists by then.
        ASSERT_TRUE(home.mkpath(QStringLiteral("Documents")) && home.mkpath(QStringLiteral("Reports")));
        const QString second = saveThroughPanel(home.filePath(QStringLiteral("Reports")));
        EXPECT_TRUE(QFile::exists(second));
        ASSERT_TRUE(QFile::remove(second));
        EXPECT_EQ(saveThroughPanel().toStdString(), second.toStdString());
        EXPECT_TRUE(QFile::exists(second));
    }

} // namespace
} // namespace VarneloRecovery::Testing
