// Every operation of the backend's list is served at its path, and asks for what its caller
// column says: a sign-in for nothing, any other call for a live ticket.
#include "backend/operations.h"
#include "server_fixture.h"

using namespace ringshot::testing;
namespace ops = ringshot::backend;

namespace {

class Operations : public ServerFixture {};

}  // namespace

TEST_P(Operations, EachListedOneHasItsRouteAndItsAccess) {
  HttpClient c = Client();
  Guest a = SignIn(c, "device-ops");
  ops::ForEachOperation([&]<class Op>() {
    const std::string path = std::string("/v1/backend/") + Op::name;
    // A list is no request body for any operation: a route reads it and says so.
    auto wrongBody = c.Send("POST", path, "[1]", a.ticket);
    EXPECT_EQ(wrongBody.status, 400) << path << ": " << wrongBody.body;
    EXPECT_NE(wrongBody.body.find("body must be a JSON object"), std::string::npos)
        << path << ": " << wrongBody.body;
    auto noTicket = c.Send("POST", path, "{}", "");
    if constexpr (Op::caller == ops::Caller::Anonymous) {
      EXPECT_NE(noTicket.status, 401) << path << ": " << noTicket.body;
      EXPECT_NE(noTicket.status, 404) << path;
    } else {
      EXPECT_EQ(noTicket.status, 401) << path << ": " << noTicket.body;
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Sqlite, Operations, ::testing::Values(Store::Sqlite), StoreName);
