/*
 * Runs one worker thread that empties the journal to the server, one operation at a time and
 * oldest first, and then reads the kept copies afresh. Calls from the game change state and wake
 * the worker through m_wake; Run calls Step for one piece of work and uses its Turn to choose
 * between going on, sleeping and backing off. An owed sign-in comes before everything else, then a
 * probe while offline, then the queue, then the refresh. The flags under m_mutex say what is owed,
 * and m_settled tells waiting callers after each turn. Where m_mutex and the journal's own lock
 * are both needed, m_mutex is taken first.
 */
#include "services/offline_sync.h"

#include <algorithm>
#include <future>

#include "backend/value_json.h"
#include "engine/log.h"

namespace ringshot::services {

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Failed turns in a row wait 1, 2, 4, 8 and 16 seconds, then 30 each time, since doubling 16 gives
// 32 and is capped.
constexpr auto kFirstPause = 1000ms;
constexpr auto kLongestPause = 30000ms;

// The length test comes first because the unsigned subtraction would wrap for a text shorter than
// its tail.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The words a player reads about an offline change the server could not take.
std::string RefusalNotice(const json& body, const std::string& why) {
  // Builds the sentence from the change itself: a grant makes it a purchase, and negative coins
  // are a charge. With coins at -50 and a granted ball the text begins "Your purchase of <ball>
  // for 50 coins".
  const json op = body.value("op", json::object());
  std::vector<std::string> balls;
  if (op.contains("grant") && op["grant"].is_object())
    for (const auto& [ball, entry] : op["grant"].items()) balls.push_back(ball);
  const std::int64_t coins = op.value("coins", std::int64_t{0});
  std::string what;
  if (!balls.empty()) {
    what = "Your purchase of " + balls.front();
    if (coins < 0) what += " for " + std::to_string(-coins) + " coins";
    // Tells the cases apart by words in the server's reason, so this phrase must stay in step with
    // what the server sends.
    if (why.find("owned already") != std::string::npos)
      what +=
          ", made offline, was not needed: you own it already (bought on another device). No coins were taken.";
    else
      what += ", made offline, could not be completed: " + why +
              ". The ball is returned and no coins were taken.";
  } else if (coins < 0) {
    what = "A charge of " + std::to_string(-coins) +
           " coins made offline could not be completed: " + why + ".";
  } else {
    what = "A change made offline could not be completed: " + why + ".";
  }
  return what;
}

}  // namespace

OfflineSync::OfflineSync(std::shared_ptr<ServerSession> session,
                         std::unique_ptr<platform::HttpClient> http,
                         std::unique_ptr<OfflineJournal> journal)
    : m_session(std::move(session)), m_journal(std::move(journal)), m_http(std::move(http)) {
  // The player gets a short sentence; the journal has already logged the file name and the cause.
  if (std::string notice = m_journal->OpenNotice(); !notice.empty())
    m_notices.push_back("The offline journal could not be read; it was set aside.");
  if (auto player = m_journal->Value("player")) m_player = *player;
  if (auto provisional = m_journal->Value("provisional")) m_provisional = *provisional;
  // An alias needs both halves, so a single one found in the journal is ignored.
  if (auto from = m_journal->Value("aliasFrom"), to = m_journal->Value("aliasTo"); from && to) {
    m_aliasFrom = *from;
    m_aliasTo = *to;
  }
  // Operations left from an earlier launch are work at once. No lock is needed yet, because the
  // worker starts on the next line, after everything it reads has been loaded.
  m_kick = m_journal->Size() > 0;
  m_worker = std::thread([this] { Run(); });
}

OfflineSync::~OfflineSync() {
  {
    // Setting m_stop under the lock keeps the worker from missing it between testing its condition
    // and falling asleep. The join then waits for a turn in progress to end; whatever was not sent
    // stays in the journal.
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_worker.joinable()) m_worker.join();
}

void OfflineSync::NoteUnreachable() {
  // exchange returns the earlier value, so a whole outage is logged once however many calls fail
  // in it.
  if (!m_offline.exchange(true))
    engine::Log::Debug("ringshot: offline; the game keeps its changes in the journal");
}

