/*
 * Translates the auth and social structs to JSON bodies and back. Requests made of plain members
 * go through the kMembers tables, which EncodeMembers walks to write and DecodeMembers to read, so
 * both directions share one set of keys; the share request, with its nested link, is handled by
 * hand. While a request is read, Fields remembers the first refusal, and Done turns it into either
 * the value or a reason. Answers take another path: a missing social member becomes an empty
 * string or 0, while a malformed user is rejected whole.
 */
#include "backend/auth_wire.h"

#include <tuple>
#include <utility>

namespace ringshot::backend::auth_wire {

using nlohmann::json;

namespace {

// Reads members of a request; the first missing or mistyped one is the refusal.
class Fields {
 public:
  explicit Fields(const json& body) : m_body(body) {}
  // A refusal still returns an empty string and reading goes on, so values mean nothing until Done
  // has confirmed them.
  std::string Str(const char* key) {
    auto it = m_body.find(key);
    if (it != m_body.end() && it->is_string()) return it->get<std::string>();
    Fail(std::string(key) + " must be a string");
    return {};
  }
  // A null counts as absent, so a profile update carrying null leaves that field as it was. A
  // value of another type is a refusal, not an absence.
  std::optional<std::string> OptStr(const char* key) {
    auto it = m_body.find(key);
    if (it == m_body.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    Fail(std::string(key) + " must be a string");
    return std::nullopt;
  }
  // The type is tested before get, and the range before the cast to int. 1048576 passes; 1048577,
  // -1 and 2.0 are refused.
  int Int(const char* key) {
    auto it = m_body.find(key);
    if (it != m_body.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0 &&
        it->get<std::int64_t>() <= 1 << 20) {
      return static_cast<int>(it->get<std::int64_t>());
    }
    Fail(std::string(key) + " must be a whole number");
    return 0;
  }
  // The overloads let a field's type choose its rule: a plain string is required, an optional one
  // may be missing, an int must be in range.
  void Read(const char* key, std::string& out) { out = Str(key); }
  void Read(const char* key, std::optional<std::string>& out) { out = OptStr(key); }
  void Read(const char* key, int& out) { out = Int(key); }
  // The value read, or nothing with *why on the first failure.
  template <class T>
  std::optional<T> Done(T value, std::string* why, const std::string& prefix = {}) const {
    // Only a failure writes to *why; on success the caller's string is left as it was.
    if (m_why.empty()) return value;
    *why = prefix + m_why;
    return std::nullopt;
  }

 private:
  void Fail(std::string why) {
    if (m_why.empty()) m_why = std::move(why);
  }
  // A reference, not a copy: the body must outlive this reader.
  const json& m_body;
  std::string m_why;
};

// One member of a request: its key and where it goes.
template <class R, class T>
struct Member {
  const char* key;
  // A pointer to member lets the same entry read from a const request when encoding and assign
  // into a fresh one when decoding.
  T R::*field;
};
template <class R, class T>
constexpr Member<R, T> M(const char* key, T R::*field) {
  return {key, field};
}

// Each request made of plain members, as one table that both writes and reads it.
template <class R>
constexpr auto kMembers = std::tuple();
// A type without a specialisation falls back to the empty tuple above: it would encode as {} and
// decode with no member checked. A new request type therefore needs its own table, listed in the
// order its refusals should be reported.
template <>
constexpr auto kMembers<UserProfile> = std::tuple(M("displayName", &UserProfile::displayName),
                                                  M("photoUrl", &UserProfile::photoUrl));
template <>
constexpr auto kMembers<AuthCredential> = std::tuple(M("provider", &AuthCredential::provider),
                                                     M("accessToken",
                                                       &AuthCredential::accessToken));
template <>
constexpr auto kMembers<SocialSignInRequest> = std::tuple(M("name", &SocialSignInRequest::name),
                                                          M("password",
                                                            &SocialSignInRequest::password));
template <>
constexpr auto kMembers<SocialProfileRequest> =
    std::tuple(M("accessToken", &SocialProfileRequest::accessToken),
               M("userId", &SocialProfileRequest::userId));
template <>
constexpr auto kMembers<SocialPictureRequest> =
    std::tuple(M("accessToken", &SocialPictureRequest::accessToken),
               M("userId", &SocialPictureRequest::userId), M("width", &SocialPictureRequest::width),
               M("height", &SocialPictureRequest::height));

// For an optional string the plain function below wins over this template, as overload resolution
// prefers a non-template on an equal match. Without it an empty optional would not be left out.
template <class T>
void Put(json& body, const char* key, const T& value) {
  body[key] = value;
}
// A member left empty is not sent.
void Put(json& body, const char* key, const std::optional<std::string>& value) {
  if (value) body[key] = *value;
}

template <class R>
json EncodeMembers(const R& request) {
  // Starting from an object rather than a default json makes a profile with both fields empty
  // encode as {} and not as null.
  json body = json::object();
  std::apply([&](const auto&... m) { (Put(body, m.key, request.*m.field), ...); }, kMembers<R>);
  return body;
}

// Read in the table's order: the first member missing or mistyped is the refusal.
template <class R>
std::optional<R> DecodeMembers(const json& body, std::string* why) {
  Fields f(body);
  R request{};
  // The comma fold runs left to right and reads on after a refusal, but Fields keeps the first
  // reason. A sign-in lacking both members is refused with "name must be a string".
  std::apply([&](const auto&... m) { (f.Read(m.key, request.*m.field), ...); }, kMembers<R>);
  return f.Done(std::move(request), why);
}

// What an answer holds under `key`, or empty.
std::string AnswerStr(const json& j, const char* key) {
  // On a body that is not an object, find gives end, so that case also ends as an empty string.
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int AnswerInt(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_number_integer() ? it->get<int>() : 0;
}

}  // namespace

json EncodeUser(const AuthUser& u) {
  return {{"userId", u.userId},
          {"displayName", u.displayName},
          {"photoUrl", u.photoUrl},
          {"isAnonymous", u.isAnonymous},
          {"providers", u.providers}};
}

// Stricter than the social decoders: one bad member, or one provider that is not a string,
// discards the whole user.
std::optional<AuthUser> DecodeUser(const json& j) {
  if (!j.is_object()) return std::nullopt;
  AuthUser u;
  // True means acceptable, not present: an absent or null member leaves the empty default. That is
  // why the user id is also tested for being empty.
  auto str = [&](const char* key, std::string& out) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  if (!str("userId", u.userId) || u.userId.empty() || !str("displayName", u.displayName) ||
      !str("photoUrl", u.photoUrl))
    return std::nullopt;
  // When absent, the struct's default of true stands. A null is refused here, unlike for the
  // strings above.
  if (auto it = j.find("isAnonymous"); it != j.end()) {
    if (!it->is_boolean()) return std::nullopt;
    u.isAnonymous = it->get<bool>();
  }
  if (auto it = j.find("providers"); it != j.end()) {
    if (!it->is_array()) return std::nullopt;
    for (const auto& p : *it) {
      if (!p.is_string()) return std::nullopt;
      u.providers.push_back(p.get<std::string>());
    }
  }
  return u;
}

// The doubled braces make an object with one member; a single pair would make a two-element array.
json EncodeUserAnswer(const AuthUser& user) { return {{"user", EncodeUser(user)}}; }

json EncodeSignInAnswer(const AuthUser& user, const std::string& authToken) {
  return {{"user", EncodeUser(user)}, {"authToken", authToken}};
}

std::optional<AuthUser> DecodeUserAnswer(const json& body) {
  auto it = body.find("user");
  return it != body.end() ? DecodeUser(*it) : std::nullopt;
}

// Both parts must hold: a valid user without a usable token gives nothing, so no caller receives
// half a sign-in.
std::optional<SignedIn> DecodeSignInAnswer(const json& body) {
  auto user = DecodeUserAnswer(body);
  auto token = body.find("authToken");
  if (!user || token == body.end() || !token->is_string() || token->get<std::string>().empty())
    return std::nullopt;
  return SignedIn{std::move(*user), token->get<std::string>()};
}

json EncodeProfile(const UserProfile& profile) { return EncodeMembers(profile); }

std::optional<UserProfile> DecodeProfile(const json& body, std::string* why) {
  return DecodeMembers<UserProfile>(body, why);
}

json EncodeCredential(const AuthCredential& credential) { return EncodeMembers(credential); }

std::optional<AuthCredential> DecodeCredential(const json& body, std::string* why) {
  return DecodeMembers<AuthCredential>(body, why);
}

json Encode(const SocialSignInRequest& r) { return EncodeMembers(r); }

json Encode(const SocialAccount& a) {
  return {{"userId", a.userId},
          {"name", a.name},
          {"accessToken", a.accessToken},
          {"expiresAt", a.expiresAt}};
}

json Encode(const SocialProfileRequest& r) { return EncodeMembers(r); }

json Encode(const SocialProfile& p) { return {{"userId", p.userId}, {"name", p.name}}; }

json Encode(const SocialPictureRequest& r) { return EncodeMembers(r); }

json Encode(const SocialPicture& p) {
  return {{"url", p.url}, {"width", p.width}, {"height", p.height}};
}

// The optional link texts are sent even when empty; DecodeShareRequest gives the same result for
// an empty text and a missing one.
json Encode(const SocialShareRequest& r) {
  return {{"accessToken", r.accessToken},
          {"link",
           {{"contentUrl", r.link.contentUrl},
            {"contentTitle", r.link.contentTitle},
            {"contentDescription", r.link.contentDescription},
            {"pictureUrl", r.link.pictureUrl}}}};
}

json EncodeShareAnswer(const std::string& postId) { return {{"postId", postId}}; }

std::optional<SocialSignInRequest> DecodeSignInRequest(const json& body, std::string* why) {
  return DecodeMembers<SocialSignInRequest>(body, why);
}

std::optional<SocialProfileRequest> DecodeProfileRequest(const json& body, std::string* why) {
  return DecodeMembers<SocialProfileRequest>(body, why);
}

std::optional<SocialPictureRequest> DecodePictureRequest(const json& body, std::string* why) {
  return DecodeMembers<SocialPictureRequest>(body, why);
}

std::optional<SocialShareRequest> DecodeShareRequest(const json& body, std::string* why) {
  Fields f(body);
  SocialShareRequest r;
  r.accessToken = f.Str("accessToken");
  // Done is called only for its verdict, the 0 being a throwaway value. Stopping here reports a
  // bad access token ahead of anything wrong with the link.
  if (!f.Done(0, why)) return std::nullopt;
  auto link = body.find("link");
  if (link == body.end() || !link->is_object()) {
    *why = "link must be an object";
    return std::nullopt;
  }
  // A second reader covers the nested object, and the prefix given to its Done places the member:
  // a missing address reads "link.contentUrl must be a string".
  Fields l(*link);
  r.link.contentUrl = l.Str("contentUrl");
  r.link.contentTitle = l.OptStr("contentTitle").value_or("");
  r.link.contentDescription = l.OptStr("contentDescription").value_or("");
  r.link.pictureUrl = l.OptStr("pictureUrl").value_or("");
  return l.Done(std::move(r), why, "link.");
}

// The expiry is read apart from AnswerInt, which returns an int, to keep all 64 bits. It stays 0
// when missing or not an integer.
SocialAccount DecodeAccount(const json& body) {
  SocialAccount a{AnswerStr(body, "userId"), AnswerStr(body, "name"),
                  AnswerStr(body, "accessToken"), 0};
  auto expires = body.find("expiresAt");
  if (expires != body.end() && expires->is_number_integer())
    a.expiresAt = expires->get<std::int64_t>();
  return a;
}

SocialProfile DecodeSocialProfile(const json& body) {
  return {AnswerStr(body, "userId"), AnswerStr(body, "name")};
}

SocialPicture DecodePicture(const json& body) {
  return {AnswerStr(body, "url"), AnswerInt(body, "width"), AnswerInt(body, "height")};
}

std::string DecodeShareAnswer(const json& body) { return AnswerStr(body, "postId"); }

}  // namespace ringshot::backend::auth_wire
