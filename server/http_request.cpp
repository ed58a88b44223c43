/*
 * Turns the bytes of an HTTP/1.1 request into the routes' HttpRequest, or into the refusal to
 * send. A header read in full goes through CheckHeader, a parser error through ReadFailure, and an
 * accepted header through FillRequest, which leaves the body to its caller. ParseRequest runs
 * these steps over bytes in memory, while the connections call the same functions around their
 * socket reads. Both must use the same limits, or the two readings would differ.
 */
#include "server/http_request.h"

#include <algorithm>
#include <cstring>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

namespace ringshot::server {

namespace beast = boost::beast;
namespace http = beast::http;

// The first failing check decides the answer. The limits are inclusive: with the default 8192, a
// target of 8192 bytes passes and one of 8193 gets 414.
std::optional<HttpResponse> CheckHeader(const http::request<http::string_body>& header,
                                        boost::optional<std::uint64_t> contentLength,
                                        const RequestLimits& limits) {
  // Which server is meant decides nothing here, but a request that names none, or two, is not
  // HTTP/1.1, and a proxy in front could read it otherwise than we do.
  const auto hosts = header.count(http::field::host);
  if (hosts > 1) return Refusal(400, "The request gives Host more than once.");
  // Version 11 means HTTP/1.1; an HTTP/1.0 request (10) may leave Host out, but may not repeat it.
  if (hosts == 0 && header.version() >= 11)
    return Refusal(400, "An HTTP/1.1 request must give Host.");
  std::string_view target = header.target();
  if (target.size() > limits.targetBytes) {
    return Refusal(414, "The request target is longer than " + std::to_string(limits.targetBytes) +
                            " bytes.");
  }
  if (target.empty() || target[0] != '/') return Refusal(400, "The request target must be a path.");
  // A chunked body declares no length and passes here; the parser's own body limit stops it as it
  // is read.
  if (contentLength && *contentLength > limits.bodyBytes) {
    return Refusal(413, "The body is larger than " + std::to_string(limits.bodyBytes) + " bytes.");
  }
  return std::nullopt;
}

std::optional<HttpResponse> ReadFailure(beast::error_code ec, bool headerDone, bool lineDone,
                                        const RequestLimits& limits) {
  if (ec == http::error::body_limit) {
    return Refusal(413, "The body is larger than " + std::to_string(limits.bodyBytes) + " bytes.");
  }
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
    // Once the header is done, only trailer fields can still pile up unparsed, so the limit quoted
    // is the buffer's: 16384 + 4096 = 20480 bytes by default.
    if (headerDone) {
      return Refusal(431, "The trailer fields are larger than " +
                              std::to_string(limits.BufferBytes()) + " bytes.");
    }
    // Still on the request line when the limit came: the target is what is too long.
    if (!lineDone) {
      return Refusal(414, "The request line is longer than " + std::to_string(limits.headerBytes) +
                              " bytes.");
    }
    return Refusal(431, "The header fields are larger than " + std::to_string(limits.headerBytes) +
                            " bytes.");
  }
  // Comparing categories catches the parser's whole family of syntax errors at once. Timeouts and
  // socket errors belong to other categories and, like the two excluded ends of stream, get no
  // answer.
  if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
      ec != http::error::end_of_stream && ec != http::error::partial_message) {
    return Refusal(400, "The request is not well-formed HTTP/1.1.");
  }
  return std::nullopt;
}

// Goes through the comma-separated items once and decides at the end, so the order of gzip and "*"
// does not matter. An empty header gives false.
bool AcceptsGzip(std::string_view header) {
  bool star = false, gzip = false, gzipNamed = false;
  while (!header.empty()) {
    const auto comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    const auto semi = item.find(';');
    std::string_view name = item.substr(0, semi);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    // "q=0" (0.0, 0.00, ...) refuses the coding; any other weight takes it.
    bool refused = false;
    if (semi != std::string_view::npos) {
      std::string params(item.substr(semi + 1));
      params.erase(std::remove_if(params.begin(), params.end(),
                                  [](char c) { return c == ' ' || c == '\t'; }),
                   params.end());
      // Index 2 is the first character of the weight: "q=0.00" has nothing but zeros and dots and
      // refuses, while "q=0.5" stops at the 5 and does not.
      if (params.size() >= 3 && (params[0] == 'q' || params[0] == 'Q') && params[1] == '=')
        refused = params.find_first_not_of("0.", 2) == std::string::npos;
    }
    if (beast::iequals(name, "gzip") || beast::iequals(name, "x-gzip")) {
      gzipNamed = true;
      gzip = !refused;
    } else if (name == "*") {
      star = !refused;
    }
  }
  // An explicit gzip outranks the star: "gzip;q=0, *" gives false, "br, *" gives true.
  return gzipNamed ? gzip : star;
}