void OfflineSync::NoteReachable() {
  // Wakes the worker only on the change from offline to online. Wake takes m_mutex, so this must
  // not be called with it held.
  if (m_offline.exchange(false)) Wake();
}

std::string OfflineSync::PlayerId() const {
  std::lock_guard lock(m_mutex);
  return m_player;
}

void OfflineSync::SetPlayer(const std::string& playerId) {
  {
    std::lock_guard lock(m_mutex);
    if (m_player == playerId) return;
    m_player = playerId;
  }
  m_journal->SetValue("player", playerId);
}

std::string OfflineSync::Provisional() const {
  std::lock_guard lock(m_mutex);
  return m_provisional;
}

// Stored in the journal too, so a relaunch goes on as the same guest until AdoptAccount replaces
// it.
void OfflineSync::BeginProvisional(const std::string& playerId) {
  {
    std::lock_guard lock(m_mutex);
    m_provisional = playerId;
  }
  m_journal->SetValue("provisional", playerId);
  engine::Log::Debug("ringshot: the server has never been reached; playing as a guest kept here");
}

void OfflineSync::OweName(const std::string& displayName) {
  m_journal->SetValue("displayName", displayName);
  // This entry is the debt: AdoptAccount sends the name to the server and then clears the entry by
  // storing "".
  m_journal->SetValue("owedName", displayName);
}

// Follows the same rule as the journal's RebindPlayer, for callers that still hold an id from
// before the guest got its account: with the alias "p1" to "p9", "Ada_p1" gives "Ada_p9". Other
// ids come back unchanged.
std::string OfflineSync::Rebound(const std::string& collection, const std::string& id) const {
  std::lock_guard lock(m_mutex);
  const std::string tail = "_" + m_aliasFrom;
  if (collection != "PlayerId" || m_aliasFrom.empty() || id.size() <= tail.size() ||
      id.compare(id.size() - tail.size(), tail.size(), tail) != 0)
    return id;
  return id.substr(0, id.size() - tail.size()) + "_" + m_aliasTo;
}

void OfflineSync::RememberSignIn(const std::string& path, const json& body, bool owed) {
  {
    std::lock_guard lock(m_mutex);
    m_signInPath = path;
    m_signInBody = body;
    // A debt stays until SignIn settles it; a later call with owed false does not cancel it. Even
    // when nothing is owed, the path and body are kept for the day the ticket runs out.
    m_signInOwed = m_signInOwed || owed;
  }
  if (owed) Wake();
}

JournalOp OfflineSync::Append(const std::string& kind, const json& body) {
  // Read before the append, because the append itself may do the first dropping.
  const std::size_t droppedBefore = m_journal->Dropped();
  JournalOp op = m_journal->Append(kind, body);
  // Told once when the bound is first reached, not at every change past it.
  if (droppedBefore == 0 && m_journal->Dropped() > 0)
    Notice("The game has kept too many changes while offline (" +
           std::to_string(OfflineJournal::kMaxOps) +
           " or 10 MB); the oldest are being dropped. Connect to keep the rest.");
  // While the server is away the worker's own pause decides when to look again.
  if (!m_offline.load()) Wake();
  return op;
}

void OfflineSync::Wake() {
  {
    std::lock_guard lock(m_mutex);
    // The flag outlives the notification: a wake that arrives while the worker is busy is found
    // when it next looks.
    m_kick = true;
  }
  m_wake.notify_all();
}

// Needs m_mutex held. m_busy covers the operation being sent and m_kick a wake the worker has not
// yet taken up, so neither moment passes for settled.
bool OfflineSync::SettledLocked() const {
  // Without a ticket nothing can be sent until the game signs in.
  return !m_busy && !m_kick && !m_signInOwed && !m_refreshOwed &&
         (m_journal->Size() == 0 || m_session->Ticket().empty());
}

bool OfflineSync::Settled() const {
  std::lock_guard lock(m_mutex);
  return SettledLocked();
}

// The condition is tested again after each turn of the worker. False means the limit passed first,
// as it does when operations wait for a server that stays away.
bool OfflineSync::WaitSettled(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_mutex);
  return m_settled.wait_for(lock, limit, [&] { return SettledLocked(); });
}

