/*
 * Maps a request to a route and answers it through one reply callback. The constructor fills the
 * route tables, then builds the metrics from the labels gathered on the way, so the routes must
 * all be added there. Find picks the route, Admits checks the caller's credential, and Handle
 * checks the method, puts keyed writes through the once-only gate and runs the handler. The
 * failure helpers count storage errors as they build the answer, and those for writes also mark
 * the health that /healthz reports and ProbeStore can clear.
 */
#include "server/router.h"

#include "backend/paths.h"
#include "backend/value_json.h"

namespace ringshot::server {

Router::Router(World& world, RouterSettings settings)
    : m_world(world), m_settings(std::move(settings)) {
  m_onceOnly = std::make_unique<OnceOnly>(*m_world.documents, m_settings.onceOnlyKeep);
  AddApplyRoute();
  AddBackendRoutes();
  AddDocumentRoutes();
  AddAuthRoutes();
  AddSocialRoutes();
  AddStaticRoutes();
  AddOperationRoutes();
  AddRunRoutes();
  // The auth service's calls that act for a signed-in user.
  for (const char* path : backend::paths::kAuthWithToken) {
    // Changes routes already in the table, so it has to follow the Add calls; a path without a
    // route is skipped.
    if (auto it = m_exact.find(path); it != m_exact.end()) it->second.access = Access::AuthToken;
  }
  // Must be the last label, since OtherLabel() returns the last index, and must be in place before
  // Metrics takes the list.
  m_labels.push_back("other");
  m_metrics = std::make_unique<Metrics>(m_labels);
}

std::size_t Router::Label(const std::string& name) {
  m_labels.push_back(name);
  return m_labels.size() - 1;
}

void Router::Add(const std::string& path, const std::string& method, Handler handler,
                 Access access) {
  // A path holds one route and so one method; adding the path again replaces the route.
  m_exact[path] = Route{method, Label(path), std::move(handler), access};
}

void Router::AddPrefix(const std::string& prefix, const std::string& method, Handler handler) {
  m_prefixes.push_back({prefix, Route{method, Label(prefix + "*"), std::move(handler)}});
}

const Router::Route* Router::Find(const std::string& path) const {
  // An exact path wins whatever its method: GET /v1/runs/seed finds the POST route and gets a 405,
  // not the "/v1/runs/" prefix route.
  if (auto it = m_exact.find(path); it != m_exact.end()) return &it->second;
  for (const auto& p : m_prefixes) {
    // Something must follow the prefix, so "/v1/runs/" alone does not match. Among prefixes the
    // first one added wins.
    if (path.size() > p.prefix.size() && path.compare(0, p.prefix.size(), p.prefix) == 0)
      return &p.route;
  }
  return nullptr;
}

// Handle does not call this; the check is a separate step for whoever dispatches the request.
bool Router::Admits(const Route& route, const std::string& bearer) {
  switch (route.access) {
    case Access::Open: return true;
    case Access::Ticket: return m_world.backend->SessionPlayer(bearer).has_value();
    case Access::AuthToken: return m_world.authTokens->PlayerOf(bearer).has_value();
  }
  return false;
}

HttpResponse Router::NotAdmitted(const Route& route) {
  return ErrorAnswer(
      401, services::BackendErrorCode::NotAuthenticated,
      route.access == Access::AuthToken
          ? "Sign in first: this call needs a live auth token (Authorization: Bearer)."
          : "Sign in first: this call needs a live session ticket (Authorization: Bearer).");
}

void Router::ProbeStore() {
  bool ok = false;
  try {
    ok = m_world.Healthy();
    // A failed write keeps the store degraded until a write succeeds; with no player writing (a
    // balancer keeps them off an instance it sees degraded) the probe tries a harmless one itself.
    if (ok && m_metrics->Health().WriteFailing() &&
        m_world.documents->Delete("ringshot-server", "probe").Ok()) {
      // Reached only when the read worked, writes were marked failing and the delete succeeded. A
      // delete that returns an error leaves ok true and the mark set, as reads and writes are
      // tracked apart.
      m_metrics->Health().WriteSucceeded();
    }
  } catch (const std::exception&) {
    ok = false;
  }
  m_metrics->Health().Probed(ok);
}

void Router::Handle(const Route* route, const HttpRequest& request, Reply reply) {
  if (!route) return reply(Refusal(404, "There is nothing at this path."));
  if (request.method != route->method) {
    HttpResponse refused = Refusal(405, "This path takes " + route->method + " only.");
    refused.allow = route->method;
    return reply(std::move(refused));
  }
  // A fault in a handler answers 500 instead of taking the server down; it never answers twice.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  // Copies of this callback share the flag through the pointer, and exchange lets only the first
  // caller through, even from two threads. A handler that answers and then throws therefore sends
  // no second answer.
  Reply once = [answered, reply = std::move(reply)](HttpResponse r) {
    if (!answered->exchange(true)) reply(std::move(r));
  };
  // A keyed write of a signed-in player is applied once (the apply route keeps its own keys).
  if (!request.idempotencyKey.empty() && route->access == Access::Ticket &&
      request.path != "/v1/documents/apply") {
    if (!OnceOnly::ValidKey(request.idempotencyKey))
      return once(Refusal(400, "Idempotency-Key must be 8 to 100 letters, digits, '-' or '_'."));
    // Without a live session there is no player to hold the key under, and the request goes on
    // ungated.
    if (auto me = m_world.backend->SessionPlayer(request.bearer)) {
      auto gated = OnceOnlyGate(*m_onceOnly, *me, request.idempotencyKey, std::move(once));
      // The reply has been moved into the gate, so the handler must not run. Otherwise the handler
      // gets the gate's reply and its answer passes through that.
      if (!gated) return;
      once = std::move(*gated);
    }
  }
  try {
    route->handler(request, once);
  } catch (const std::exception&) {
    once(Refusal(500, "The server failed on this request."));
  }
}

HttpResponse Router::Failure(const services::BackendError& error) {
  // Other codes are not storage failures and leave the count alone.
  if (error.code == services::BackendErrorCode::ServiceUnavailable) m_metrics->StoreError();
  return BackendErrorAnswer(error);
}

HttpResponse Router::StoreFailure(const std::string& message) {
  m_metrics->StoreError();
  return ErrorAnswer(503, services::BackendErrorCode::ServiceUnavailable, message);
}

HttpResponse Router::WriteFailure(const services::BackendError& error) {
  if (error.code == services::BackendErrorCode::ServiceUnavailable)
    m_metrics->Health().WriteFailed();
  // Failure adds the store error count, so a failed write shows in both the health and the
  // metrics.
  return Failure(error);
}

HttpResponse Router::StoreWriteFailure(const std::string& message) {
  m_metrics->Health().WriteFailed();
  return StoreFailure(message);
}

void Router::AddOperationRoutes() {
  // Both answer from memory on the network thread, whatever the store is doing: the health is
  // what the last writes and the periodic probe found.
  Add("/healthz", "GET", [this](const HttpRequest&, Reply& reply) {
    if (!m_metrics->Health().Degraded()) return reply(JsonAnswer({{"status", "ok"}}));
    HttpResponse r = ErrorAnswer(503, services::BackendErrorCode::ServiceUnavailable,
                                 "The store is failing: writes are not being stored.");
    // Keeps the error object of the usual answer and puts the status beside it: {"status":
    // "degraded", "error": {...}}.
    r.body =
        nlohmann::json({{"status", "degraded"}, {"error", nlohmann::json::parse(r.body)["error"]}})
            .dump();
    r.retryAfter = 5;
    reply(std::move(r));
  });
  Add("/metrics", "GET", [this](const HttpRequest&, Reply& reply) {
    HttpResponse r;
    r.contentType = "text/plain; version=0.0.4";
    r.body = m_metrics->Text();
    if (m_settings.runs) r.body += m_settings.runs->MetricsText();
    reply(std::move(r));
  });
  // Set after Add, which builds routes with quick off; indexing a path that was not added would
  // create an empty route.
  for (const char* path : {"/healthz", "/metrics"}) m_exact[path].quick = true;
}

std::optional<std::string> PercentDecode(const std::string& text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be there: in "a%4" the '%' is at 1, and 1 + 2 reaches the size 3, so it is
    // refused.
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "%2F" gives 2 * 16 + 15 = 47, a '/'. The result is not decoded again, so "%252F" becomes
    // "%2F".
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

}  // namespace ringshot::server
