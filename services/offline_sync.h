#pragma once
// Between the game and a game server that comes and goes: the journal (offline_journal.h), whether
// the server is reachable now, and the worker that sends what the journal holds, in order, once
// it answers again (each operation with its Idempotency-Key, so a send repeated after a lost
// answer is applied once), signs in again in the background when the sign-in was answered from
// the journal, and retries with a growing pause (1 s doubling to 30 s) while the server is away.
// When the journal is empty again the copies of the player's documents are read afresh.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http_client.h"
#include "services/offline_journal.h"
#include "services/remote_server_session.h"

namespace ringshot::services {

class OfflineSync {
 public:
  OfflineSync(std::shared_ptr<ServerSession> session, std::unique_ptr<platform::HttpClient> http,
              std::unique_ptr<OfflineJournal> journal);
  ~OfflineSync();
  OfflineSync(const OfflineSync&) = delete;
  OfflineSync& operator=(const OfflineSync&) = delete;

  OfflineJournal& Journal() { return *m_journal; }
  ServerSession& Session() { return *m_session; }

  // The server could not be reached the last time anyone asked.
  bool Offline() const { return m_offline.load(); }
  void NoteUnreachable();
  void NoteReachable();

  // The player the journal's documents belong to (from the last sign-in).
  std::string PlayerId() const;
  void SetPlayer(const std::string& playerId);

  // How the game signs in (`body` to `path`), to sign in again when a ticket runs out; `owed`:
  // the sign-in was answered from the journal, so send it in the background until the server
  // gives a ticket.
  void RememberSignIn(const std::string& path, const nlohmann::json& body, bool owed);

  // A guest that has never reached the server plays on an account id made here; the next sign-in
  // the server answers makes the real account, gives it the name the guest took meanwhile
  // (OweName), and moves the journal's documents onto the real id.
  std::string Provisional() const;
  void BeginProvisional(const std::string& playerId);
  void OweName(const std::string& displayName);
  // A document id of the provisional account, as it stands now: the real account's once known
  // (a game still running since the guest began keeps using the id it was given).
  std::string Rebound(const std::string& collection, const std::string& id) const;

  // Appends an operation and wakes the worker.
  JournalOp Append(const std::string& kind, const nlohmann::json& body);

  // Nothing waiting to be sent and no sign-in owed.
  bool Settled() const;
  // Waits (up to `limit`) until Settled and the copies are read afresh; tests and tools.
  bool WaitSettled(std::chrono::milliseconds limit);
  // The same, but gives up as soon as the server is found unreachable: what a headless frame or
  // a closing game waits for, so a server that answers gets each change in the frame it was
  // made, and one that is away costs nothing.
  bool WaitSettledWhileOnline(std::chrono::milliseconds limit);

  // Messages for the player (a purchase the server refused), taken once.
  std::vector<std::string> TakeNotices();
  // Whether the player's record was reconciled with the server since last asked.
  bool TakeReconciled() { return m_reconciled.exchange(false); }

  void Wake();

 private:
  enum class Turn { More, Idle, Failed };
  void Run();
  Turn Step();
  Turn SendOp(const JournalOp& op);
  bool SettledLocked() const;
  bool SignIn();
  // After the first sign-in the server answered for a provisional guest: its name, then the
  // journal moved onto the real account. False when the server went away meanwhile.
  bool AdoptAccount(const std::string& provisional, const nlohmann::json& body,
                    const nlohmann::json& answer);
  void RefreshCopies();
  std::optional<platform::HttpResponse> Exchange(platform::HttpRequest request);
  void Notice(std::string text);

  std::shared_ptr<ServerSession> m_session;
  std::unique_ptr<OfflineJournal> m_journal;
  std::atomic<bool> m_offline{false};
  std::atomic<bool> m_reconciled{false};
  std::atomic<std::int64_t> m_serverBest{-1};

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_settled;
  bool m_stop = false;
  bool m_kick = false;
  bool m_refreshOwed = false;
  bool m_busy = false;
  bool m_stalled = false;  // the last attempt failed; the worker is pausing
  bool m_signInOwed = false;
  int m_refusedTickets = 0;  // 401s in a row: past two, the worker backs off
  std::string m_player;
  std::string m_provisional;           // the account id made here, until the server gives one
  std::string m_aliasFrom, m_aliasTo;  // a provisional id and the real one it became
  std::string m_signInPath;
  nlohmann::json m_signInBody;
  std::vector<std::string> m_notices;
  std::vector<std::pair<std::string, std::string>>
      m_touched;  // documents sent to since the last refresh

  std::unique_ptr<platform::HttpClient> m_http;
  std::thread m_worker;  // last: started once everything above is
};

}  // namespace ringshot::services
