/*
 * Condenses a list of diagnostics into counters and words the outcome from them. summarize does
 * the counting; label and detail only read the counters, so equal summaries give equal text.
 * missingFeature stands apart: it picks the state for absent hardware, and that state decides
 * which counter such an item raises.
 */
#include "records/RecoveryOutcomePolicy.h"

namespace VarneloRecovery::RecoveryOutcomePolicy {

namespace {
    const QString separator = QStringLiteral("  \u2022  ");
}

QString Summary::label() const
{
    // The order of these checks ranks the outcomes: pending outranks a failure, so 2 failed with 1
    // pending still reads as incomplete.
    if (pending > 0)
        return QStringLiteral("TESTING INCOMPLETE");
    if (failed > 0)
        return QStringLiteral("UNIT FAILS");
    if (needsReview > 0)
        return QStringLiteral("REVIEW REQUIRED");
    // Reached with an empty list or with nothing but N/A items; without it both would read as a
    // pass.
    if (applicable() == 0)
        return QStringLiteral("NO APPLICABLE TESTS");
    return QStringLiteral("UNIT PASSES");
}

QString Summary::detail() const
{
    QString text = QString::number(passed) + QStringLiteral(" pass") + separator + QString::number(failed)
        + QStringLiteral(" fail") + separator + QString::number(needsReview) + QStringLiteral(" review") + separator
        + QString::number(notApplicable) + QStringLiteral(" N/A");
    if (pending > 0)
        text += separator + QString::number(pending) + QStringLiteral(" pending");
    return text;
}

Summary summarize(const QList<DiagnosticItem>& items)
{
    Summary summary;
    for (const auto& item : items) {
        switch (item.state) {
        case DiagnosticState::pass:
            ++summary.passed;
            break;
        case DiagnosticState::fail:
            ++summary.failed;
            break;
        case DiagnosticState::review:
            ++summary.needsReview;
            break;
        // Not started and still running both hold the outcome open.
        case DiagnosticState::ready:
        case DiagnosticState::running:
            ++summary.pending;
            break;
        case DiagnosticState::notApplicable:
            ++summary.notApplicable;
            break;
        }
    }
    return summary;
}

std::pair<DiagnosticState, QString> missingFeature(const QString& feature, bool modelExpectsIt, const QString& reason)
{
    // Review keeps the unit from passing without failing it, while N/A below leaves applicable()
    // unchanged.
    if (modelExpectsIt)
        return { DiagnosticState::review,
            feature + QStringLiteral(" is normally expected for this Mac, but was ") + reason + QStringLiteral(". ")
                + QStringLiteral("Check hardware and Recovery permissions. This is NOT an automatic failure.") };
    return { DiagnosticState::notApplicable,
        feature + QLatin1Char(' ') + reason + QStringLiteral(". Not installed / not applicable for this model. ")
            + QStringLiteral("N/A is excluded from failure, review, and completion requirements.") };
}

} // namespace VarneloRecovery::RecoveryOutcomePolicy
