#pragma once
// A small synchronous HTTP/1.1 client for tests that speak to a real server on loopback: one
// keep-alive connection, opened on first use and again after the server closes it, every step
// bounded by a time-out so a silent server fails the test instead of hanging it.
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace ringshot::testing {

struct HttpAnswer {
  int status = 0;  // 0: no answer came (see error)
  std::string body;
  std::string contentType;
  std::string allow;
  std::string retryAfter;
  std::map<std::string, std::string> headers;  // every header, by its name as sent
  bool keepAlive = false;
  std::string error;
  // The body as JSON; a discarded value when it is not JSON.
  nlohmann::json Json() const { return nlohmann::json::parse(body, nullptr, false); }
};

class HttpClient {
 public:
  HttpClient(std::string host, unsigned short port,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Over TLS, trusting only the certificate in `trustedCert` (a PEM file) and checking that it
  // names `host` (an IP address, as for the plain client).
  static HttpClient Tls(std::string host, unsigned short port, std::string trustedCert,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));
  HttpClient(HttpClient&&) noexcept;
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // `bearer`, when set, goes as "Authorization: Bearer <bearer>".
  // `headers` go as they are, after the others.
  HttpAnswer Send(const std::string& method, const std::string& target,
                  const std::string& body = {}, const std::string& bearer = {},
                  const std::vector<std::pair<std::string, std::string>>& headers = {});
  HttpAnswer Get(const std::string& target, const std::string& bearer = {}) {
    return Send("GET", target, {}, bearer);
  }
  HttpAnswer Post(const std::string& target, const nlohmann::json& body,
                  const std::string& bearer = {}) {
    return Send("POST", target, body.dump(), bearer);
  }
  // Closes the connection; the next request opens a new one.
  void Disconnect();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace ringshot::testing
