// The documents, auth and social codec the remote forms and the server's routes share: the
// server's answers byte for byte, and the words each malformed request is refused with.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "backend/auth_wire.h"
#include "backend/document_wire.h"
#include "backend/paths.h"

namespace ringshot {
namespace {

using nlohmann::json;
namespace document_wire = backend::document_wire;
namespace auth_wire = backend::auth_wire;

TEST(DocumentAuthWire, AnswersAreTheBytesTheGameReads) {
  backend::AuthUser user{"U1", "Ann", "http://x/p.png", false, {"facebook.com"}};
  // TotalCoin is listed first here, yet the expected text below has Name first: the JSON object is
  // written in key order, not in the order of insertion.
  backend::FieldMap fields{{"TotalCoin", backend::Value(std::int64_t{10})},
                           {"Name", backend::Value(std::string("Ann"))}};
  // One row pairs an encoder's result with its exact text. Renaming a key, dropping an empty field
  // or turning a number into a string changes the text and fails the row.
  struct Pin {
    const char* name;
    json encoded;
    const char* bytes;
  };
  const Pin pins[] = {
      {"absent document", document_wire::EncodeReadAnswer(std::nullopt),
       R"({"exists":false,"fields":{}})"},
      {"document", document_wire::EncodeReadAnswer(fields),
       R"({"exists":true,"fields":{"Name":"Ann","TotalCoin":10}})"},
      {"user", auth_wire::EncodeUserAnswer(user),
       R"({"user":{"displayName":"Ann","isAnonymous":false,"photoUrl":"http://x/p.png","providers":["facebook.com"],"userId":"U1"}})"},
      {"signed in", auth_wire::EncodeSignInAnswer(backend::AuthUser{"U2", "", "", true, {}}, "A-1"),
       R"({"authToken":"A-1","user":{"displayName":"","isAnonymous":true,"photoUrl":"","providers":[],"userId":"U2"}})"},
      {"social account", auth_wire::Encode(auth_wire::SocialAccount{"S1", "Ann", "tok", 99}),
       R"({"accessToken":"tok","expiresAt":99,"name":"Ann","userId":"S1"})"},
      {"social profile", auth_wire::Encode(auth_wire::SocialProfile{"S1", "Ann"}),
       R"({"name":"Ann","userId":"S1"})"},
      {"social picture", auth_wire::Encode(auth_wire::SocialPicture{"http://x/a", 50, 60}),
       R"({"height":60,"url":"http://x/a","width":50})"},
      {"share", auth_wire::EncodeShareAnswer("S1_3"), R"({"postId":"S1_3"})"},
  };
  // The comparison is on dumped text rather than on parsed JSON, so spacing and key order count as
  // well as values. The row's name identifies the failure, since all rows share this line.
  for (const Pin& pin : pins) EXPECT_EQ(pin.encoded.dump(), pin.bytes) << pin.name;

  // What the server sends, the game reads back whole.
  auto back = auth_wire::DecodeUserAnswer(auth_wire::EncodeUserAnswer(user));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->providers, user.providers);
  EXPECT_FALSE(back->isAnonymous);
  std::string why;
  auto read = document_wire::DecodeReadAnswer(document_wire::EncodeReadAnswer(fields), &why);
  // Two things are checked in turn: read says the answer could be decoded, and read->fields says
  // the document exists. An absent document would decode well and still have no fields, so both
  // must hold before the dereference below.
  ASSERT_TRUE(read && read->fields) << why;
  EXPECT_EQ(*read->fields, fields);
  auto account =
      auth_wire::DecodeAccount(auth_wire::Encode(auth_wire::SocialAccount{"S1", "Ann", "tok", 99}));
  EXPECT_EQ(account.expiresAt, 99);
  EXPECT_EQ(account.accessToken, "tok");
}

TEST(DocumentAuthWire, EveryWriteModeHasOneName) {
  // Each mode goes to its name and back. A name that is not recognised gives an empty optional,
  // which never equals a mode, so a mode missing from either direction fails here.
  for (auto mode :
       {backend::WriteMode::Set, backend::WriteMode::MergeAll, backend::WriteMode::Update})
    EXPECT_EQ(document_wire::WriteModeFromName(document_wire::WriteModeName(mode)), mode);
  // The round trip alone would still pass if a name were changed in both directions, so one
  // spelling is pinned as literal text.
  EXPECT_STREQ(document_wire::WriteModeName(backend::WriteMode::MergeAll), "MergeAll");
  // Names must match in full: "merge" is neither completed to "MergeAll" nor accepted in another
  // case.
  EXPECT_FALSE(document_wire::WriteModeFromName("merge"));
}

TEST(DocumentAuthWire, RequestsReadBackAsTheySent) {
  std::string why;
  auto signIn =
      auth_wire::DecodeSignInRequest(auth_wire::Encode(auth_wire::SocialSignInRequest{"Ann", "pw"}),
                                     &why);
  ASSERT_TRUE(signIn) << why;
  EXPECT_EQ(signIn->name, "Ann");
  EXPECT_EQ(signIn->password, "pw");
  auto profile = auth_wire::DecodeProfileRequest(auth_wire::Encode(
                                                     auth_wire::SocialProfileRequest{"tok", "S1"}),
                                                 &why);
  ASSERT_TRUE(profile) << why;
  EXPECT_EQ(profile->accessToken, "tok");
  EXPECT_EQ(profile->userId, "S1");
  // Width and height differ on purpose, 64 and 32, so swapping them in the encoder or the decoder
  // would show.
  auto picture = auth_wire::DecodePictureRequest(
      auth_wire::Encode(auth_wire::SocialPictureRequest{"tok", "S1", 64, 32}), &why);
  ASSERT_TRUE(picture) << why;
  EXPECT_EQ(picture->accessToken, "tok");
  EXPECT_EQ(picture->userId, "S1");
  EXPECT_EQ(picture->width, 64);
  EXPECT_EQ(picture->height, 32);
  auto credential =
      auth_wire::DecodeCredential(auth_wire::EncodeCredential({backend::kFacebookProvider, "tok"}),
                                  &why);
  ASSERT_TRUE(credential) << why;
  EXPECT_EQ(credential->provider, backend::kFacebookProvider);
  EXPECT_EQ(credential->accessToken, "tok");
  // Only the photo is given. The missing name must be left out of the JSON altogether, and reading
  // it back must give an empty optional rather than an empty string, so that "not given" stays
  // distinct from "set to nothing".
  const json sent = auth_wire::EncodeProfile({std::nullopt, "p.png"});
  EXPECT_EQ(sent.dump(), R"({"photoUrl":"p.png"})") << "a field left empty is not sent";
  auto named = auth_wire::DecodeProfile(sent, &why);
  ASSERT_TRUE(named) << why;
  EXPECT_FALSE(named->displayName);
  EXPECT_EQ(named->photoUrl, "p.png");
}

TEST(DocumentAuthWire, MalformedRequestsAreRefusedWithTheirReason) {
  struct Case {
    const char* name;
    // The decoders return optionals of different types. Each lambda below reduces its decoder to
    // accepted or refused, so that one table and one loop can serve them all.
    std::function<bool(const json&, std::string*)> decode;
    const char* body;
    const char* why;  // empty: accepted
  };
  auto path = [](const json& j, std::string* why) {
    return document_wire::DecodePath(j, why).has_value();
  };
  auto write = [](const json& j, std::string* why) {
    return document_wire::DecodeWriteContent(j, why).has_value();
  };
  auto profile = [](const json& j, std::string* why) {
    return auth_wire::DecodeProfile(j, why).has_value();
  };
  auto credential = [](const json& j, std::string* why) {
    return auth_wire::DecodeCredential(j, why).has_value();
  };
  auto picture = [](const json& j, std::string* why) {
    return auth_wire::DecodePictureRequest(j, why).has_value();
  };
  auto share = [](const json& j, std::string* why) {
    return auth_wire::DecodeShareRequest(j, why).has_value();
  };
  auto signIn = [](const json& j, std::string* why) {
    return auth_wire::DecodeSignInRequest(j, why).has_value();
  };
  // Some rows also pin the order of the checks. The empty credential lacks both fields but reports
  // provider, and the share without a token has an incomplete link but reports accessToken. A
  // width of 2000000 is refused with the same words as a value that is not whole, so that message
  // covers the range too. A write without a mode is accepted, as is a null displayName in a
  // profile.
  const Case cases[] = {
      {"path", path, R"({"collection":"C","id":"d"})", ""},
      {"path without id", path, R"({"collection":"C"})", "id must be a string"},
      {"path of a number", path, R"({"collection":7,"id":"d"})", "collection must be a string"},
      {"empty id", path, R"({"collection":"C","id":""})", "document id must not be empty"},
      {"write without mode", write, R"({"fields":{}})", ""},
      {"unknown mode", write, R"({"mode":"Merge","fields":{}})",
       R"(mode must be "Set", "MergeAll" or "Update")"},
      {"mode of a number", write, R"({"mode":1,"fields":{}})",
       R"(mode must be "Set", "MergeAll" or "Update")"},
      {"fields of a list", write, R"({"mode":"Set","fields":[]})", "fields must be an object"},
      {"profile of nulls", profile, R"({"displayName":null})", ""},
      {"profile of a number", profile, R"({"photoUrl":3})", "photoUrl must be a string"},
      {"credential", credential, R"({"provider":"facebook.com","accessToken":"t"})", ""},
      {"credential without either", credential, R"({})", "provider must be a string"},
      {"sign-in without password", signIn, R"({"name":"Ann"})", "password must be a string"},
      {"picture too wide", picture,
       R"({"accessToken":"t","userId":"u","width":2000000,"height":1})",
       "width must be a whole number"},
      {"picture of a negative height", picture,
       R"({"accessToken":"t","userId":"u","width":1,"height":-1})",
       "height must be a whole number"},
      {"share without a link", share, R"({"accessToken":"t"})", "link must be an object"},
      {"share without its address", share, R"({"accessToken":"t","link":{"contentTitle":"x"}})",
       "link.contentUrl must be a string"},
      {"share without a token", share, R"({"link":{}})", "accessToken must be a string"},
      {"share of an address alone", share,
       R"({"accessToken":"t","link":{"contentUrl":"http://x"}})", ""},
  };
  for (const Case& c : cases) {
    // The reason starts empty for each row, so text left by an earlier refusal cannot satisfy or
    // spoil a later one.
    std::string why;
    const bool accepted = c.decode(json::parse(c.body), &why);
    // An empty expected reason stands for acceptance. For such rows the next check also requires
    // that the decoder left the reason untouched.
    EXPECT_EQ(accepted, std::string(c.why).empty()) << c.name;
    // The whole message is compared, not a part of it, so rewording a refusal in the codec means
    // changing the table too.
    EXPECT_EQ(why, c.why) << c.name;
  }
}

TEST(DocumentAuthWire, AnswersTheGameCannotUseAreRefused) {
  std::string why;
  // The two read answers lack one key each. Without "exists" the answer itself is unusable; with
  // it set to true but no "fields", the fault is put on the document, and the wording differs.
  EXPECT_FALSE(document_wire::DecodeReadAnswer(json::parse(R"({"fields":{}})"), &why));
  EXPECT_EQ(why, "the server's answer has no \"exists\"");
  EXPECT_FALSE(document_wire::DecodeReadAnswer(json::parse(R"({"exists":true})"), &why));
  EXPECT_EQ(why, "the server's document could not be read (there are no \"fields\")");
  // A user needs a non-empty userId, and the next check shows that a provider which is not a
  // string spoils the whole user rather than being dropped from the list.
  EXPECT_FALSE(auth_wire::DecodeUserAnswer(json::parse(R"({"user":{"userId":""}})")));
  EXPECT_FALSE(
      auth_wire::DecodeUserAnswer(json::parse(R"({"user":{"userId":"U","providers":[1]}})")));
  // This answer and the one after it differ only in the token, so the empty token is what causes
  // the refusal. The accepted one also shows that userId is the only user field that has to be
  // present.
  EXPECT_FALSE(
      auth_wire::DecodeSignInAnswer(json::parse(R"({"user":{"userId":"U"},"authToken":""})")));
  EXPECT_TRUE(
      auth_wire::DecodeSignInAnswer(json::parse(R"({"user":{"userId":"U"},"authToken":"A"})")));
  // The byte 0xff cannot occur in UTF-8, and JSON text has to be UTF-8. The path is therefore
  // checked before sending, and the result is the message itself.
  EXPECT_EQ(document_wire::CheckSendablePath("C", std::string("bad\xff")),
            "the collection name and document id must be UTF-8 text to reach the server");
}

TEST(DocumentAuthWire, ThePathTableNamesEachCallOnce) {
  // This list is kept by hand: a new path constant is checked for its prefix and for duplicates
  // only once it is added here.
  const char* all[] = {backend::paths::kDocumentsRead,   backend::paths::kDocumentsWrite,
                       backend::paths::kDocumentsDelete, backend::paths::kAuthSignInAnonymously,
                       backend::paths::kAuthCurrentUser, backend::paths::kAuthUpdateProfile,
                       backend::paths::kAuthLink,        backend::paths::kSocialSignIn,
                       backend::paths::kSocialProfile,   backend::paths::kSocialPicture,
                       backend::paths::kSocialShare};
  std::set<std::string> seen;
  for (const char* p : all) {
    EXPECT_TRUE(std::string(p).starts_with("/v1/")) << p;
    // insert reports false in second when the same text is already in the set, so two constants
    // with one path fail at the later one.
    EXPECT_TRUE(seen.insert(p).second) << p;
  }
}

}  // namespace
}  // namespace ringshot
