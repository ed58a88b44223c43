// /v1/auth/* (the auth service's users, behind their own tokens) and /v1/social/* (the local
// identity provider, whose access tokens travel in the body as the social SDK sends them).
#include "server/router.h"

namespace ringshot::server {
using nlohmann::json;

namespace {

constexpr std::size_t kBodyDepth = 8;

json UserJson(const services::AuthUser& u) {
  return {{"userId", u.userId},
          {"displayName", u.displayName},
          {"photoUrl", u.photoUrl},
          {"isAnonymous", u.isAnonymous},
          {"providers", u.providers}};
}

// Reads string members of a body; the first missing or mistyped one is the refusal.
class Fields {
 public:
  explicit Fields(const json& body) : m_body(body) {}
  std::string Str(const char* key) {
    auto it = m_body.find(key);
    if (it != m_body.end() && it->is_string()) return it->get<std::string>();
    Fail(std::string(key) + " must be a string");
    return {};
  }
  std::optional<std::string> OptStr(const char* key) {
    auto it = m_body.find(key);
    if (it == m_body.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    Fail(std::string(key) + " must be a string");
    return std::nullopt;
  }
  int Int(const char* key) {
    auto it = m_body.find(key);
    if (it != m_body.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0 &&
        it->get<std::int64_t>() <= 1 << 20) {
      return static_cast<int>(it->get<std::int64_t>());
    }
    Fail(std::string(key) + " must be a whole number");
    return 0;
  }
  const std::string& Why() const { return m_why; }
  bool Ok() const { return m_why.empty(); }

 private:
  void Fail(std::string why) {
    if (m_why.empty()) m_why = std::move(why);
  }
  const json& m_body;
  std::string m_why;
};

bool StartsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

}  // namespace

void Router::AddAuthRoutes() {
  // The user behind the request's auth token, or the refusal to give.
  auto user = [this](const HttpRequest& r, HttpResponse* refusal) -> std::optional<std::string> {
    auto id = m_world.authTokens->PlayerOf(r.bearer);
    if (!id) {
      *refusal = ErrorAnswer(401, services::BackendErrorCode::NotAuthenticated,
                             "Sign in first: this call needs a live auth token (Authorization: Bearer).");
    }
    return id;
  };
  auto failure = [this](const std::string& error) {
    if (!m_world.auth->Ok() || StartsWith(error, "cannot ")) return StoreFailure(error);
    return Refusal(400, error);
  };
  auto answer = [failure](Reply& reply, const backend::AuthOutcome<services::AuthUser>& o) {
    if (!o.value) return reply(failure(o.error));
    reply(JsonAnswer({{"user", UserJson(*o.value)}}));
  };

  Add("/v1/auth/signInAnonymously", "POST", [this, failure](const HttpRequest& r, Reply& reply) {
    HttpResponse refusal;
    if (!ParseObject(r.body, kBodyDepth, &refusal)) return reply(std::move(refusal));
    auto made = m_world.auth->CreateAnonymous();
    if (!made.value) return reply(failure(made.error));
    std::string why;
    auto token = m_world.authTokens->Open(made.value->userId, &why);
    if (!token) return reply(StoreFailure(why));
    reply(JsonAnswer({{"user", UserJson(*made.value)}, {"authToken", *token}}));
  });
  Add("/v1/auth/currentUser", "POST", [this, user, answer](const HttpRequest& r, Reply& reply) {
    HttpResponse refusal;
    auto id = user(r, &refusal);
    if (!id) return reply(std::move(refusal));
    if (!ParseObject(r.body, kBodyDepth, &refusal)) return reply(std::move(refusal));
    answer(reply, m_world.auth->Find(*id));
  });
  Add("/v1/auth/updateProfile", "POST", [this, user, answer](const HttpRequest& r, Reply& reply) {
    HttpResponse refusal;
    auto id = user(r, &refusal);
    if (!id) return reply(std::move(refusal));
    auto body = ParseObject(r.body, kBodyDepth, &refusal);
    if (!body) return reply(std::move(refusal));
    Fields f(*body);
    services::UserProfile profile{f.OptStr("displayName"), f.OptStr("photoUrl")};
    if (!f.Ok()) return reply(Refusal(400, f.Why()));
    answer(reply, m_world.auth->UpdateProfile(*id, profile));
  });
  Add("/v1/auth/link", "POST", [this, user, answer](const HttpRequest& r, Reply& reply) {
    HttpResponse refusal;
    auto id = user(r, &refusal);
    if (!id) return reply(std::move(refusal));
    auto body = ParseObject(r.body, kBodyDepth, &refusal);
    if (!body) return reply(std::move(refusal));
    Fields f(*body);
    services::AuthCredential credential{f.Str("provider"), f.Str("accessToken")};
    if (!f.Ok()) return reply(Refusal(400, f.Why()));
    answer(reply, m_world.auth->Link(*id, credential));
  });
}

void Router::AddSocialRoutes() {
  // The provider's own words for what went wrong, with the status they stand for.
  auto failure = [this](const std::string& error) {
    if (!m_world.identity->Ok() || StartsWith(error, "cannot ")) return StoreFailure(error);
    if (StartsWith(error, "The access token")) {
      return ErrorAnswer(401, services::BackendErrorCode::InvalidSocialToken, error);
    }
    if (StartsWith(error, "Object with ID")) return Refusal(404, error);
    return Refusal(400, error);
  };
  auto handle = [this](const std::string& path, auto body) {
    Add(path, "POST", [body](const HttpRequest& r, Reply& reply) {
      HttpResponse refusal;
      auto parsed = ParseObject(r.body, kBodyDepth, &refusal);
      if (!parsed) return reply(std::move(refusal));
      Fields f(*parsed);
      body(f, *parsed, reply);
    });
  };

  m_passwordWork = std::make_unique<services::WorkerPool>(2);
  Add("/v1/social/signIn", "POST", [this](const HttpRequest& r, Reply& reply) {
    HttpResponse refusal;
    auto parsed = ParseObject(r.body, kBodyDepth, &refusal);
    if (!parsed) return reply(std::move(refusal));
    Fields f(*parsed);
    std::string name = f.Str("name"), password = f.Str("password");
    if (!f.Ok()) return reply(Refusal(400, f.Why()));
    auto busy = [&] {
      HttpResponse answer = ErrorAnswer(503, services::BackendErrorCode::ServiceUnavailable,
                                        "Too many sign-ins at once; try again in a moment.");
      answer.retryAfter = 1;
      reply(std::move(answer));
    };
    {
      std::lock_guard lock(m_signInsByAddressMutex);
      auto& mine = m_signInsByAddress[r.clientAddress];
      if (mine >= kMaxWaitingSignInsPerAddress) return busy();
      ++mine;
    }
    auto done = [this, address = r.clientAddress] {
      std::lock_guard lock(m_signInsByAddressMutex);
      if (auto it = m_signInsByAddress.find(address); it != m_signInsByAddress.end() && --it->second == 0) {
        m_signInsByAddress.erase(it);
      }
    };
    if (m_signInsWaiting.fetch_add(1) >= kMaxWaitingSignIns) {
      --m_signInsWaiting;
      done();
      return busy();
    }
    m_passwordWork->Post(m_signInsPosted++, [this, name, password, address = r.clientAddress, reply, done] {
      auto in = m_world.identity->SignIn(name, password, address);
      --m_signInsWaiting;
      done();
      using platform::SignInRefusal;
      switch (in.refusal) {
        case SignInRefusal::None: break;
        case SignInRefusal::BadInput: return reply(Refusal(400, in.error));
        case SignInRefusal::WrongPassword:
          return reply(ErrorAnswer(401, services::BackendErrorCode::WrongPassword, in.error));
        case SignInRefusal::TooManyAttempts: {
          HttpResponse wait = ErrorAnswer(429, services::BackendErrorCode::TooManyAttempts, in.error);
          wait.retryAfter = in.retryAfterSeconds;
          return reply(std::move(wait));
        }
        case SignInRefusal::Unavailable: return reply(StoreFailure(in.error));
      }
      reply(JsonAnswer({{"userId", in.userId}, {"name", in.name}, {"accessToken", in.accessToken},
                        {"expiresAt", in.expiresAt}}));
    });
  });
  handle("/v1/social/profile", [this, failure](Fields& f, const json&, Reply& reply) {
    std::string token = f.Str("accessToken"), userId = f.Str("userId");
    if (!f.Ok()) return reply(Refusal(400, f.Why()));
    auto p = m_world.identity->Profile(token, userId);
    if (!p.error.empty()) return reply(failure(p.error));
    reply(JsonAnswer({{"userId", p.userId}, {"name", p.name}}));
  });
  handle("/v1/social/picture", [this, failure](Fields& f, const json&, Reply& reply) {
    std::string token = f.Str("accessToken"), userId = f.Str("userId");
    int width = f.Int("width"), height = f.Int("height");
    if (!f.Ok()) return reply(Refusal(400, f.Why()));
    auto p = m_world.identity->Picture(token, userId, width, height, false);
    if (!p.error.empty()) return reply(failure(p.error));
    reply(JsonAnswer({{"url", p.url}, {"width", p.width}, {"height", p.height}}));
  });
  handle("/v1/social/share", [this, failure](Fields& f, const json& body, Reply& reply) {
    std::string token = f.Str("accessToken");
    if (!f.Ok()) return reply(Refusal(400, f.Why()));
    auto link = body.find("link");
    if (link == body.end() || !link->is_object()) return reply(Refusal(400, "link must be an object"));
    Fields l(*link);
    platform::ShareLinkRequest request{l.Str("contentUrl"), l.OptStr("contentTitle").value_or(""),
                                       l.OptStr("contentDescription").value_or(""),
                                       l.OptStr("pictureUrl").value_or("")};
    if (!l.Ok()) return reply(Refusal(400, "link." + l.Why()));
    auto shared = m_world.identity->Share(token, request);
    if (!shared.error.empty()) return reply(failure(shared.error));
    reply(JsonAnswer({{"postId", shared.postId}}));
  });
}

}  // namespace ringshot::server
