// /v1/auth/* (the auth service's users, behind their own tokens) and /v1/social/* (the local
// identity provider, whose access tokens travel in the body as the social SDK sends them).
#include "backend/auth_wire.h"
#include "backend/paths.h"
#include "server/router.h"

namespace ringshot::server {
namespace auth_wire = backend::auth_wire;
namespace paths = backend::paths;

namespace {

constexpr std::size_t kBodyDepth = 8;

// rfind from position 0 can match only at the start, so a long text is not searched through.
bool StartsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

}  // namespace

// Registers the auth service's calls. Except for anonymous sign-in, which has no user yet, each
// one checks the token, then the body, then calls the service, so a request with both a dead token
// and broken JSON is answered 401, not 400. The helper lambdas are captured by value because the
// handlers run after this function has returned.
void Router::AddAuthRoutes() {
  // The user behind the request's auth token, or the refusal to give.
  auto user = [this](const HttpRequest& r, HttpResponse* refusal) -> std::optional<std::string> {
    auto id = m_world.authTokens->PlayerOf(r.bearer);
    if (!id) {
      *refusal =
          ErrorAnswer(401, services::BackendErrorCode::NotAuthenticated,
                      "Sign in first: this call needs a live auth token (Authorization: Bearer).");
    }
    return id;
  };
  // Tells a store fault from a client's mistake by the service's health and by the error text:
  // "cannot " at the start means the store. Rewording such a message in the auth service changes
  // the status a client gets.
  auto failure = [this](const std::string& error) {
    if (!m_world.auth->Ok() || StartsWith(error, "cannot ")) return StoreFailure(error);
    return Refusal(400, error);
  };
  auto answer = [failure](Reply& reply, const backend::AuthOutcome<services::AuthUser>& o) {
    if (!o.value) return reply(failure(o.error));
    reply(JsonAnswer(auth_wire::EncodeUserAnswer(*o.value)));
  };

  Add(paths::kAuthSignInAnonymously, "POST", [this, failure](const HttpRequest& r, Reply& reply) {
    HttpResponse refusal;
    // Parsed only to turn away a malformed body; no field of it is used.
    if (!ParseObject(r.body, kBodyDepth, &refusal)) return reply(std::move(refusal));
    auto made = m_world.auth->CreateAnonymous();
    if (!made.value) return reply(failure(made.error));
    std::string why;
    // The token is opened for the new user's id, so the user has to be created first. A token that
    // cannot be opened is reported as a store failure.
    auto token = m_world.authTokens->Open(made.value->userId, &why);
    if (!token) return reply(StoreFailure(why));
    reply(JsonAnswer(auth_wire::EncodeSignInAnswer(*made.value, *token)));
  });
  Add(paths::kAuthCurrentUser, "POST", [this, user, answer](const HttpRequest& r, Reply& reply) {
    HttpResponse refusal;
    auto id = user(r, &refusal);
    if (!id) return reply(std::move(refusal));
    if (!ParseObject(r.body, kBodyDepth, &refusal)) return reply(std::move(refusal));
    answer(reply, m_world.auth->Find(*id));
  });
  Add(paths::kAuthUpdateProfile, "POST", [this, user, answer](const HttpRequest& r, Reply& reply) {
    HttpResponse refusal;
    auto id = user(r, &refusal);
    if (!id) return reply(std::move(refusal));
    auto body = ParseObject(r.body, kBodyDepth, &refusal);
    if (!body) return reply(std::move(refusal));
    std::string why;
    auto profile = auth_wire::DecodeProfile(*body, &why);
    if (!profile) return reply(Refusal(400, why));
    answer(reply, m_world.auth->UpdateProfile(*id, *profile));
  });
  Add(paths::kAuthLink, "POST", [this, user, answer](const HttpRequest& r, Reply& reply) {
    HttpResponse refusal;
    auto id = user(r, &refusal);
    if (!id) return reply(std::move(refusal));
    auto body = ParseObject(r.body, kBodyDepth, &refusal);
    if (!body) return reply(std::move(refusal));
    std::string why;
    auto credential = auth_wire::DecodeCredential(*body, &why);
    if (!credential) return reply(Refusal(400, why));
    answer(reply, m_world.auth->Link(*id, *credential));
  });
}

// Registers the identity provider's calls. `handle` does the shared part (parse, decode, refuse),
// and the profile, picture and share calls then answer on the calling thread. Sign-in alone is
// handed to a worker pool, behind one limit per client address and one for all addresses together.
void Router::AddSocialRoutes() {
  // The provider's own words for what went wrong, with the status they stand for.
  auto failure = [this](const std::string& error) {
    // The order matters: while the provider is unhealthy, any error is a store failure, whatever
    // its text says. Only then do the opening words choose 401 or 404, with 400 for the rest.
    if (!m_world.identity->Ok() || StartsWith(error, "cannot ")) return StoreFailure(error);
    if (StartsWith(error, "The access token")) {
      return ErrorAnswer(401, services::BackendErrorCode::InvalidSocialToken, error);
    }
    if (StartsWith(error, "Object with ID")) return Refusal(404, error);
    return Refusal(400, error);
  };
  // A route whose body `decode` reads; a body it refuses is answered 400 with its words.
  auto handle = [this](const char* path, auto decode, auto body) {
    Add(path, "POST", [decode, body](const HttpRequest& r, Reply& reply) {
      HttpResponse refusal;
      auto parsed = ParseObject(r.body, kBodyDepth, &refusal);
      if (!parsed) return reply(std::move(refusal));
      std::string why;
      auto request = decode(*parsed, &why);
      if (!request) return reply(Refusal(400, why));
      // The decoded request and `r` live only for this call, so a body that answers later has to
      // copy what it needs from them, as sign-in does.
      body(*request, r, reply);
    });
  };

  // Made before the sign-in route is added, since its handler posts to this pool.
  m_passwordWork = std::make_unique<services::WorkerPool>(2);
  handle(paths::kSocialSignIn, auth_wire::DecodeSignInRequest,
         [this](const auth_wire::SocialSignInRequest& q, const HttpRequest& r, Reply& reply) {
           const std::string& name = q.name;
           const std::string& password = q.password;
           // Captures by reference, so it may be called only before the handler returns; the
           // posted work must not use it.
           auto busy = [&] {
             HttpResponse answer = ErrorAnswer(503, services::BackendErrorCode::ServiceUnavailable,
                                               "Too many sign-ins at once; try again in a moment.");
             answer.retryAfter = 1;
             reply(std::move(answer));
           };
           {
             // Test and increment happen under one lock, so two requests from an address cannot
             // both take its last place. The block ends before `done` can be called, because
             // `done` locks the same mutex.
             std::lock_guard lock(m_signInsByAddressMutex);
             auto& mine = m_signInsByAddress[r.clientAddress];
             if (mine >= kMaxWaitingSignInsPerAddress) return busy();
             ++mine;
           }
           // Gives the address its place back. An entry that reaches zero is erased, so the map
           // holds only addresses with a sign-in under way and does not grow with every client
           // ever seen.
           auto done = [this, address = r.clientAddress] {
             std::lock_guard lock(m_signInsByAddressMutex);
             if (auto it = m_signInsByAddress.find(address);
                 it != m_signInsByAddress.end() && --it->second == 0) {
               m_signInsByAddress.erase(it);
             }
           };
           // Counting first and testing the earlier value keeps the limit exact under concurrent
           // arrivals: the request that sees kMaxWaitingSignIns - 1 gets the last place, the next
           // is refused. A refused one takes back both counts, its own here and the address's
           // through `done`.
           if (m_signInsWaiting.fetch_add(1) >= kMaxWaitingSignIns) {
             --m_signInsWaiting;
             done();
             return busy();
           }
           // Name, password, address and the reply are copied because the handler has returned by
           // the time this runs.
           m_passwordWork->Post(m_signInsPosted++, [this, name, password, address = r.clientAddress,
                                                    reply, done] {
             auto in = m_world.identity->SignIn(name, password, address);
             // Both places are given back once SignIn returns, so they cover running sign-ins as
             // well as waiting ones. Doing it before the switch means no return below can skip it,
             // and a client that has its answer no longer counts against its address.
             --m_signInsWaiting;
             done();
             using platform::SignInRefusal;
             // Every refusal returns from its case; only None goes on to the account answer after
             // the switch.
             switch (in.refusal) {
               case SignInRefusal::None: break;
               case SignInRefusal::BadInput: return reply(Refusal(400, in.error));
               case SignInRefusal::WrongPassword:
                 return reply(
                     ErrorAnswer(401, services::BackendErrorCode::WrongPassword, in.error));
               case SignInRefusal::TooManyAttempts: {
                 HttpResponse wait =
                     ErrorAnswer(429, services::BackendErrorCode::TooManyAttempts, in.error);
                 // The wait comes from the provider, unlike the fixed second given when too many
                 // sign-ins are pending.
                 wait.retryAfter = in.retryAfterSeconds;
                 return reply(std::move(wait));
               }
               case SignInRefusal::Unavailable: return reply(StoreFailure(in.error));
             }
             reply(JsonAnswer(auth_wire::Encode(
                 auth_wire::SocialAccount{in.userId, in.name, in.accessToken, in.expiresAt})));
           });
         });
  handle(paths::kSocialProfile, auth_wire::DecodeProfileRequest,
         [this, failure](const auth_wire::SocialProfileRequest& q, const HttpRequest&,
                         Reply& reply) {
           auto p = m_world.identity->Profile(q.accessToken, q.userId);
           // An empty error is what marks success here and in the two calls below; otherwise
           // `failure` picks the status from the text.
           if (!p.error.empty()) return reply(failure(p.error));
           reply(JsonAnswer(auth_wire::Encode(auth_wire::SocialProfile{p.userId, p.name})));
         });
  handle(paths::kSocialPicture, auth_wire::DecodePictureRequest,
         [this, failure](const auth_wire::SocialPictureRequest& q, const HttpRequest&,
                         Reply& reply) {
           auto p = m_world.identity->Picture(q.accessToken, q.userId, q.width, q.height, false);
           if (!p.error.empty()) return reply(failure(p.error));
           reply(JsonAnswer(auth_wire::Encode(auth_wire::SocialPicture{p.url, p.width, p.height})));
         });
  handle(paths::kSocialShare, auth_wire::DecodeShareRequest,
         [this, failure](const auth_wire::SocialShareRequest& q, const HttpRequest&, Reply& reply) {
           const auto& link = q.link;
           // The braces fill the provider's link by position, so the order must follow that type's
           // fields.
           auto shared =
               m_world.identity->Share(q.accessToken, {link.contentUrl, link.contentTitle,
                                                       link.contentDescription, link.pictureUrl});
           if (!shared.error.empty()) return reply(failure(shared.error));
           reply(JsonAnswer(auth_wire::EncodeShareAnswer(shared.postId)));
         });
}

}  // namespace ringshot::server
