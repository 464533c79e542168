/*
 * Checks how a list of diagnostic states is reduced to counts, a verdict and a line of text, and
 * how an absent feature is judged. The verdict is chosen in a fixed order: nothing applicable,
 * then anything unfinished, then a failure, then a review, and only then a pass. N/A items are
 * counted and shown but have no say in the verdict.
 */
#include "records/RecoveryOutcomePolicy.h"

#include <gtest/gtest.h>

using namespace VarneloRecovery;
using State = DiagnosticState;

namespace {

// The items share one id and title, so a summary that counted distinct ids would come out too low.
QList<DiagnosticItem> itemsOf(std::initializer_list<State> states)
{
    QList<DiagnosticItem> items;
    for (State s : states)
        items.append(DiagnosticItem("same-id", "Same", s, {}, {}));
    return items;
}

} // namespace

TEST(RecoveryOutcomePolicy, LabelsFlagsAndCountLines)
{
    struct Row {
        std::initializer_list<State> states;
        const char* label;
        bool complete;
        bool allPassed;
        const char* detail;
    };
    // A failed test beside a running one is still "TESTING INCOMPLETE", and a failure beside a
    // review is "UNIT FAILS". The pending part of the line appears only when its count is above
    // zero, while the other four are shown even at zero.
    const Row rows[] = {
        { {}, "NO APPLICABLE TESTS", false, false, "0 pass  \u2022  0 fail  \u2022  0 review  \u2022  0 N/A" },
        { { State::notApplicable, State::notApplicable }, "NO APPLICABLE TESTS", false, false,
            "0 pass  \u2022  0 fail  \u2022  0 review  \u2022  2 N/A" },
        { { State::pass, State::ready }, "TESTING INCOMPLETE", false, false,
            "1 pass  \u2022  0 fail  \u2022  0 review  \u2022  0 N/A  \u2022  1 pending" },
        { { State::fail, State::running }, "TESTING INCOMPLETE", false, false,
            "0 pass  \u2022  1 fail  \u2022  0 review  \u2022  0 N/A  \u2022  1 pending" },
        { { State::fail, State::review }, "UNIT FAILS", true, false,
            "0 pass  \u2022  1 fail  \u2022  1 review  \u2022  0 N/A" },
        { { State::review, State::review }, "REVIEW REQUIRED", true, false,
            "0 pass  \u2022  0 fail  \u2022  2 review  \u2022  0 N/A" },
        { { State::pass, State::notApplicable, State::pass }, "UNIT PASSES", true, true,
            "2 pass  \u2022  0 fail  \u2022  0 review  \u2022  1 N/A" },
    };
    for (const auto& row : rows) {
        const auto summary = RecoveryOutcomePolicy::summarize(itemsOf(row.states));
        EXPECT_EQ(summary.label(), QString::fromUtf8(row.label)) << row.detail;
        // complete needs at least one applicable item, so it is false for an empty list and for
        // one of nothing but N/A, though nothing is pending there.
        EXPECT_EQ(summary.complete(), row.complete) << row.detail;
        EXPECT_EQ(summary.allPassed(), row.allPassed) << row.detail;
        EXPECT_EQ(summary.detail(), QString::fromUtf8(row.detail));
        // N/A items belong to the total: two passes and one N/A make 3.
        EXPECT_EQ(summary.total(), int(row.states.size()));
    }
}

TEST(RecoveryOutcomePolicy, WorkedCountLine)
{
    // The fields are given as pass, fail, review, pending and N/A, but the line prints N/A before
    // pending. Applicable is 12 + 1 + 0 + 4 = 17, and the 3 N/A bring the total to 20.
    const RecoveryOutcomePolicy::Summary summary { 12, 1, 0, 4, 3 };
    EXPECT_EQ(summary.detail(),
        QString::fromUtf8("12 pass  \u2022  1 fail  \u2022  0 review  \u2022  3 N/A  \u2022  4 pending"));
    EXPECT_EQ(summary.applicable(), 17);
    EXPECT_EQ(summary.total(), 20);
}

TEST(RecoveryOutcomePolicy, MissingFeatureIsReviewOrNotApplicableNeverFail)
{
    // The flag says whether this Mac should have the feature. When it should, a person has to
    // look, so the state is review and the unit cannot pass unseen.
    const auto expected = RecoveryOutcomePolicy::missingFeature("Camera", true, "not detected");
    EXPECT_EQ(expected.first, State::review);
    EXPECT_EQ(expected.second,
        "Camera is normally expected for this Mac, but was not detected. Check hardware and "
        "Recovery permissions. This is NOT an automatic failure.");
    // The same finding on a Mac that need not have the feature gives N/A, which leaves the verdict
    // to the other tests.
    const auto absent = RecoveryOutcomePolicy::missingFeature("Camera", false, "not detected");
    EXPECT_EQ(absent.first, State::notApplicable);
    EXPECT_EQ(absent.second,
        "Camera not detected. Not installed / not applicable for this model. N/A is excluded "
        "from failure, review, and completion requirements.");
}
