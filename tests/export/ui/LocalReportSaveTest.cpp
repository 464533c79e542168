// The local report's save panel, the real one: where it starts and where the proposed
// file lands.
#include "ExportWindowFixture.h"
#include "StandInMac.h"
#include "utils/SaveFolder.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QSemaphore>
#include <QTemporaryDir>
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
            // The panel runs modally: the press returns once it has ended, the write is
            // under way then.
            find<QPushButton>("saveLocalButton")->click();
            waitForTheSave();
            return path;
        }

        // The button is busy while the report is written.
        void waitForTheSave()
        {
            EXPECT_TRUE(QTest::qWaitFor(
                [this] { return find<QPushButton>("saveLocalButton")->isEnabled(); }, Testing::patienceMs));
        }

        // Takes the pool's one thread until the returned release is called, so that a save
        // waits behind it.
        std::function<void()> holdThePool()
        {
            pool.setMaxThreadCount(1);
            auto gate = std::make_shared<QSemaphore>();
            pool.start([gate] { gate->acquire(); });
            return [gate] { gate->release(); };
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

    TEST_F(LocalReportSave, TheWriteRunsOffTheWindowWithTheButtonBusyAndItsResultShownWhenItLands)
    {
        open();
        const QString before = orvekStatus();
        QTemporaryDir dir;
        QString target = dir.filePath(QStringLiteral("held.json"));
        controller->setSavePathChooser([&](QWidget*, const QString&, const QString&) { return target; });
        QPushButton* save = find<QPushButton>("saveLocalButton");

        std::function<void()> release = holdThePool();
        click(save);
        // The press has returned while the write waits: the window answers, the button is busy.
        EXPECT_FALSE(save->isEnabled());
        EXPECT_EQ(orvekStatus(), before);
        EXPECT_FALSE(QFile::exists(target));
        release();
        waitForTheSave();
        EXPECT_EQ(orvekStatus(), QStringLiteral("Local report saved."));
        EXPECT_TRUE(QFile::exists(target));

        // A failure in the system's words, once it lands; the file already there is kept.
        target = dir.filePath(QStringLiteral("missing/held.json"));
        release = holdThePool();
        click(save);
        EXPECT_FALSE(save->isEnabled());
        release();
        waitForTheSave();
        EXPECT_TRUE(orvekStatus().startsWith(QStringLiteral("Could not save report: "))) << orvekStatus().toStdString();
        EXPECT_GT(orvekStatus().size(), QStringLiteral("Could not save report: ").size());

        // The window gone before the write lands: the file is written, its folder kept for the
        // next panel, and nothing is shown anywhere.
        QTemporaryDir elsewhere;
        target = elsewhere.filePath(QStringLiteral("late.json"));
        release = holdThePool();
        click(save);
        controller.reset();
        release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return SaveFolder::start() == elsewhere.path(); }, Testing::patienceMs));
        EXPECT_TRUE(QFile::exists(target));
    }

} // namespace
} // namespace VarneloRecovery::Testing
