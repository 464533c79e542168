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

} // namespace

TEST(LatestRequest, OnlyTheAnswerOfTheLatestRequestCountsAndAStaleOneReachesItsOwnHandler)
{
    QObject receiver;
    LatestRequest requests;
    std::vector<QString> seen;

    QPromise<QString> first;
    QPromise<QString> second;
    QPromise<QString> dropped;
    const LatestRequest::Ticket one = requests.start();
    requests.deliver(
        first.future(), &receiver, one, [&](const QString& answer) { seen.push_back("latest " + answer); },
        [&](const QString& answer) { seen.push_back("stale " + answer); });
    const LatestRequest::Ticket two = requests.start();
    requests.deliver(
        second.future(), &receiver, two, [&](const QString& answer) { seen.push_back("latest " + answer); });
    const LatestRequest::Ticket three = requests.start();
    requests.deliver(dropped.future(), &receiver, three, [&](QFuture<QString>) { seen.push_back("latest dropped"); });
    requests.drop();

    for (QPromise<QString>* promise : { &first, &second, &dropped }) {
        promise->start();
        promise->addResult(promise == &first ? "one" : promise == &second ? "two" : "three");
        promise->finish();
    }
    ASSERT_TRUE(processUntil([&] { return !seen.empty(); }));
    QCoreApplication::processEvents();
    // Two has no stale handler, three was dropped: only one's stale handler speaks.
    EXPECT_EQ(seen, (std::vector<QString> { "stale one" }));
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
    QObject witness;
    bool witnessed = false;
    QPromise<int> after;
    deliverOnMainThread(after.future(), &witness, [&](int) { witnessed = true; });
    promise.start();
    promise.addResult(1);
    promise.finish();
    after.start();
    after.addResult(2);
    after.finish();
    // The witness's delivery is queued after the first one, so once it has run the first had its turn.
    ASSERT_TRUE(processUntil([&] { return witnessed; }));
    EXPECT_FALSE(called);
}