// The wait also ends when the server is lost or the worker stalls, so both are tested again
// afterwards: true means that everything was settled with the server answering.
bool OfflineSync::WaitSettledWhileOnline(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_mutex);
  // A worker backing off (a refused ticket, say) will not get further by being waited for.
  return m_settled.wait_for(lock, limit,
                            [&] { return m_offline.load() || m_stalled || SettledLocked(); }) &&
         !m_offline.load() && !m_stalled;
}

std::vector<std::string> OfflineSync::TakeNotices() {
  std::lock_guard lock(m_mutex);
  // The list is swapped for an empty one under the lock, so each notice is handed out once.
  return std::exchange(m_notices, {});
}

// Takes m_mutex itself, so callers must not hold it.
void OfflineSync::Notice(std::string text) {
  engine::Log::Error("ringshot: " + text);
  std::lock_guard lock(m_mutex);
  m_notices.push_back(std::move(text));
}

void OfflineSync::Run() {
  auto pause = std::chrono::milliseconds(kFirstPause);
  std::optional<std::chrono::milliseconds> wait;  // nothing: until woken
  for (;;) {
    {
      std::unique_lock lock(m_mutex);
      auto woken = [&] { return m_stop || m_kick; };
      if (wait)
        m_wake.wait_for(lock, *wait, woken);
      else
        m_wake.wait(lock, woken);
      if (m_stop) return;
      // Cleared before the turn and not after it, so a wake during Step leads to another turn
      // instead of being wiped out. m_busy is set under the same lock, which leaves no gap in
      // which the state looks settled.
      m_kick = false;
      m_busy = true;
    }
    Turn turn = Step();
    {
      std::lock_guard lock(m_mutex);
      m_busy = false;
      m_stalled = turn == Turn::Failed;
      // Raised in the same locked step that clears m_busy, so a waiting caller cannot see
      // "settled" between two operations of one run.
      if (turn == Turn::More) m_kick = true;
    }
    m_settled.notify_all();
    // The pause is a longest wait, not a fixed one: a wake ends it early. A turn that did not fail
    // brings the next pause back to the first length.
    if (turn == Turn::Failed) {
      wait = pause;
      pause = std::min(pause * 2, std::chrono::milliseconds(kLongestPause));
    } else {
      pause = kFirstPause;
      // Idle: offline, look again after a while; online, sleep until there is work.
      wait =
          m_offline.load() ? std::optional(std::chrono::milliseconds(kFirstPause)) : std::nullopt;
    }
  }
}

std::optional<platform::HttpResponse> OfflineSync::Exchange(platform::HttpRequest request) {
  // Shorter than the game's own calls: this worker only retries, and a hung server must not keep
  // a closing game waiting long.
  request.connectTimeout = 2000ms;
  request.timeout = 5000ms;
  // A promise cannot be copied, so the callback holds it through a shared pointer and stays
  // copyable itself. The call blocks the worker until the answer arrives, so m_mutex must not be
  // held around it.
  auto answer = std::make_shared<std::promise<platform::HttpResponse>>();
  auto future = answer->get_future();
  m_http->Send(std::move(request),
               [answer](platform::HttpResponse r) { answer->set_value(std::move(r)); });
  return future.get();
}

