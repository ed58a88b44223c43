/*
 * Reads the JSON set-up into a SetupConfig and refuses bad input with a SetupError that says what
 * is wrong. Load reads a file and passes its text to ParseText, which hands the parsed document to
 * Parse; there a Reader checks each value's type before storing it. Keys left out keep the field's
 * initial value. Rules that span two values, such as minimum against maximum, are checked after
 * both have been read.
 */
#include "gameplay/setup_config.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/share_dir.h"

namespace ringshot {

namespace {
using nlohmann::json;

// Holds references only, so the document and the source name must outlive it; Parse keeps both for
// the whole call.
class Reader {
 public:
  Reader(const json& doc, const std::string& source) : m_doc(doc), m_source(source) {}

  [[noreturn]] void Fail(const std::string& key, const std::string& what) const {
    throw SetupError(m_source + ": \"" + key + "\" " + what);
  }

  template <class T>
  void Optional(const char* key, std::optional<T>& out) const {
    // A missing or null key leaves the optional as it was, so an unset field can be told apart
    // from one set to zero.
    auto it = m_doc.find(key);
    if (it == m_doc.end() || it->is_null()) return;
    out = Get<T>(key, *it);
  }
  // For fields that carry a plain value: a missing or null key keeps it.
  template <class T>
  void Plain(const char* key, T& out) const {
    auto it = m_doc.find(key);
    if (it == m_doc.end() || it->is_null()) return;
    out = Get<T>(key, *it);
  }
  void Strings(const char* key, std::vector<std::string>& out) const {
    auto it = m_doc.find(key);
    if (it == m_doc.end() || it->is_null()) return;
    if (!it->is_array()) Fail(key, "must be a list of texts");
    out.clear();
    for (const json& item : *it) {
      if (!item.is_string()) Fail(key, "must hold texts only");
      out.push_back(item.get<std::string>());
    }
  }

