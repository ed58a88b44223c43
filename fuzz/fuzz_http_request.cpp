// The server's request reading: Beast's request parser with the server's header and body limits,
// fed the bytes of one connection in pieces as socket reads deliver them, request after request
// (keep-alive), then what the session does with a request it has read (its target, its bearer
// token, its declared length). A thrown exception ends only its connection, as in the server.
//
// Calls: boost::beast::http::request_parser<string_body> (header_limit, body_limit, put,
// put_eof, content_length, keep_alive) and nothing of ours but the limits below; repoint these at
// server/http_server's own constants when they are exported.
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <string>
#include <string_view>

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr std::size_t kHeaderLimit = 16 * 1024;  // the server's header limit
constexpr std::size_t kBodyLimit = 256 * 1024;   // the server's default --body-limit
constexpr int kRequestsPerConnection = 16;

// The connection's bytes, handed out a piece at a time.
struct Peer {
  std::string_view bytes;
  std::size_t piece;
  bool Send(beast::flat_buffer& buffer) {
    if (bytes.empty()) return false;
    std::size_t n = std::min(piece, bytes.size());
    auto room = buffer.prepare(n);
    std::memcpy(room.data(), bytes.data(), n);
    buffer.commit(n);
    bytes.remove_prefix(n);
    return true;
  }
};

// Reads until `done` holds, as Beast's read operations do; the error that stopped it, if any.
template <class Parser, class Done>
beast::error_code Pump(Parser& parser, beast::flat_buffer& buffer, Peer& peer, Done done) {
  beast::error_code ec;
  while (!done()) {
    if (buffer.size() == 0 && !peer.Send(buffer)) {
      if (parser.got_some()) {
        parser.put_eof(ec);
        if (!ec && !done()) ec = http::error::partial_message;
      } else {
        ec = http::error::end_of_stream;
      }
      return ec;
    }
    std::size_t used = parser.put(buffer.data(), ec);
    buffer.consume(used);
    if (ec == http::error::need_more) {
      ec = {};
      if (!peer.Send(buffer)) {
        parser.put_eof(ec);
        if (!ec && !done()) ec = http::error::partial_message;
        return ec;
      }
      continue;
    }
    if (ec) return ec;
  }
  return ec;
}

// One request, as the session reads it; false when the connection ends after it.
bool ReadOne(beast::flat_buffer& buffer, Peer& peer) {
  http::request_parser<http::string_body> parser;
  parser.body_limit(kBodyLimit);
  parser.header_limit(kHeaderLimit);
  auto ec = Pump(parser, buffer, peer, [&] { return parser.is_header_done(); });
  if (ec && ec != http::error::body_limit) return false;  // refused or gone
  auto& req = parser.get();
  std::string method(req.method_string());
  std::string_view target = req.target();
  std::string path(target.substr(0, target.find('?')));
  if (ec) return false;  // 413
  if (auto length = parser.content_length(); length && *length > kBodyLimit) return false;
  bool expectContinue = beast::iequals(req[http::field::expect], "100-continue");
  (void)expectContinue;
  ec = Pump(parser, buffer, peer, [&] { return parser.is_done(); });
  if (ec) return false;
  if (target.empty() || target[0] != '/') return false;
  std::string query;
  if (auto q = target.find('?'); q != std::string_view::npos) query = std::string(target.substr(q + 1));
  std::string_view auth = req[http::field::authorization];
  std::string bearer;
  if (auth.size() > 7 && beast::iequals(auth.substr(0, 7), "Bearer ")) {
    auth.remove_prefix(7);
    while (!auth.empty() && auth.front() == ' ') auth.remove_prefix(1);
    while (!auth.empty() && auth.back() == ' ') auth.remove_suffix(1);
    bearer = std::string(auth);
  }
  std::string body = std::move(req.body());
  if (body.size() > kBodyLimit) std::abort();  // the limit let a larger body through
  return req.keep_alive();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte says how many bytes each read brings.
  Peer peer{std::string_view(reinterpret_cast<const char*>(data + 1), size - 1),
            static_cast<std::size_t>(data[0]) % 64 + 1};
  beast::flat_buffer buffer;
  for (int i = 0; i < kRequestsPerConnection; ++i) {
    try {
      if (!ReadOne(buffer, peer)) break;
    } catch (const std::exception&) {
      break;  // the session closes this connection; the server goes on
    }
  }
  return 0;
}