// Does at most one stage per call, so that Run can look at m_stop and the flags between stages.
OfflineSync::Turn OfflineSync::Step() {
  bool owed = false;
  {
    std::lock_guard lock(m_mutex);
    owed = m_signInOwed && !m_signInPath.empty();
  }
  if (owed) {
    // SignIn also returns true when the server refuses for good, because the debt is then gone and
    // the next turn can move on.
    if (!SignIn()) return Turn::Failed;
    return Turn::More;
  }
  if (m_offline.load()) {
    // Is it back? Only then is anything sent.
    platform::HttpRequest probe;
    probe.method = "GET";
    probe.url = m_session->BaseUrl() + "/healthz";
    auto r = Exchange(std::move(probe));
    // Any answer below 500 counts as the server being back, even a 404; what matters is that
    // something answers.
    if (!r || !r->Answered() || r->status >= 500) return Turn::Failed;
    // Called before the lock is taken, because it wakes the worker through Wake, which locks
    // m_mutex itself. The copies may have aged during the outage, hence the refresh owed.
    NoteReachable();
    std::lock_guard lock(m_mutex);
    m_refreshOwed = true;
    return Turn::More;
  }
  if (m_session->Ticket().empty()) return Turn::Idle;  // the game's sign-in wakes us
  // The queue goes before the refresh, which reads nothing while operations wait.
  if (auto op = m_journal->Front()) return SendOp(*op);
  bool refresh = false;
  {
    std::lock_guard lock(m_mutex);
    refresh = m_refreshOwed;
  }
  if (refresh) {
    RefreshCopies();
    return m_offline.load() ? Turn::Failed : Turn::Idle;
  }
  return Turn::Idle;
}

bool OfflineSync::SignIn() {
  std::string path;
  json body;
  {
    // Copied out so that the exchange, which may last seconds, runs without the lock and the
    // game's calls are not held up.
    std::lock_guard lock(m_mutex);
    path = m_signInPath;
    body = m_signInBody;
  }
  const std::string provisional = Provisional();
  // The account a provisional guest plays on is made now (whatever the sign-in last asked).
  if (!provisional.empty() && body.is_object() && body.contains("deviceId"))
    body["createAccount"] = true;
  auto r = Exchange(m_session->Post(path, body));
  // Too many requests (429) is treated like a server that is away: the debt stays and Run tries
  // again after its pause.
  if (!r || !r->Answered() || r->status >= 500 || r->status == 429) {
    NoteUnreachable();
    return false;
  }
  json answer = json::parse(r->body, nullptr, false);
  const bool signedIn = r->status >= 200 && r->status < 300 && answer.is_object() &&
                        answer.contains("sessionTicket") && answer["sessionTicket"].is_string();
  if (signedIn && !provisional.empty()) {
    // The ticket must be in place first, since adopting the account makes a call that carries it.
    // If adoption fails the debt remains, and the whole sign-in is made again later.
    m_session->SetTicket(answer["sessionTicket"].get<std::string>());
    if (!AdoptAccount(provisional, body, answer)) return false;
  }
  std::lock_guard lock(m_mutex);
  if (signedIn) {
    m_session->SetTicket(answer["sessionTicket"].get<std::string>());
    m_signInOwed = false;
    m_refreshOwed = true;
    // Stored directly, because NoteReachable would lock m_mutex a second time. No wake is needed:
    // the turn ends as More and another follows.
    m_offline.store(false);
    engine::Log::Debug("ringshot: signed in again on the server; sending what the journal holds");
    return true;
  }
  // Refused for good (the account is gone, say): the game's own sign-in will say so next launch.
  engine::Log::Error("ringshot: signing in again was refused (HTTP " + std::to_string(r->status) +
                     "): " + r->body);
  // Forgetting the path as well keeps SendOp from asking for this same sign-in again when a ticket
  // is refused.
  m_signInOwed = false;
  m_signInPath.clear();
  return true;
}