// Copies everything out of the parser's header, since the parser is replaced for the next request.
// Fields set by others, such as the client address, must be set after this call, which resets
// them.
void FillRequest(HttpRequest& r, const http::request<http::string_body>& req) {
  // A connection reads one request after another into the same object: nothing of the last one
  // (its ticket above all) may stay.
  r = HttpRequest{};
  r.method = std::string(req.method_string());
  std::string_view target = req.target();
  const auto q = target.find('?');
  // Without a '?', the whole target is the path. "/a?b=1?c" splits at the first one, into "/a" and
  // "b=1?c".
  r.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) r.query = std::string(target.substr(q + 1));
  std::string_view auth = req[http::field::authorization];
  // The scheme matches in any case. Without it, or with only spaces after it, the bearer stays
  // empty.
  if (auth.size() > 7 && beast::iequals(auth.substr(0, 7), "Bearer ")) {
    auth.remove_prefix(7);
    while (!auth.empty() && auth.front() == ' ') auth.remove_prefix(1);
    while (!auth.empty() && auth.back() == ' ') auth.remove_suffix(1);
    r.bearer = std::string(auth);
  }
  r.idempotencyKey = std::string(req["Idempotency-Key"]);
  r.acceptsGzip = AcceptsGzip(req[http::field::accept_encoding]);
  r.ifNoneMatch = std::string(req[http::field::if_none_match]);
}

ParsedRequest ParseRequest(std::string_view bytes, const RequestLimits& limits) {
  ParsedRequest out;
  http::request_parser<http::string_body> parser;
  parser.header_limit(static_cast<std::uint32_t>(limits.headerBytes));
  parser.body_limit(limits.bodyBytes);
  beast::flat_buffer buffer(limits.BufferBytes());
  std::size_t fed = 0;
  bool checked = false;
  auto refuse = [&](HttpResponse r) {
    out.outcome = ParsedRequest::Outcome::Refused;
    out.refusal = std::move(r);
    return out;
  };
  // As a socket would hand them over: into the bounded buffer, as much as fits, parsed as it comes.
  for (;;) {
    beast::error_code ec;
    while (buffer.size() > 0 && !parser.is_done()) {
      const std::size_t used = parser.put(buffer.data(), ec);
      buffer.consume(used);
      // Not a failure: what is held completes no further element, so the error is cleared and the
      // outer loop feeds more.
      if (ec == http::error::need_more) {
        ec = {};
        break;
      }
      if (ec) break;
      // The parser stops after the header even when body bytes follow, so this check runs once,
      // before any of the body is parsed.
      if (parser.is_header_done() && !checked) {
        checked = true;
        if (auto refusal = CheckHeader(parser.get(), parser.content_length(), limits))
          return refuse(*refusal);
      }
    }
    if (ec) {
      auto r = ReadFailure(ec, parser.is_header_done(), !parser.get().target().empty(), limits);
      if (!r) {
        out.outcome = ParsedRequest::Outcome::Closed;
        return out;
      }
      return refuse(std::move(*r));
    }
    if (parser.is_done()) break;
    if (fed == bytes.size()) {
      // No byte ever came: a closed connection, not a request cut short.
      if (!parser.got_some()) {
        out.outcome = ParsedRequest::Outcome::Closed;
        return out;
      }
      // The peer has nothing more to send: the request ends here, as at end of stream.
      parser.put_eof(ec);
      if (!ec && parser.is_done()) break;
      out.outcome = ParsedRequest::Outcome::Incomplete;
      return out;
    }
    const std::size_t room = buffer.max_size() - buffer.size();
    // A full buffer the parser cannot shorten would never progress, so it is refused as an
    // overflow.
    if (room == 0) {
      return refuse(*ReadFailure(http::error::buffer_overflow, parser.is_header_done(),
                                 !parser.get().target().empty(), limits));
    }
    const std::size_t n = std::min({room, bytes.size() - fed, std::size_t{65536}});
    auto space = buffer.prepare(n);
    std::memcpy(space.data(), bytes.data() + fed, n);
    buffer.commit(n);
    fed += n;
  }
  FillRequest(out.request, parser.get());
  out.request.body = std::move(parser.get().body());
  // Bytes fed but not parsed belong to the next request: with requests of 100 and 50 bytes fed
  // together, 150 - 50 = 100.
  out.consumed = fed - buffer.size();
  out.outcome = ParsedRequest::Outcome::Complete;
  return out;
}

}  // namespace ringshot::server
