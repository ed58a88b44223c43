-- wrk against ringshot-server, each connection signed in as its own player.
--
--   wrk -t N -c N -d 2s -s ringshot.lua http://127.0.0.1:PORT -- TICKETS PATH BODY [EXPECT]
--
-- TICKETS is a file of session tickets, one a line, at least N of them: thread i sends every
-- request with line i's ticket (Authorization: Bearer). wrk gives a script no hook per
-- connection, so one connection per thread (-t equal to -c) is what makes each connection one
-- player. PATH is the route (/v1/backend/GetLeaderboard), BODY the JSON body, sent as POST. BODY
-- may hold one mark: {{n}} becomes a value from 1 to 5000 that changes on every request (so each
-- update really writes), {{player}} the id of any of the first PLAYERS players (16 hex digits;
-- PLAYERS from the environment, RINGSHOT_WRK_PLAYERS, 1000000 unless set).
--
-- An answer counts as right when it is 200, starts {"result": and, when EXPECT is given, holds
-- EXPECT (a page's last row, say); a {{player}} in EXPECT is the player just asked for. The
-- last line printed is one row for the bench to read:
--   ringshot-wrk requests=.. duration_us=.. connect=.. read=.. write=.. status=.. timeout=..
--     wrong=.. p50_us=.. p99_us=..
-- (wrong counts the answers that were 200 but not right), with the first wrong answer before it.

local threads = {}
local counter = 0

function setup(thread)
  thread:set("index", counter)
  counter = counter + 1
  table.insert(threads, thread)
end

local players = tonumber(os.getenv("RINGSHOT_WRK_PLAYERS") or "") or 1000000
local fixed_request
-- A changing request: head .. Content-Length .. body_before .. value .. body_after, with the
-- value a counter (n) or a player's id (player); the answer must hold expect_before .. player
-- .. expect_after (or expect_before alone).
local head, body_before, body_after, vary
local expect_before, expect_after
local asked_player = ""
local sent = 0

-- text split at its first {{name}}: before, after, name (nil when there is none).
local function split(text)
  local at, stop, name = text:find("{{(%a+)}}")
  if not at then
    return text, nil, nil
  end
  return text:sub(1, at - 1), text:sub(stop + 1), name
end
wrong = 0
first_wrong = ""

function init(args)
  local tickets, route, body, expect = args[1], args[2], args[3], args[4]
  if not tickets or not route or not body then
    error("usage: ringshot.lua TICKETS PATH BODY [EXPECT]")
  end
  local file = assert(io.open(tickets, "r"))
  local ticket
  local line_no = 0
  for line in file:lines() do
    if line_no == index then
      ticket = line
      break
    end
    line_no = line_no + 1
  end
  file:close()
  if not ticket or ticket == "" then
    error("no ticket on line " .. (index + 1) .. " of " .. tickets)
  end
  wrk.method = "POST"
  wrk.headers["Authorization"] = "Bearer " .. ticket
  wrk.headers["Content-Type"] = "application/json"
  math.randomseed(12345 + index * 7919)
  body_before, body_after, vary = split(body)
  if vary and vary ~= "n" and vary ~= "player" then
    error("unknown {{" .. vary .. "}} in the body")
  end
  if not vary then
    fixed_request = wrk.format("POST", route, nil, body)
  else
    head = "POST " .. route .. " HTTP/1.1\r\nHost: " .. wrk.host .. ":" .. wrk.port ..
      "\r\nAuthorization: Bearer " .. ticket .. "\r\nContent-Type: application/json\r\n"
  end
  if expect then
    expect_before, expect_after = split(expect)
  end
end

function request()
  if fixed_request then
    return fixed_request
  end
  local value
  if vary == "n" then
    sent = sent + 1
    value = tostring(1 + sent % 5000)
  else
    asked_player = string.format("%016X", math.random(0, players - 1))
    value = asked_player
  end
  local length = #body_before + #value + #body_after
  return head .. "Content-Length: " .. length .. "\r\n\r\n" .. body_before .. value ..
    body_after
end

function response(status, headers, body)
  local right = status == 200 and body:sub(1, 10) == '{"result":'
  if right and expect_before then
    local expect = expect_before
    if expect_after then
      expect = expect_before .. asked_player .. expect_after
    end
    right = body:find(expect, 1, true) ~= nil
  end
  -- Other statuses are wrk's own count (status=); these are the 200s that were not right.
  if not right and status == 200 then
    wrong = wrong + 1
    if first_wrong == "" then
      first_wrong = body:sub(1, 300)
    end
  end
end

function done(summary, latency, requests)
  local wrong_total, first = 0, ""
  for _, thread in ipairs(threads) do
    wrong_total = wrong_total + (thread:get("wrong") or 0)
    if first == "" then
      first = thread:get("first_wrong") or ""
    end
  end
  if first ~= "" then
    io.write("first wrong answer: ", first, "\n")
  end
  local e = summary.errors
  io.write(string.format(
    "ringshot-wrk requests=%d duration_us=%d connect=%d read=%d write=%d status=%d timeout=%d " ..
    "wrong=%d p50_us=%d p99_us=%d\n",
    summary.requests, summary.duration, e.connect, e.read, e.write, e.status, e.timeout,
    wrong_total, latency:percentile(50), latency:percentile(99)))
end