bool OfflineSync::AdoptAccount(const std::string& provisional, const json& body,
                               const json& answer) {
  const json result = answer.value("result", json::object());
  const std::string real = result.is_object() ? result.value("playerId", "") : "";
  // An answer without a player id gives nothing to move the guest's documents to, so it counts as
  // failed and is tried again.
  if (real.empty()) return false;
  // The guest's name first: the record's id carries it, and the next launch finds the record by
  // the name the server gives.
  if (auto name = m_journal->Value("owedName"); name && !name->empty()) {
    auto r = Exchange(
        m_session->PostWithTicket("/v1/backend/UpdateDisplayName", {{"displayName", *name}}));
    if (!r || !r->Answered() || r->status >= 500 || r->status == 429) {
      NoteUnreachable();
      return false;
    }
    // A name the server turns down does not stop the adoption: it is logged, and the guest gets
    // its account without it.
    if (r->status < 200 || r->status >= 300)
      engine::Log::Error("ringshot: the server refused the guest's name \"" + *name + "\" (HTTP " +
                         std::to_string(r->status) + "): " + r->body);
  }
  // Done before Step can send an operation, so the guest's waiting changes go out under the real
  // account's ids.
  m_journal->RebindPlayer(provisional, real);
  // The sign-in's kept answer is the real account's from now on, under the name taken.
  if (body.is_object() && body.contains("deviceId") && body["deviceId"].is_string()) {
    // The account is no longer new when this answer is used again, so the flag is not kept as the
    // server sent it.
    json kept = result;
    kept["newlyCreated"] = false;
    m_journal->SetValue("signin:device:" + body["deviceId"].get<std::string>(), kept.dump());
  }
  m_journal->SetValue("aliasFrom", provisional);
  m_journal->SetValue("aliasTo", real);
  m_journal->SetValue("owedName", "");
  // Cleared after the other entries are written: if the process ends before this, the guest is
  // still provisional at the next launch and adoption is taken up again.
  m_journal->SetValue("provisional", "");
  {
    std::lock_guard lock(m_mutex);
    m_aliasFrom = provisional;
    m_aliasTo = real;
    m_provisional.clear();
  }
  SetPlayer(real);
  engine::Log::Debug("ringshot: the guest kept here now has its account on the server");
  return true;
}

// Sends one operation and takes it out of the journal once the server has decided on it. When
// there is no decision (no answer, 5xx, 429 or 401) it stays at the front and goes again later,
// which keeps the order.
OfflineSync::Turn OfflineSync::SendOp(const JournalOp& op) {
  std::string path;
  json body = op.body;
  if (op.kind == "record") {
    path = "/v1/documents/apply";
  } else if (op.kind == "write") {
    path = "/v1/documents/write";
  } else if (op.kind == "delete") {
    path = "/v1/documents/delete";
  } else if (op.kind == "statistics") {
    path = "/v1/backend/UpdatePlayerStatistics";
    // The board's best is the higher one: an endless run's statistic carries the record's best,
    // which another device may have raised meanwhile.
    const std::int64_t best = m_serverBest.load();
    // Raises the value only in the body being sent, not in the journal: a waiting 40 goes out as
    // 55 when the server's best is 55, while a waiting 60 stays. A negative best switches this
    // off.
    if (best >= 0 && body.contains("statistics") && body["statistics"].is_array())
      for (auto& s : body["statistics"])
        if (s.is_object() && s.value("statisticName", "") == "Trophies" &&
            s.value("value", std::int64_t{0}) < best)
          s["value"] = best;
  } else {
    engine::Log::Error("ringshot: the offline journal holds an operation of unknown kind \"" +
                       op.kind + "\"; dropped");
    // Left in place, it would be what Front returns every time, and nothing behind it would ever
    // be sent.
    m_journal->Remove(op.seq);
    return Turn::More;
  }
  if (body.is_discarded()) {
    engine::Log::Error("ringshot: an operation of the offline journal could not be read; dropped");
    m_journal->Remove(op.seq);
    return Turn::More;
  }
  platform::HttpRequest request = m_session->PostWithTicket(path, body);
  // Each attempt carries the same id, so an operation the server applied but whose answer was lost
  // is recognised when it is sent again.
  request.headers.emplace_back("Idempotency-Key", op.id);
  auto r = Exchange(std::move(request));
  if (!r || !r->Answered() || r->status >= 500 || r->status == 429) {
    NoteUnreachable();
    return Turn::Failed;
  }
  if (r->status == 401) {
    // The ticket has run out: sign in again first, if the game has said how.
    std::lock_guard lock(m_mutex);
    // The first two refusals in a row each lead to a new sign-in; the third fails the turn, so a
    // server that refuses fresh tickets is met with growing pauses and not an endless loop. Any
    // later answer other than a 401 sets the count back.
    if (!m_signInPath.empty() && ++m_refusedTickets <= 2) {
      m_signInOwed = true;
      return Turn::More;
    }
    return Turn::Failed;
  }
  NoteReachable();
  {
    std::lock_guard lock(m_mutex);
    m_refusedTickets = 0;
  }
  json answer = json::parse(r->body, nullptr, false);
  bool applied = false;
  if (r->status >= 200 && r->status < 300) {
    applied = true;
    if (op.kind == "record" && answer.is_object()) {
      // A record change can be refused inside a successful answer. It is then final: the player is
      // told, and the operation leaves the journal without touching the copy.
      if (answer.value("applied", true) == false) {
        applied = false;
        Notice(RefusalNotice(op.body, answer.value("refused", std::string("refused"))));
      }
      // Taken even from a refusal, since it tells of the server's record and not of this change.
      if (answer.contains("best") && answer["best"].is_number_integer())
        m_serverBest.store(answer["best"].get<std::int64_t>());
    }
  } else {
    std::string why = answer.is_object() && answer.contains("error")
                          ? answer["error"].value("message", r->body)
                          : r->body;
    engine::Log::Error("ringshot: the server refused a change made offline (HTTP " +
                       std::to_string(r->status) + "): " + why + "; it is dropped");
  }
  // Applied, the change goes on the kept copy as it leaves the journal, so the game's view of the
  // record never loses it between this answer and the next read; refused, the refresh corrects it.
  if (applied)
    m_journal->RemoveApplied(op);
  else
    m_journal->Remove(op.seq);
  std::lock_guard lock(m_mutex);
  m_refreshOwed = true;
  if (op.body.is_object() && op.body.contains("collection") && op.body.contains("id") &&
      op.body["collection"].is_string() && op.body["id"].is_string()) {
    std::pair<std::string, std::string> doc{op.body["collection"].get<std::string>(),
                                            op.body["id"].get<std::string>()};
    // Remembered once each, so that the refresh also reads documents for which no copy is kept
    // yet.
    if (std::find(m_touched.begin(), m_touched.end(), doc) == m_touched.end())
      m_touched.push_back(std::move(doc));
  }
  return Turn::More;
}

