/*
 * Splits http(s) addresses into scheme, authority and rest, and decides from those parts whether a
 * picture address is acceptable. SplitHttpAddress is the one parser: every check goes through it
 * and fails on an address it refuses. OnOwnServer rebuilds an address on the given base and lets
 * UnderPictureBase judge the result. Nothing here keeps state.
 */
#include "backend/picture_address.h"

#include <algorithm>
#include <cctype>

namespace ringshot::services {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The authority without the scheme's own port, so "host:443" on https is "host".
std::string WithoutDefaultPort(const HttpAddress& a) {
  const std::string port = a.scheme == "https" ? ":443" : ":80";
  // Strictly longer, so an authority of just ":443" keeps its text instead of becoming empty.
  if (a.authority.size() > port.size() &&
      a.authority.compare(a.authority.size() - port.size(), port.size(), port) == 0) {
    return a.authority.substr(0, a.authority.size() - port.size());
  }
  return a.authority;
}

}  // namespace

std::optional<HttpAddress> SplitHttpAddress(const std::string& url) {
  HttpAddress out;
  const std::string lower = Lower(url.substr(0, 8));
  std::size_t start;
  if (lower.rfind("https://", 0) == 0) {
    out.scheme = "https";
    start = 8;
  } else if (lower.rfind("http://", 0) == 0) {
    out.scheme = "http";
    start = 7;
  } else {
    return std::nullopt;
  }
  // "Host:80/a?b" after the scheme gives authority "host:80" and rest "/a?b"; the rest keeps its
  // case, since paths are case-sensitive.
  std::size_t end = url.find_first_of("/?#", start);
  if (end == std::string::npos) end = url.size();
  out.authority = Lower(url.substr(start, end - start));
  out.rest = url.substr(end);
  if (out.authority.empty() || out.authority.find('@') != std::string::npos ||
      out.authority.find('\\') != std::string::npos)
    return std::nullopt;
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7F) return std::nullopt;
  }
  return out;
}

bool CheckPictureHost(const std::string& host, std::string* error) {
  auto parsed = SplitHttpAddress("http://" + host);
  if (!parsed || !parsed->rest.empty()) {
    *error =
        "--avatar-host takes HOST or HOST:PORT (no scheme, path or user name), not '" + host + "'";
    return false;
  }
  return true;
}

bool UnderPictureBase(const std::string& url, const std::string& ownBase) {
  if (ownBase.empty() || url.size() <= ownBase.size()) return false;
  auto a = SplitHttpAddress(url), b = SplitHttpAddress(ownBase);
  if (!a || !b || a->scheme != b->scheme || WithoutDefaultPort(*a) != WithoutDefaultPort(*b))
    return false;
  if (a->rest.rfind(b->rest, 0) != 0) return false;
  const std::string name = a->rest.substr(b->rest.size());
  // The query is cut off before the checks, so "a.png?v=/2" is judged as "a.png". A '%' is refused
  // because "%2F" or "%2e%2e" could decode into a way out of the folder.
  const std::string path = name.substr(0, name.find('?'));
  return !path.empty() && path.find('/') == std::string::npos &&
         path.find('#') == std::string::npos && path.find('%') == std::string::npos &&
         path != "." && path != "..";
}

std::optional<std::string> OnOwnServer(const std::string& url, const std::string& ownBase) {
  auto a = SplitHttpAddress(url), b = SplitHttpAddress(ownBase);
  if (!a || !b || a->rest.rfind(b->rest, 0) != 0) return std::nullopt;
  // With rests "/p/x.png" and "/p/", "x.png" is appended to ownBase; the url's own scheme and host
  // are dropped.
  std::string mine = ownBase + a->rest.substr(b->rest.size());
  if (!UnderPictureBase(mine, ownBase)) return std::nullopt;
  return mine;
}

bool OnListedHost(const std::string& url, const std::vector<std::string>& hosts) {
  auto a = SplitHttpAddress(url);
  if (!a) return false;
  const std::string mine = WithoutDefaultPort(*a);
  for (const auto& host : hosts) {
    // On https, "h:443" matches a listed "h" through the shortened form and a listed "h:443"
    // through the authority as written.
    if (Lower(host) == mine || Lower(host) == a->authority) return true;
  }
  return false;
}

}  // namespace ringshot::services
