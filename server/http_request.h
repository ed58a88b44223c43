#pragma once
// How the server reads one HTTP/1.1 request: the parser's limits and the checks its header gets
// before any body is read, shared by the connections and by ParseRequest, which runs the same
// reading on bytes in memory (for tests and the fuzzer, no socket needed).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/optional.hpp>

#include "server/http_types.h"

namespace ringshot::server {

struct RequestLimits {
  std::size_t headerBytes = 16 * 1024;  // request line and header fields together
  std::size_t targetBytes = 8 * 1024;   // the request target alone
  std::size_t bodyBytes = 256 * 1024;
  // What a connection holds of what it has read and not parsed yet; this also bounds a chunked
  // body's trailer fields, which the parser itself does not.
  std::size_t BufferBytes() const { return headerBytes + 4096; }
};

// The refusal for a header read in full, or nothing when the request may go on: Host missing
// (HTTP/1.1) or given twice, a target that is not a path or too long, a declared body too large.
std::optional<HttpResponse> CheckHeader(
    const boost::beast::http::request<boost::beast::http::string_body>& header,
    boost::optional<std::uint64_t> contentLength, const RequestLimits& limits);

// The answer to a request the parser failed on (`lineDone`: its request line was read); nothing
// when no answer is due (the peer left or went quiet).
std::optional<HttpResponse> ReadFailure(boost::beast::error_code ec, bool headerDone, bool lineDone,
                                        const RequestLimits& limits);

// Whether an Accept-Encoding header takes gzip: named with a weight above 0, or "*" when gzip is
// not named.
bool AcceptsGzip(std::string_view header);
// The route's view of a parsed header: method, path, query, bearer token, whether gzip is taken
// and If-None-Match (not the body). Nothing of a request read before into `r` stays.
void FillRequest(HttpRequest& r,
                 const boost::beast::http::request<boost::beast::http::string_body>& header);

// One request read from `bytes` as a connection reads it.
struct ParsedRequest {
  enum class Outcome { Complete, Refused, Incomplete, Closed };
  Outcome outcome = Outcome::Incomplete;
  HttpRequest request;       // when Complete
  HttpResponse refusal;      // when Refused
  std::size_t consumed = 0;  // bytes of `bytes` the request took, when Complete
};
ParsedRequest ParseRequest(std::string_view bytes, const RequestLimits& limits = {});

}  // namespace ringshot::server