// Reads the current player's documents, both those with a kept copy and those touched by sent
// operations, and replaces the copies with what the server holds.
void OfflineSync::RefreshCopies() {
  const std::string player = PlayerId();
  std::vector<std::pair<std::string, std::string>> docs = m_journal->Copies();
  {
    std::lock_guard lock(m_mutex);
    for (const auto& doc : m_touched)
      if (std::find(docs.begin(), docs.end(), doc) == docs.end()) docs.push_back(doc);
  }
  for (const auto& [collection, id] : docs) {
    if (m_journal->Size() > 0) return;  // something new to send first; the refresh comes after
    if (collection != "PlayerId" || player.empty() || !EndsWith(id, "_" + player)) continue;
    auto r = Exchange(
        m_session->PostWithTicket("/v1/documents/read", {{"collection", collection}, {"id", id}}));
    if (!r || !r->Answered() || r->status >= 500) {
      NoteUnreachable();
      return;
    }
    json answer = json::parse(r->body, nullptr, false);
    // An answer that cannot be used leaves the old copy standing and goes on to the next document.
    if (r->status != 200 || !answer.is_object() || !answer.contains("exists")) continue;
    std::string why;
    std::optional<FieldMap> fields;
    if (answer["exists"].get<bool>()) {
      fields = FieldMapFromJson(answer.value("fields", json::object()), &why);
      // Fields that cannot be read must not be stored: an empty optional would record the document
      // as absent, which is right only when the server says it does not exist.
      if (!fields) continue;
      if (auto best = fields->find("Trophies"); best != fields->end() && best->second.IsInt())
        m_serverBest.store(best->second.AsInt());
    }
    // The game may have appended something during the exchange, so the queue is looked at again.
    // Returning here leaves the refresh owed, and it starts over once the queue is empty.
    if (m_journal->Size() > 0) return;
    m_journal->SetCopy(collection, id, fields);
  }
  {
    // Reached only when the loop ran through every document; the early returns above keep both the
    // debt and the touched list for the next attempt.
    std::lock_guard lock(m_mutex);
    m_refreshOwed = false;
    m_touched.clear();
  }
  m_reconciled.store(true);
}

}  // namespace ringshot::services
