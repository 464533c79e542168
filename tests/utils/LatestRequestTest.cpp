#include "utils/LatestRequest.h"

#include "Patience.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QPromise>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace VarneloRecovery;

namespace {

// Runs the main thread's events until `done` holds or patience runs out.
template <typename Condition> bool processUntil(Condition done)
{
    QDeadlineTimer deadline(Testing::patienceMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Finishes `promise` with `value`, as a worker's task would.
template <typename T> void answer(QPromise<T>& promise, const T& value)
{
    promise.start();
    promise.addResult(value);
    promise.finish();
}

// Runs events until an answer finished now has been delivered: every answer that finished
// before it has had its turn by then, whichever handler it reached or none.
bool earlierAnswersDelivered()
{
    QObject witness;
    bool witnessed = false;
    QPromise<int> last;
    deliverOnMainThread(last.future(), &witness, [&](int) { witnessed = true; });
    answer(last, 0);
    return processUntil([&] { return witnessed; });
}

} // namespace

TEST(LatestRequest, TheLatestAnswerReachesItsHandlerAndAStaleOneOnlyItsOwn)
{
    QObject receiver;
    LatestRequest requests;
    std::vector<QString> seen;

    QPromise<QString> first;
    QPromise<QString> second;
    QPromise<QString> third;
    requests.deliver(
        first.future(), &receiver, requests.start(), [&](const QString& a) { seen.push_back("latest " + a); },
        [&](const QString& a) { seen.push_back("stale " + a); });
    requests.deliver(
        second.future(), &receiver, requests.start(), [&](const QString& a) { seen.push_back("latest " + a); });
    requests.deliver(
        third.future(), &receiver, requests.start(), [&](const QString& a) { seen.push_back("latest " + a); },
        [&](const QString& a) { seen.push_back("stale " + a); });

    answer(first, QString("one"));
    answer(second, QString("two"));
    answer(third, QString("three"));
    ASSERT_TRUE(earlierAnswersDelivered());
    // Two has no stale handler, so it says nothing.
    EXPECT_EQ(seen, (std::vector<QString> { "stale one", "latest three" }));
}

TEST(LatestRequest, ADroppedRequestsAnswersReachOnlyTheirStaleHandlersAndALaterRequestCounts)
{
    QObject receiver;
    LatestRequest requests;
    std::vector<QString> seen;
    // One request answered both ways, dropped with no request started after it: only drop() can
    // make its answers stale.
    const LatestRequest::Ticket ticket = requests.start();
    QPromise<QString> dropped;
    requests.deliver(
        dropped.future(), &receiver, ticket, [&](const QString& a) { seen.push_back("latest " + a); },
        [&](const QString& a) { seen.push_back("stale " + a); });
    auto asCall = requests.whileLatest(
        ticket, [&](const QString& a) { seen.push_back("latest " + a); },
        [&](const QString& a) { seen.push_back("stale " + a); });
    requests.drop();
    asCall(QString("call"));
    answer(dropped, QString("dropped"));
    ASSERT_TRUE(earlierAnswersDelivered());

    QPromise<QString> after;
    requests.deliver(
        after.future(), &receiver, requests.start(), [&](const QString& a) { seen.push_back("latest " + a); });
    answer(after, QString("after"));
    ASSERT_TRUE(earlierAnswersDelivered());
    EXPECT_EQ(seen, (std::vector<QString> { "stale call", "stale dropped", "latest after" }));
}

TEST(LatestRequest, AnAnswerThatComesAsACallCountsOnlyWhileItsRequestIsTheLatest)
{
    LatestRequest requests;
    int latest = 0;
    int stale = 0;
    auto first = requests.whileLatest(
        requests.start(), [&](int by) { latest += by; }, [&](int by) { stale += by; });
    first(1);
    EXPECT_EQ(latest, 1);
    requests.start();
    first(10);
    EXPECT_EQ(latest, 1);
    EXPECT_EQ(stale, 10);
}

TEST(LatestRequest, NothingIsDeliveredOnceTheReceiverIsGone)
{
    auto receiver = std::make_unique<QObject>();
    LatestRequest requests;
    bool called = false;
    QPromise<int> promise;
    requests.deliver(
        promise.future(), receiver.get(), requests.start(), [&](int) { called = true; }, [&](int) { called = true; });
    receiver.reset();
    answer(promise, 1);
    ASSERT_TRUE(earlierAnswersDelivered());
    EXPECT_FALSE(called);
}