 private:
  template <class T>
  T Get(const std::string& key, const json& v) const {
    // The bool case must come before the integral one, because bool is itself an integral type and
    // would be read as a number.
    if constexpr (std::is_same_v<T, bool>) {
      if (!v.is_boolean()) Fail(key, "must be true or false");
      return v.get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (!v.is_string()) Fail(key, "must be a text");
      return v.get<std::string>();
    } else if constexpr (std::is_integral_v<T>) {
      // A JSON 3.0 is held as floating point and fails here, while the last branch takes both 3
      // and 3.0.
      if (!v.is_number_integer()) Fail(key, "must be a whole number");
      auto n = v.get<std::int64_t>();
      if (n < INT32_MIN || n > INT32_MAX) Fail(key, "is out of range");
      return static_cast<T>(n);
    } else {
      if (!v.is_number()) Fail(key, "must be a number");
      return v.get<T>();
    }
  }
  const json& m_doc;
  const std::string& m_source;
};
}  // namespace

engine::Color SetupConfig::ParseColor(const std::string& hex) {
  std::string digits = !hex.empty() && hex[0] == '#' ? hex.substr(1) : hex;
  if (digits.size() != 6 && digits.size() != 8)
    throw SetupError("colour \"" + hex + "\" is not #RRGGBB or #RRGGBBAA");
  // Checked before std::stoul, which would accept a pair such as "+1" and throw its own exception
  // type on others.
  for (char c : digits)
    if (!std::isxdigit(static_cast<unsigned char>(c)))
      throw SetupError("colour \"" + hex + "\" holds a character that is not hexadecimal");
  auto channel = [&](std::size_t i) {
    // Two digits give 0 to 255, scaled to 0 to 1: "FF8000" becomes 1, about 0.502 and 0, with
    // alpha 1 for lack of a fourth pair.
    return std::stoul(digits.substr(i, 2), nullptr, 16) / 255.0f;
  };
  return engine::Color{channel(0), channel(2), channel(4), digits.size() == 8 ? channel(6) : 1.0f};
}

std::vector<engine::Color> SetupConfig::Colors() const {
  std::vector<engine::Color> out;
  for (const std::string& hex : colorTable) out.push_back(ParseColor(hex));
  return out;
}

SetupConfig SetupConfig::Parse(const json& doc, const std::string& source) {
  if (!doc.is_object()) throw SetupError(source + ": the set-up must be one JSON object");
  SetupConfig c;
  // Keeps the whole document, including keys that are not read below.
  c.raw = doc;
  Reader r(doc, source);
  r.Strings("colorTable", c.colorTable);
  // The contains test separates an empty list, which is refused, from an absent key, which is
  // allowed.
  if (doc.contains("colorTable") && c.colorTable.empty())
    r.Fail("colorTable", "must hold at least one colour");
  for (const std::string& hex : c.colorTable) {
    try {
      ParseColor(hex);
    } catch (const SetupError& e) {
      // Thrown again through Fail to add the source and key, which ParseColor does not know.
      r.Fail("colorTable", std::string("holds a bad ") + e.what());
    }
  }
  r.Optional("playerSpeed", c.playerSpeed);
  r.Optional("yMinDistanceBetweenObstacles", c.yMinDistanceBetweenObstacles);
  r.Optional("yMaxDistanceBetweenObstacles", c.yMaxDistanceBetweenObstacles);
  r.Optional("maxXDistanceNextObstacle", c.maxXDistanceNextObstacle);
  r.Optional("deltaObstacle", c.deltaObstacle);
  r.Optional("delayBetweenChangingDirection", c.delayBetweenChangingDirection);
  r.Plain("shieldOrbitRadius", c.shieldOrbitRadius);
  r.Strings("balls", c.balls);
  if (doc.contains("balls") && c.balls.empty()) r.Fail("balls", "must name at least one ball");
  r.Plain("bulletMass", c.bulletMass);
  if (c.bulletMass <= 0) r.Fail("bulletMass", "must be above 0");
  r.Optional("cameraSpeed", c.cameraSpeed);
  r.Optional("cameraYOffset", c.cameraYOffset);
  r.Optional("cameraXOffset", c.cameraXOffset);
  r.Plain("orthographicSize", c.orthographicSize);
  r.Optional("totaltime", c.totaltime);
  r.Optional("highScore", c.highScore);
  r.Optional("usekeyboard", c.usekeyboard);
  r.Optional("position1", c.position1);
  r.Optional("position2", c.position2);
  r.Optional("position3", c.position3);
  r.Optional("position4to50", c.position4to50);
  r.Optional("NewUserCoin", c.NewUserCoin);
  r.Optional("adsreward", c.adsreward);
  r.Optional("loadingtime", c.loadingtime);
  r.Optional("Matchendtime", c.Matchendtime);
  r.Optional("Privacypolicy", c.Privacypolicy);
  r.Optional("storeAddress", c.storeAddress);
  r.Optional("packageId", c.packageId);
  r.Optional("CoinObstacle_Min", c.CoinObstacle_Min);
  r.Optional("CoinObstacle_Max", c.CoinObstacle_Max);
  r.Optional("WinCoinAmount", c.WinCoinAmount);
  r.Optional("_maxResultsCount", c._maxResultsCount);
  // Checked only when both ends are given; equal ends, such as 5 and 5, pass.
  if (c.CoinObstacle_Min && c.CoinObstacle_Max && *c.CoinObstacle_Max < *c.CoinObstacle_Min)
    r.Fail("CoinObstacle_Max", "must not be below CoinObstacle_Min");
  if (c.yMinDistanceBetweenObstacles && c.yMaxDistanceBetweenObstacles &&
      *c.yMaxDistanceBetweenObstacles < *c.yMinDistanceBetweenObstacles)
    r.Fail("yMaxDistanceBetweenObstacles", "must not be below yMinDistanceBetweenObstacles");
  return c;
}

SetupConfig SetupConfig::ParseText(const std::string& text, const std::string& source) {
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::parse_error& e) {
    // Turned into SetupError, so a caller can handle bad syntax and bad values as one type.
    throw SetupError(source + ": not valid JSON (" + e.what() + ")");
  }
  return Parse(doc, source);
}

SetupConfig SetupConfig::Load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SetupError(path.string() + ": cannot be opened");
  std::ostringstream text;
  // An empty file gives empty text, which ParseText then refuses as invalid JSON.
  text << in.rdbuf();
  return ParseText(text.str(), path.string());
}

std::filesystem::path SetupConfig::DefaultPath() { return platform::ShareDir::File("setup.json"); }

}  // namespace ringshot
