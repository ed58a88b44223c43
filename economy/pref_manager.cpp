/*
 * Forwards each preference call to the platform's store, adding only the mapping of booleans to
 * integers.
 */
#include "economy/pref_manager.h"

#include "platform/prefs/player_prefs.h"

namespace ringshot {
namespace {
// Asked for on each call, so no reference to the store is kept here.
platform::PrefsStore& Prefs() { return platform::PlayerPrefs::Store(); }
}  // namespace

void PrefManager::SetInt(const std::string& key, std::int32_t value) { Prefs().SetInt(key, value); }

std::int32_t PrefManager::GetInt(const std::string& key, std::int32_t defaultValue) {
  return Prefs().GetInt(key, defaultValue);
}

void PrefManager::SetString(const std::string& key, const std::string& value) {
  Prefs().SetString(key, value);
}

std::string PrefManager::GetString(const std::string& key, const std::string& defaultValue) {
  return Prefs().GetString(key, defaultValue);
}

bool PrefManager::HasKey(const std::string& key) { return Prefs().HasKey(key); }

bool PrefManager::GetBool(const std::string& key, bool defaultValue) {
  // The default takes the same path as a stored value: a missing key with default true reads 1 and
  // gives true, while a stored 2 gives false.
  return Prefs().GetInt(key, defaultValue ? 1 : 0) == 1;
}

void PrefManager::SetBool(const std::string& key, bool value) {
  Prefs().SetInt(key, value ? 1 : 0);
}

// Removes every key in the store, including the chosen ball and the sound flags; DeleteKey removes
// just one.
void PrefManager::Clear() { Prefs().DeleteAll(); }

void PrefManager::DeleteKey(const std::string& key) { Prefs().DeleteKey(key); }

void PrefManager::Save() { Prefs().Save(); }

}  // namespace ringshot
