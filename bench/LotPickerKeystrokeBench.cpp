// One keystroke in the lot picker window, whole: the key reaches the search field, the
// rows are filtered, the table takes them and its viewport is painted. Timed on 8,000 and
// 16,000 lots in a long chain and in a shallow tree (bench/LotShapes.h), for a key that
// leaves every row shown ("l": every name holds it), one that narrows to a few rows and a
// Backspace that widens them again; rows_shown is the table's row count after the key.
// The target is 50 ms at 16,000 lots. Setting the text the key is typed into is not timed.
#include "LotShapes.h"
#include "export/ui/OrvekLotPickerController.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <string>
#include <utility>

using namespace VarneloRecovery;

namespace {

// The search text a key is typed into, and the key.
struct Keystroke {
    QString before;
    Qt::Key key;
};

// Into the empty field, a letter that every lot's name holds.
Keystroke everyRow(qint64) { return { QString(), Qt::Key_L }; }

// The last digit of "lot N" for the second-last lot: only the few rows whose text holds it stay.
Keystroke narrowing(qint64 lots)
{
    const QString digits = QString::number(lots - 2);
    return { QStringLiteral("lot ") + digits.chopped(1), Qt::Key(Qt::Key_0 + digits.back().digitValue()) };
}

// Backspace on that last digit.
Keystroke widening(qint64 lots) { return { QStringLiteral("lot ") + QString::number(lots - 2), Qt::Key_Backspace }; }

// Nothing left for the window to do: layout, updates and the viewport's paint.
void settle(QAbstractItemView* view)
{
    QCoreApplication::processEvents();
    view->viewport()->repaint();
    QCoreApplication::processEvents();
}

using Shape = QList<OrvekLot> (*)(qint64);
using Stroke = Keystroke (*)(qint64);

void keystroke(benchmark::State& state, Shape shape, Stroke stroke)
{
    QWidget parent;
    parent.resize(940, 686);
    parent.show();
    OrvekLotPickerController picker(
        shape(state.range(0)), std::nullopt, [](const OrvekLot&) {}, [] {});
    picker.show(&parent);
    if (!QTest::qWaitForWindowExposed(picker.window())) {
        state.SkipWithError("the picker window was not shown");
        return;
    }
    QLineEdit* search = picker.search();
    QAbstractItemView* view = picker.table();
    search->setFocus();
    const Keystroke key = stroke(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        search->setText(key.before);
        search->end(false);
        settle(view);
        state.ResumeTiming();
        QTest::keyClick(search, key.key);
        settle(view);
    }
    state.counters["rows_shown"] = double(view->model()->rowCount());
}

// Every key on both shapes, as keystroke/<shape>_<key>/<lots>.
void registerKeystrokes()
{
    const std::pair<const char*, Shape> shapes[] = { { "chain", &Bench::chain }, { "shallow", &Bench::shallow } };
    const std::pair<const char*, Stroke> strokes[]
        = { { "everyRow", &everyRow }, { "narrowing", &narrowing }, { "widening", &widening } };
    for (const auto& [key, stroke] : strokes)
        for (const auto& [shapeName, shape] : shapes)
            benchmark::RegisterBenchmark(
                (std::string("keystroke/") + shapeName + '_' + key).c_str(), keystroke, shape, stroke)
                ->Arg(8'000)
                ->Arg(16'000)
                ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    registerKeystrokes();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
