/*
 * Sends one request at a time over a kept connection, turning Beast's asynchronous calls into
 * blocking ones. Send builds the request, connects if no stream is open, then writes and reads
 * through Step, which runs the io_context until the operation ends or its time-out expires. A TLS
 * client differs only in having a context set, which makes Connect add a handshake and OnStream
 * pick the encrypted stream. Failures come back as text in the answer, with the status left at 0.
 */
#include "tests/support/http_client.h"

#include <optional>

#include <openssl/x509v3.h>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

namespace ringshot::testing {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

struct HttpClient::Impl {
  std::string host;
  unsigned short port;
  std::chrono::milliseconds timeout;
  net::io_context io;
  std::optional<beast::tcp_stream> stream;
  std::optional<net::ssl::context> tls;  // set for a TLS client
  // Holds a reference to the connection in `stream`, so it must be created after it and destroyed
  // before it.
  std::optional<beast::ssl_stream<beast::tcp_stream&>> secure;
  // Can hold bytes read past the end of one answer, so it lives as long as the connection and is
  // emptied only for a new one.
  beast::flat_buffer buffer;

  // Runs `io` on the stream requests go through: the TLS one over the connection, or that alone.
  template <class Io>
  auto OnStream(Io&& io) {
    return secure ? io(*secure) : io(*stream);
  }

  // Runs one asynchronous step to its end; the stream's expiry bounds it.
  template <class Start>
  beast::error_code Step(Start&& start) {
    beast::error_code result = net::error::would_block;
    // Each step gets the whole time-out afresh, so a request that connects, writes and reads can
    // take up to three times as long.
    stream->expires_after(timeout);
    start([&result](beast::error_code ec, auto&&...) { result = ec; });
    // An io_context that has run out of work stays stopped; without the restart, the next run
    // would return at once.
    io.restart();
    io.run();
    return result;
  }

  beast::error_code Connect() {
    stream.emplace(io);
    buffer.clear();
    beast::error_code ec;
    // Takes a numeric address only; a host name gives an error here, as nothing is looked up.
    auto address = net::ip::make_address(host, ec);
    if (ec) return ec;
    if (auto failed =
            Step([&](auto done) { stream->async_connect(tcp::endpoint(address, port), done); })) {
      return failed;
    }
    if (!tls) return {};
    secure.emplace(*stream, *tls);
    // The certificate must name the address dialled.
    X509_VERIFY_PARAM* param = SSL_get0_param(secure->native_handle());
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1)
      return net::error::invalid_argument;
    return Step([&](auto done) { secure->async_handshake(net::ssl::stream_base::client, done); });
  }

  void Close() {
    // The TLS layer goes first because it refers to the stream destroyed below.
    secure.reset();
    if (!stream) return;
    beast::error_code ignored;
    stream->socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream->close();
    stream.reset();
  }
};

HttpClient::HttpClient(std::string host, unsigned short port, std::chrono::milliseconds timeout)
    : m_impl(std::make_unique<Impl>()) {
  m_impl->host = std::move(host);
  m_impl->port = port;
  m_impl->timeout = timeout;
}

HttpClient HttpClient::Tls(std::string host, unsigned short port, std::string trustedCert,
                           std::chrono::milliseconds timeout) {
  HttpClient c(std::move(host), port, timeout);
  // Having a context here is what makes Connect do the handshake.
  auto& context = c.m_impl->tls.emplace(net::ssl::context::tls_client);
  context.set_verify_mode(net::ssl::verify_peer);
  // Throws if the file cannot be loaded, so a wrong path shows up before any request.
  context.load_verify_file(trustedCert);
  return c;
}

HttpClient::HttpClient(HttpClient&&) noexcept = default;

HttpClient::~HttpClient() {
  // A client that has been moved from has no Impl left to close.
  if (m_impl) Disconnect();
}

void HttpClient::Disconnect() { m_impl->Close(); }

HttpAnswer HttpClient::Send(const std::string& method, const std::string& target,
                            const std::string& body, const std::string& bearer,
                            const std::vector<std::pair<std::string, std::string>>& headers) {
  Impl& m = *m_impl;
  http::request<http::string_body> req;
  req.method_string(method);
  req.target(target);
  req.version(11);
  req.set(http::field::host, m.host + ":" + std::to_string(m.port));
  if (!bearer.empty()) req.set(http::field::authorization, "Bearer " + bearer);
  for (const auto& [name, value] : headers) req.set(name, value);
  if (!body.empty() || method == "POST") req.set(http::field::content_type, "application/json");
  // Setting a field replaces one of the same name, so a caller's own Content-Type wins over the
  // JSON default.
  for (const auto& [name, value] : headers) req.set(name, value);
  req.body() = body;
  req.keep_alive(true);
  // Derives Content-Length from the body, so it must follow the body being set.
  req.prepare_payload();

  HttpAnswer answer;
  // A kept connection the server has closed meanwhile fails before any answer: open a new one
  // and send again, once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Decides whether a failure is worth a second try: a connection opened in this very attempt
    // cannot have gone stale.
    const bool reused = m.stream.has_value();
    if (!reused) {
      if (auto ec = m.Connect()) {
        m.Close();
        answer.error = "connect: " + ec.message();
        return answer;
      }
    }
    auto written =
        m.Step([&](auto done) { m.OnStream([&](auto& s) { http::async_write(s, req, done); }); });
    // Even when the server stopped reading (a body refused as too large), its answer may be there.
    http::response_parser<http::string_body> parser;
    // 256 x 1048576 bytes, or 256 MiB; a longer answer makes the read fail.
    parser.body_limit(256u << 20);
    auto read = m.Step([&](auto done) {
      m.OnStream([&](auto& s) { http::async_read(s, m.buffer, parser, done); });
    });
    if (!read) {
      auto& res = parser.get();
      answer.status = static_cast<int>(res.result_int());
      answer.body = res.body();
      answer.contentType = std::string(res[http::field::content_type]);
      answer.allow = std::string(res[http::field::allow]);
      answer.retryAfter = std::string(res[http::field::retry_after]);
      for (const auto& field : res)
        answer.headers[std::string(field.name_string())] = std::string(field.value());
      answer.keepAlive = res.keep_alive();
      // The server will not take another request on this connection, so the next Send must open
      // its own.
      if (!answer.keepAlive) m.Close();
      return answer;
    }
    // Closing empties `stream`, so a second attempt connects anew and is then the last.
    m.Close();
    answer.error = (written ? "write: " + written.message() + "; " : std::string()) +
                   "read: " + read.message();
    if (!reused) break;
  }
  return answer;
}

}  // namespace ringshot::testing
