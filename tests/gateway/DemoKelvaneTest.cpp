/*
 * Runs a real client against a fake gateway whose answers come from the demo responder, in the
 * order a user would work: a reachability check, a refused and an accepted sign-in, the creation
 * options, then resolve, commit and logout. One responder serves the whole run, so the order
 * matters: the second resolve finds a unit only because the commit came before it.
 */
#include "GatewayTestSupport.h"

#include "DemoKelvane.h"

using namespace VarneloRecovery;
using namespace VarneloRecovery::Testing;

// The demo gateway's replies must pass the client's strict decoding end to end.
TEST(DemoKelvane, ServesTheClientFromSignInToCommit)
{
    FakeGateway gateway;
    Demo::DemoKelvane kelvane;
    // The responder is captured by reference, so one object answers the whole run and what a
    // commit changes is still there for later requests.
    gateway.setResponder([&](const RecordedRequest& request) { return kelvane.respond(request); });
    GatewayConfig config;
    config.rootUrl = QString::fromStdString(gateway.rootUrl());
    config.caFile = QString::fromStdString(gateway.caFile());
    // A sleeper that returns at once keeps the client's waits from costing test time.
    config.sleeper = [](std::chrono::milliseconds, const std::atomic_bool*) {};
    MacOrvekApiClient client(config);

    EXPECT_TRUE(client.isReachable());
    EXPECT_THROW(client.login(Demo::DemoKelvane::identifier, "wrong", false), OrvekApiError);
    const auto login = client.login(Demo::DemoKelvane::identifier, Demo::DemoKelvane::pin, true);
    EXPECT_EQ(login.user.displayName(), Demo::DemoKelvane::displayName);

    const auto options = client.creationOptions();
    EXPECT_GE(options.lots.size(), 3);
    EXPECT_GE(options.unitCategories.size(), 2);

    const nlohmann::json resolveBody = {{"lot_id", 102}, {"unit_serial_number", "C02DEMO1"}};
    EXPECT_EQ(client.resolve(resolveBody)["status"], "not_found");
    nlohmann::json commitBody = resolveBody;
    commitBody["submission_id"] = "7d1c1f0e-0000-4000-8000-000000000001";
    const auto created = client.commit(commitBody);
    EXPECT_EQ(created["status"], "created");
    EXPECT_EQ(client.commit(commitBody), created); // a resent submission gets the same answer
    EXPECT_EQ(client.resolve(resolveBody)["unit"]["unit_id"], created["unit"]["unit_id"]);

    client.logout();
    EXPECT_FALSE(client.isSignedIn());
}
