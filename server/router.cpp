#include "server/router.h"

#include "services/value_json.h"

namespace ringshot::server {

Router::Router(World& world, RouterSettings settings) : m_world(world), m_settings(std::move(settings)) {
  AddBackendRoutes();
  AddDocumentRoutes();
  AddAuthRoutes();
  AddSocialRoutes();
  AddStaticRoutes();
  AddOperationRoutes();
  m_labels.push_back("other");
  m_metrics = std::make_unique<Metrics>(m_labels);
}

std::size_t Router::Label(const std::string& name) {
  m_labels.push_back(name);
  return m_labels.size() - 1;
}

void Router::Add(const std::string& path, const std::string& method, Handler handler) {
  m_exact[path] = Route{method, Label(path), std::move(handler)};
}

void Router::AddPrefix(const std::string& prefix, const std::string& method, Handler handler) {
  m_prefixes.push_back({prefix, Route{method, Label(prefix + "*"), std::move(handler)}});
}

void Router::Handle(const HttpRequest& request, Reply reply, std::size_t* label) {
  const Route* route = nullptr;
  if (auto it = m_exact.find(request.path); it != m_exact.end()) route = &it->second;
  for (std::size_t i = 0; !route && i < m_prefixes.size(); ++i) {
    const auto& p = m_prefixes[i];
    if (request.path.size() > p.prefix.size() && request.path.compare(0, p.prefix.size(), p.prefix) == 0) {
      route = &p.route;
    }
  }
  *label = route ? route->label : OtherLabel();
  if (!route) return reply(Refusal(404, "There is nothing at this path."));
  if (request.method != route->method) {
    HttpResponse refused = Refusal(405, "This path takes " + route->method + " only.");
    refused.allow = route->method;
    return reply(std::move(refused));
  }
  // A fault in a handler answers 500 instead of taking the server down; it never answers twice.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  Reply once = [answered, reply = std::move(reply)](HttpResponse r) {
    if (!answered->exchange(true)) reply(std::move(r));
  };
  try {
    route->handler(request, once);
  } catch (const std::exception&) {
    once(Refusal(500, "The server failed on this request."));
  }
}

HttpResponse Router::Failure(const services::BackendError& error) {
  if (error.code == services::BackendErrorCode::ServiceUnavailable) m_metrics->StoreError();
  return BackendErrorAnswer(error);
}

HttpResponse Router::StoreFailure(const std::string& message) {
  m_metrics->StoreError();
  return ErrorAnswer(503, services::BackendErrorCode::ServiceUnavailable, message);
}

void Router::AddOperationRoutes() {
  Add("/healthz", "GET", [this](const HttpRequest&, Reply& reply) {
    if (m_world.Healthy()) return reply(JsonAnswer({{"status", "ok"}}));
    reply(StoreFailure("The store does not answer."));
  });
  Add("/metrics", "GET", [this](const HttpRequest&, Reply& reply) {
    HttpResponse r;
    r.contentType = "text/plain; version=0.0.4";
    r.body = m_metrics->Text();
    reply(std::move(r));
  });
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
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

}  // namespace ringshot::server
