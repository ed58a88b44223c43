// The documents, auth and social calls byte for byte: the path each goes to and the body it
// sends, as ringshot-server has always read them. A change here breaks every server already out.
#include <gtest/gtest.h>

#include <functional>

#include "engine/main_thread_queue.h"
#include "platform/http/scripted_http_client.h"
#include "services/remote_auth_service.h"
#include "services/remote_document_store.h"
#include "services/remote_identity_service.h"

namespace ringshot {
namespace {

using nlohmann::json;
using platform::HttpRequest;
using platform::HttpResponse;
using platform::ScriptedHttpClient;
using services::FieldMap;
using services::Value;
using services::WriteMode;

// Joined directly to a pin's path when URLs are compared, so it must not end in a slash: each path
// already starts with one.
constexpr const char* kBase = "http://127.0.0.1:8470";

// Takes the first header whose name matches exactly, case included. An absent header gives the
// same empty string as an empty one, so a pin with an empty authorization accepts either.
std::string Header(const HttpRequest& r, const std::string& name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return {};
}

// Answers every call as a server that knows the user would.
HttpResponse Answer(const HttpRequest& r) {
  json user = {{"userId", "U1"},
               {"displayName", ""},
               {"photoUrl", ""},
               {"isAnonymous", true},
               {"providers", json::array()}};
  // Writes, deletes and the social calls not listed below are answered with this empty object.
  json body = json::object();
  if (r.url.ends_with("/documents/read")) body = {{"exists", false}};
  // Matches on the shared prefix, so sign-in, profile update and link all get the user and the
  // token A-1, which the profile and link pins then expect as "Bearer A-1".
  if (r.url.find("/v1/auth/") != std::string::npos) body = {{"user", user}, {"authToken", "A-1"}};
  if (r.url.ends_with("/social/signIn"))
    body = {{"userId", "S1"}, {"name", "Ann"}, {"accessToken", "tok"}};
  if (r.url.ends_with("/social/picture"))
    body = {{"url", "http://127.0.0.1:1/p.png"}, {"width", 1}, {"height", 1}};
  return {200, body.dump(), {}};
}

// One expected request. Only the last request that `call` causes is compared, so a call may first
// do what it needs, such as signing in.
struct Pin {
  const char* name;
  std::function<void(services::RemoteDocumentStore&, services::RemoteAuthService&,
                     services::RemoteIdentityService&)>
      call;
  const char* path;
  // Compared as text, not as parsed JSON: keys stand in alphabetical order with no spaces, as
  // nlohmann::json dumps an object.
  const char* body;
  const char* authorization;
};

TEST(WirePins, EachCallGoesToItsPathWithItsBody) {
  // TotalCoin is given first, yet the pinned bodies hold Name first: the order comes from the
  // keys. The integer must appear as 10, not 10.0.
  FieldMap fields{{"TotalCoin", Value(std::int64_t{10})}, {"Name", Value(std::string("Ann"))}};
  const Pin pins[] = {
      {"read", [](auto& d, auto&, auto&) { d.Read("PlayerId", "Ann_P1"); }, "/v1/documents/read",
       R"({"collection":"PlayerId","id":"Ann_P1"})", "Bearer T-9"},
      {"set", [&](auto& d, auto&, auto&) { d.Write("PlayerId", "Ann_P1", fields, WriteMode::Set); },
       "/v1/documents/write",
       R"({"collection":"PlayerId","fields":{"Name":"Ann","TotalCoin":10},"id":"Ann_P1","mode":"Set"})",
       "Bearer T-9"},
      {"merge",
       [&](auto& d, auto&, auto&) {
         // An id with quotes and a slash: the body escapes the quotes, leaves the slash alone, and
         // the path stays the same because the id travels only in the body.
         d.Write("PlayerId", "a \"b\"/c", fields, WriteMode::MergeAll);
       },
       "/v1/documents/write",
       R"({"collection":"PlayerId","fields":{"Name":"Ann","TotalCoin":10},"id":"a \"b\"/c","mode":"MergeAll"})",
       "Bearer T-9"},
      {"update",
       [](auto& d, auto&, auto&) { d.Write("PlayerId", "Ann_P1", {}, WriteMode::Update); },
       "/v1/documents/write",
       R"({"collection":"PlayerId","fields":{},"id":"Ann_P1","mode":"Update"})", "Bearer T-9"},
      {"delete", [](auto& d, auto&, auto&) { d.Delete("PlayerId", "Ann_P1"); },
       "/v1/documents/delete", R"({"collection":"PlayerId","id":"Ann_P1"})", "Bearer T-9"},
      {"anonymous", [](auto&, auto& a, auto&) { a.SignInAnonymously(); },
       "/v1/auth/signInAnonymously", "{}", ""},
      {"profile",
       [](auto&, auto& a, auto&) {
         // The answer to this sign-in brings A-1, which must replace the session's T-9 in the
         // header of the update that follows.
         a.SignInAnonymously();
         a.UpdateUserProfile({std::string("Ann"), std::string("http://x/p.png")});
       },
       "/v1/auth/updateProfile", R"({"displayName":"Ann","photoUrl":"http://x/p.png"})",
       "Bearer A-1"},
      {"link",
       [](auto&, auto& a, auto&) {
         a.SignInAnonymously();
         a.LinkWithCredential(services::AuthService::FacebookCredential("fb-tok"));
       },
       "/v1/auth/link", R"({"accessToken":"fb-tok","provider":"facebook.com"})", "Bearer A-1"},
      {"social sign-in", [](auto&, auto&, auto& s) { s.SignIn("Ann", "pw", {}); },
       "/v1/social/signIn", R"({"name":"Ann","password":"pw"})", ""},
      {"social profile", [](auto&, auto&, auto& s) { s.Profile("tok", "S1", {}); },
       "/v1/social/profile", R"({"accessToken":"tok","userId":"S1"})", ""},
      {"social picture", [](auto&, auto&, auto& s) { s.Picture("tok", "S1", 50, 60, false, {}); },
       "/v1/social/picture", R"({"accessToken":"tok","height":60,"userId":"S1","width":50})", ""},
      {"social share",
       [](auto&, auto&, auto& s) {
         // The four positional values must land under contentUrl, contentTitle, contentDescription
         // and pictureUrl, nested in "link"; swapping two of them would change the body.
         s.Share("tok", {"http://x/game", "Title", "Text", "http://x/p.png"}, {});
       },
       "/v1/social/share",
       R"({"accessToken":"tok","link":{"contentDescription":"Text","contentTitle":"Title","contentUrl":"http://x/game","pictureUrl":"http://x/p.png"}})",
       ""},
  };
  // Session, clients and services are made anew for each pin, so a token gained by one sign-in
  // cannot reach the next pin.
  for (const Pin& pin : pins) {
    SCOPED_TRACE(pin.name);
    engine::MainThreadQueue queue;
    auto session = std::make_shared<services::ServerSession>(kBase);
    // Set for every pin, including those that expect no authorization: the anonymous sign-in and
    // the social calls must leave the ticket out even when the session holds one.
    session->SetTicket("T-9");
    // Plain pointers to clients handed over to the services, read only while those services are
    // still in scope.
    std::vector<ScriptedHttpClient*> clients;
    auto client = [&] {
      auto c = std::make_unique<ScriptedHttpClient>(Answer);
      clients.push_back(c.get());
      return c;
    };
    services::RemoteDocumentStore documents(session, client(), queue);
    services::RemoteAuthService auth(session, client(), &queue, {});
    services::RemoteIdentityService identity(session, client(), {});
    pin.call(documents, auth, identity);
    // Gathered client by client, not in order of time. The last entry is the latest request only
    // because each pin uses a single service; a pin calling two would need another way to pick it.
    std::vector<HttpRequest> sent;
    for (auto* c : clients)
      for (auto& r : c->Sent()) sent.push_back(r);
    // Stops the test before back() is called on an empty vector.
    ASSERT_FALSE(sent.empty());
    const HttpRequest& last = sent.back();
    EXPECT_EQ(last.method, "POST");
    EXPECT_EQ(last.url, std::string(kBase) + pin.path);
    EXPECT_EQ(last.body, pin.body);
    EXPECT_EQ(Header(last, "Authorization"), pin.authorization);
    EXPECT_EQ(Header(last, "Content-Type"), "application/json");
  }
}

}  // namespace
}  // namespace ringshot
