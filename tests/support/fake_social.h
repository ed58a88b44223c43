/*
 * Answers the token check and the friend lookup from two in-memory maps the test fills beforehand,
 * with one mutex over both so that threads of the code under test can ask while the test adds
 * entries.
 */
#pragma once
// A social layer for tests: tokens and friendships set up by the test.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "backend/social_token_verifier.h"

namespace ringshot::testing {

class FakeSocial : public services::SocialTokenVerifier, public services::SocialGraph {
 public:
  void AddToken(const std::string& token, const std::string& facebookId, const std::string& name) {
    std::lock_guard lock(m_mutex);
    m_tokens[token] = {facebookId, name};
  }
  // Friendship is stored both ways; adding the same pair twice lists each friend twice.
  void AddFriends(const std::string& a, const std::string& b) {
    std::lock_guard lock(m_mutex);
    m_friends[a].push_back(b);
    m_friends[b].push_back(a);
  }
  std::optional<services::SocialIdentity> Verify(const std::string& token) override {
    std::lock_guard lock(m_mutex);
    auto it = m_tokens.find(token);
    if (it == m_tokens.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::string> FriendsOf(const std::string& facebookId) override {
    std::lock_guard lock(m_mutex);
    // An unknown id gives an empty list, and the lookup leaves an empty entry behind.
    return m_friends[facebookId];
  }

 private:
  std::mutex m_mutex;
  std::map<std::string, services::SocialIdentity> m_tokens;
  std::map<std::string, std::vector<std::string>> m_friends;
};

}  // namespace ringshot::testing
