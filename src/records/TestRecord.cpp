/*
 * Turns the two test enums into fixed text and maps a test's status to the diagnostic state that
 * the summary counts. Each switch names every enumerator and has no default, so a compiler that
 * warns about unhandled enumerators points here when one is added.
 */
#include "records/TestRecord.h"

namespace VarneloRecovery {

QString rawValue(TestStatus status)
{
    switch (status) {
    case TestStatus::pending:
        return QStringLiteral("Pending");
    case TestStatus::running:
        return QStringLiteral("Running");
    case TestStatus::pass:
        return QStringLiteral("Pass");
    case TestStatus::review:
        return QStringLiteral("Review");
    case TestStatus::fail:
        return QStringLiteral("Fail");
    case TestStatus::na:
        return QStringLiteral("N/A");
    }
    return {};
}

QString rawValue(TestKind kind)
{
    switch (kind) {
    case TestKind::automatic:
        return QStringLiteral("Automatic");
    case TestKind::interactive:
        return QStringLiteral("Interactive");
    }
    return {};
}

DiagnosticState diagnosticState(TestStatus status)
{
    switch (status) {
    // A pending test becomes ready, which summarize counts as pending along with running.
    case TestStatus::pending:
        return DiagnosticState::ready;
    case TestStatus::running:
        return DiagnosticState::running;
    case TestStatus::pass:
        return DiagnosticState::pass;
    case TestStatus::review:
        return DiagnosticState::review;
    case TestStatus::fail:
        return DiagnosticState::fail;
    case TestStatus::na:
        return DiagnosticState::notApplicable;
    }
    // Reached only by a value outside the enum; ready keeps it from counting as a pass.
    return DiagnosticState::ready;
}

} // namespace VarneloRecovery
