#pragma once

#include "FakeGateway.h"
#include "FakeGatewayConfig.h"
#include "gateway/GatewayConfig.h"
#include "gateway/MacOrvekApiClient.h"

#include <gtest/gtest.h>

#include <string>

namespace VarneloRecovery::Testing {

inline const char* const loginReplyBody
    = R"({"access_token":"tok-123","token_type":"Bearer","expires_at":"2026-12-16T18:00:00Z",)"
      R"("user":{"user_id":7,"username":"jdoe","first_name":"Jane"},"tool":{"source":"varnelo"}})";

// A client of a fresh fake gateway whose retry waits are recorded, not slept.
class GatewayFixture : public FakeGatewayTest {
protected:
    void signIn()
    {
        gateway.script("POST", "/api/v1/auth/login", { FakeReply::json(200, loginReplyBody) });
        client.login("jdoe", "pw", false);
        gateway.clearRequests();
    }

    MacOrvekApiClient client { config() };
};

} // namespace VarneloRecovery::Testing
