#include "app/TestsTableModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace VarneloRecovery {
namespace {

    using Model = TestsTableModel;

    // The index pair of the one dataChanged the spy holds.
    std::pair<QModelIndex, QModelIndex> onlyChange(QSignalSpy& spy)
    {
        EXPECT_EQ(spy.count(), 1);
        const QList<QVariant> change = spy.isEmpty() ? QList<QVariant> { {}, {} } : spy.takeFirst();
        return { change.at(0).toModelIndex(), change.at(1).toModelIndex() };
    }

    // Qt's model tester checks the model after every signal; in fatal mode a broken rule
    // ends the program.
    TEST(TestsTableModel, KeepsTheModelRulesThroughItsChanges)
    {
        QList<TestRecordPtr> rows { makeTestRecord(QStringLiteral("cpu"), QStringLiteral("CPU / SoC Identity"),
                                        TestKind::automatic),
            makeTestRecord(QStringLiteral("keyboard"), QStringLiteral("Keyboard"), TestKind::interactive),
            makeTestRecord(QStringLiteral("usb"), QStringLiteral("USB Detection"), TestKind::interactive) };
        Model model(rows);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        ASSERT_EQ(model.rowCount(), 3);
        ASSERT_EQ(model.columnCount(), Model::columnCount_);

        // One row runs, then passes: one change of that whole row each time.
        rows[1]->status = TestStatus::running;
        model.rowChanged(1);
        EXPECT_EQ(onlyChange(changes), std::make_pair(model.index(1, 0), model.index(1, Model::action)));
        EXPECT_FALSE(model.index(1, Model::action).data(Model::ActionEnabledRole).toBool());
        rows[1]->status = TestStatus::pass;
        rows[1]->detail = QStringLiteral("All keys registered.");
        model.rowChanged(1);
        EXPECT_EQ(onlyChange(changes), std::make_pair(model.index(1, 0), model.index(1, Model::action)));
        EXPECT_EQ(model.index(1, Model::detail).data().toString(), QStringLiteral("All keys registered."));
        EXPECT_EQ(model.index(1, Model::action).data(Model::ActionTitleRole).toString(), QStringLiteral("Test Again"));

        // Positions outside the rows announce nothing.
        model.rowChanged(-1);
        model.rowChanged(3);
        EXPECT_TRUE(changes.isEmpty());

        // A run over every row: one change over the whole table, never a reset.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        for (const TestRecordPtr& row : rows)
            row->status = TestStatus::review;
        model.reload();
        EXPECT_EQ(onlyChange(changes), std::make_pair(model.index(0, 0), model.index(2, Model::action)));
        EXPECT_TRUE(resets.isEmpty());
        EXPECT_EQ(model.index(2, Model::status).data().toString(), rawValue(TestStatus::review));
    }

    TEST(TestsTableModel, AnEmptyTableAnnouncesNothing)
    {
        const QList<TestRecordPtr> rows;
        Model model(rows);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        model.reload();
        model.rowChanged(0);
        EXPECT_TRUE(changes.isEmpty());
        EXPECT_EQ(model.rowCount(), 0);
    }

} // namespace
} // namespace VarneloRecovery
