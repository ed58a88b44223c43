// The service factory: the embedded forms keep their files in the data directory, the remote
// forms all speak to the one server they were given, and the fault forms wrap what was made.
#include <gtest/gtest.h>

#include "backend/document_engine.h"
#include "engine/main_thread_queue.h"
#include "platform/http/scripted_http_client.h"
#include "services/faulty_document_store.h"
#include "services/faulty_game_backend.h"
#include "services/remote_auth_service.h"
#include "services/service_factory.h"
#include "tests/support/temp_dir.h"

namespace ringshot {
namespace {

using services::FieldMap;
using services::Value;

TEST(ServiceFactory, TheEmbeddedFormsKeepTheirFilesInTheDataDirectory) {
  testing::TempDir dir("service-factory");
  services::ServiceOptions options;
  options.dataDir = dir.Path();
  services::ServiceFactory factory(options);
  // The form follows from the options: a data directory with no server address gives the embedded
  // services.
  EXPECT_EQ(factory.Form(), services::ServiceForm::Embedded);
  {
    // The queue is declared before the services, so it outlives them when the block ends. The
    // block itself matters too: the first set of services is gone before a second one opens the
    // same files.
    engine::MainThreadQueue queue;
    auto made = factory.Make(queue);
    ASSERT_TRUE(made.store && made.backend && made.auth && made.identity && made.provider &&
                made.documentEngine);
    EXPECT_FALSE(made.storeFaults);
    auto write =
        made.store->Write("PlayerId", "Ann_P1", FieldMap{{"TotalCoin", Value(std::int64_t{7})}},
                          services::WriteMode::Set);
    // The outcome is looked at after the store has gone idle, since a write need not be finished
    // when the call returns.
    made.store->WaitIdle();
    ASSERT_TRUE(write.IsSucceeded()) << write.Error();
    auto in = made.auth->SignInAnonymously();
    made.auth->WaitIdle();
    ASSERT_TRUE(in.IsSucceeded()) << in.Error();
  }
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / services::ServiceOptions::kStoreFile));
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / services::ServiceOptions::kBackendFile));
  // The next start finds what the last one kept.
  engine::MainThreadQueue queue;
  auto again = factory.Make(queue);
  // This reads through the engine rather than the store, so the value comes straight from what was
  // kept on disk.
  auto read = again.documentEngine->Read("PlayerId", "Ann_P1");
  ASSERT_TRUE(read.Ok() && read.fields) << read.error;
  EXPECT_EQ(read.fields->at("TotalCoin"), Value(std::int64_t{7}));
  again.auth->WaitIdle();  // the kept user is read on the service's worker
  EXPECT_TRUE(again.auth->CurrentUser());
}

TEST(ServiceFactory, TheRemoteFormsAllSpeakToTheServerTheyWereGiven) {
  testing::TempDir dir("service-factory-remote");
  std::vector<platform::ScriptedHttpClient*> clients;
  services::ServiceOptions options;
  options.serverUrl = "http://127.0.0.1:8470";
  options.dataDir = dir.Path();
  // The factory calls this once for each client it needs and takes ownership. The raw pointers
  // kept here are therefore good just as long as the services made below are alive. One canned
  // reply serves both calls: the document read uses "exists" and the sign-in uses the user and the
  // token.
  options.makeHttpClient = [&clients] {
    auto client = std::make_unique<platform::ScriptedHttpClient>([](const platform::HttpRequest&) {
      return platform::HttpResponse{200,
                                    R"({"user":{"userId":"U1"},"authToken":"A-1","exists":false})",
                                    {}};
    });
    clients.push_back(client.get());
    return client;
  };
  services::ServiceFactory factory(options);
  EXPECT_EQ(factory.Form(), services::ServiceForm::Remote);
  engine::MainThreadQueue queue;
  auto made = factory.Make(queue);
  ASSERT_TRUE(made.store && made.backend && made.auth && made.identity && made.sync);
  // With a remote server there is no local engine or provider to hand out, so these stay empty.
  EXPECT_FALSE(made.documentEngine);
  EXPECT_FALSE(made.provider);
  EXPECT_EQ(made.serverUrl, "http://127.0.0.1:8470");
  EXPECT_EQ(clients.size(),
            5u);  // one client for each service, and one for the offline journal's sender

  // There is no WaitIdle here: with the scripted client, both results must be ready as soon as the
  // calls return.
  EXPECT_TRUE(made.store->Read("PlayerId", "Ann_P1").IsSucceeded());
  EXPECT_TRUE(made.auth->SignInAnonymously().IsSucceeded());
  // The addresses are gathered client by client in the order the clients were made, not in the
  // order of sending, so the expected list relies on the store's client coming before the
  // sign-in's. The exact match also shows that making the services sent nothing, and that neither
  // did the journal's sender.
  std::vector<std::string> urls;
  for (auto* c : clients)
    for (const auto& r : c->Sent()) urls.push_back(r.url);
  EXPECT_EQ(urls, (std::vector<std::string>{"http://127.0.0.1:8470/v1/documents/read",
                                            "http://127.0.0.1:8470/v1/auth/signInAnonymously"}));
  // The signed-in user is kept in the data directory.
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / services::RemoteAuthService::kStateFileName));
}

TEST(ServiceFactory, TheFaultFormsWrapTheStoreAndTheBackend) {
  services::ServiceOptions options;
  options.withFaults = true;
  engine::MainThreadQueue queue;
  // The factory is a temporary that is gone after this statement, so what it made must work
  // without it.
  auto made = services::ServiceFactory(options).Make(queue);
  ASSERT_TRUE(made.storeFaults && made.backendFaults);
  // The wrapper is handed out twice, once as the plain service and once under its own type. Both
  // must be the same object, or a fault set on one would not reach calls made through the other.
  EXPECT_EQ(made.store, made.storeFaults);
  EXPECT_EQ(made.backend, made.backendFaults);
  // The fault is used up by one call. Both reads are issued before the store goes idle, so the
  // first in order must take the fault and the second must go through.
  made.storeFaults->FailNext("offline");
  auto failed = made.store->Read("PlayerId", "Ann_P1");
  auto next = made.store->Read("PlayerId", "Ann_P1");
  made.store->WaitIdle();
  ASSERT_TRUE(failed.IsFaulted());
  EXPECT_EQ(failed.Error(), "offline");
  EXPECT_TRUE(next.IsSucceeded()) << next.Error();
}

}  // namespace
}  // namespace ringshot
