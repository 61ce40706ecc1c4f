// The page bridge as pages see it: objects, refusals, transports.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "harness.hpp"

namespace {

using namespace e2e;

// Reports the outcome of one invoke as "resolved:<json>" or "rejected:<value>".
constexpr const char* kOutcomeScript = R"(<script>
  function outcome(name, promise) {
    return promise.then(v => report(name, "resolved:" + JSON.stringify(v)),
                 e => report(name, "rejected:" + (typeof e === "string" ? e : JSON.stringify(e))));
  }
</script>)";

// Runs `body` on the app's own origin, then on the other origin: reports are
// named "<port>/<name>".
TEST(Bridge, RefusalsReachThePageWithTheirExactTextsOnBothOrigins) {
  TestServer server;
  // One page serves both runs. at() puts the port into the report names, so the two origins'
  // results stay apart. outcome() handles rejection itself, so Promise.all waits for all eight
  // reports even though the invokes are refused. Only then does the document on 47800 move to
  // 47801; there the port test fails and the page stays, which ends the sequence.
  server.page("/app/", std::string{kOutcomeScript} + R"(<script>
    const i = window.__SHELL_INTERNALS__;
    const at = (name) => location.port + "/" + name;
    Promise.all([
      outcome(at("set_title"), i.invoke("plugin:window|set_title", {title: "x"})),
      outcome(at("greet"), i.invoke("greet")),
      outcome(at("nogroup"), i.invoke("plugin:nosuchgroup|x")),
      outcome(at("nobar"), i.invoke("plugin:window")),
      outcome(at("fetch"), i.invoke("plugin:__SHELL_CHANNEL__|fetch")),
      outcome(at("fetch7"), i.invoke("plugin:__SHELL_CHANNEL__|fetch", null, {headers: {"Shell-Channel-Id": "7"}})),
      outcome(at("fetch_space"), i.invoke("plugin:__SHELL_CHANNEL__|fetch ")),
      outcome(at("listen"), i.invoke("plugin:event|listen", {event: "shell://resize", target: {kind: "Any"}, handler: 1})),
    ]).then(() => {
      if (location.port === "47800") location.href = "http://localhost:47801/app/";
    });
  </script>)");
  // Declared before the app, so it is destroyed after it: the directory outlives the process
  // started with it.
  TempDir home;
  App app{home};
  // The text expected for one invoke, once for the app's own origin and once for the other origin.
  struct Case {
    const char* name;
    const char* own;
    const char* remote;
  };
  // Only greet tells the origins apart: the app's own page learns that the command does not exist,
  // the other one just that it is not allowed. The two fetch cases get past the permission check
  // on both origins and fail on their header instead. In fetch_space the trailing blank makes it a
  // different command, which is refused; its text has two blanks in a row, one from the name and
  // one from the sentence.
  const Case cases[] = {
      {"set_title", "Command plugin:window|set_title not allowed by ACL",
       "Command plugin:window|set_title not allowed by ACL"},
      {"greet", "Command greet not found", "Command greet not allowed by ACL"},
      {"nogroup", "Command plugin:nosuchgroup|x not allowed by ACL", "Command plugin:nosuchgroup|x not allowed by ACL"},
      {"nobar", "Command plugin:window not allowed by ACL", "Command plugin:window not allowed by ACL"},
      {"fetch", "missing channel id header", "missing channel id header"},
      {"fetch7", "data not found", "data not found"},
      {"fetch_space", "Command plugin:__SHELL_CHANNEL__|fetch  not allowed by ACL",
       "Command plugin:__SHELL_CHANNEL__|fetch  not allowed by ACL"},
      {"listen", "Command plugin:event|listen not allowed by ACL", "Command plugin:event|listen not allowed by ACL"},
  };
  // The flag picks the column of Case to compare with. The 47801 reports can only come after all
  // of 47800's, since the page navigates last.
  for (const auto& [port, own] : {std::pair{"47800", true}, std::pair{"47801", false}}) {
    for (const auto& c : cases) {
      const std::string name = std::string{port} + "/" + c.name;
      // The message is built only when the comparison fails; it adds the state of the process,
      // which tells a crashed program from a page that did not report.
      EXPECT_EQ(server.wait_report(name, kReport), std::string{"rejected:"} + (own ? c.own : c.remote))
          << name << ": " << describe(app.process().wait(0ms));
    }
  }
}

// The page's globals after a navigation and a reload, what a page can do to
// them, and their absence from a same-origin frame.
TEST(Bridge, GlobalsOnEveryDocumentUnchangeableAndAbsentFromFrames) {
  TestServer server;
  // The step counter lives in sessionStorage, which survives both a navigation within the origin
  // and a reload. Step 0 stores 1 and goes to /app/next/, step 1 stores 2 and reloads, and step 2
  // stores 3 and stays, since neither condition holds. next() reads the pending list when it is
  // called, so reports a page has pushed by then are waited for as well; leaving earlier could cut
  // them off.
  const std::string steps = std::string{kOutcomeScript} + R"(<script>
    const step = Number(sessionStorage.getItem("step") || "0");
    const i = window.__SHELL_INTERNALS__;
    // Leaves the document once everything it reports has arrived.
    const pending = [report("doc", [step, location.pathname, window.isDesktopShell, i.metadata.currentWindow.label,
                                    i.metadata.currentWebview.label].join(" "))];
    function next() {
      Promise.all(pending).then(() => {
        sessionStorage.setItem("step", String(step + 1));
        if (step === 0) location.href = "/app/next/";
        if (step === 1) location.reload();
      });
    }
  </script>)";
  // This page has no frame to wait for, so it moves on by itself.
  server.page("/app/next/", steps + "<script>next();</script>");
  // The frame moves the test on once it has reported.
  server.page("/app/", steps + R"(<iframe src="/app/frame/"></iframe><script>
    function sloppySet(o, n) { o[n] = 42; }
    function strictSet(o, n) { "use strict"; o[n] = 42; }
    function sloppyDelete(o, n) { return delete o[n]; }
    function strictDelete(o, n) { "use strict"; return delete o[n]; }
    const throws = (f) => { try { f(); return false; } catch (e) { return e instanceof TypeError; } };
    const members = ["plugins", "postMessage", "metadata", "__SHELL_PATTERN__", "ipc", "convertFileSrc",
                     "transformCallback", "unregisterCallback", "runCallback", "callbacks", "invoke"];
    const targets = [["window.ipc", window, "ipc"], ["window.isDesktopShell", window, "isDesktopShell"],
                     ["window.__SHELL_INTERNALS__", window, "__SHELL_INTERNALS__"],
                     ["window.__SHELL_EVENT_PLUGIN_INTERNALS__", window, "__SHELL_EVENT_PLUGIN_INTERNALS__"],
                     ["window.__internal_unstable_listeners_function_id__", window,
                      "__internal_unstable_listeners_function_id__"],
                     ["ipc.postMessage", window.ipc, "postMessage"],
                     ...members.map((m) => ["internals." + m, i, m])];
    const wrong = [];
    for (const [name, o, n] of targets) {
      const before = o[n];
      sloppySet(o, n);
      if (o[n] !== before) wrong.push(name + " took a sloppy assignment");
      if (!throws(() => strictSet(o, n))) wrong.push(name + ": strict assignment did not throw");
      if (sloppyDelete(o, n) !== false) wrong.push(name + ": delete did not fail");
      if (!throws(() => strictDelete(o, n))) wrong.push(name + ": strict delete did not throw");
      if (o[n] !== before) wrong.push(name + " changed");
    }
    isDesktopShell = false;
    pending.push(report("unchangeable", targets.length + " checked; wrong: " + (wrong.join(", ") || "none") + "; " +
                           window.isDesktopShell));
    pending.push(outcome("still works", window.__SHELL_INTERNALS__.invoke("plugin:window|set_title", {title: "x"})));
    pending.push(report("convert", [i.convertFileSrc("/tmp/a b.png"), i.convertFileSrc("x", "ipc"),
                                    i.plugins.path.sep, i.plugins.path.delimiter].join(" ")));
  </script>)");
  // typeof gives "undefined" for a missing global without throwing, while the bare use of
  // __SHELL_INTERNALS__ throws a ReferenceError, whose name becomes the sixth field. The parent's
  // next() is a function declared in a classic script and so a property of its window, which the
  // frame can call once its own report is done.
  server.page("/app/frame/", R"(<script>
    let use;
    try { __SHELL_INTERNALS__.invoke("greet"); use = "no error"; } catch (e) { use = e.name; }
    report("frame", [typeof window.__SHELL_INTERNALS__, typeof window.isDesktopShell, typeof window.ipc,
                     typeof window.__SHELL_EVENT_PLUGIN_INTERNALS__,
                     typeof window.__internal_unstable_listeners_function_id__, use,
                     window.parent.isDesktopShell].join(" ")).then(() => window.parent.next());
  </script>)");
  TempDir home;
  App app{home};
  // The three documents report under the same name, so the expected texts stand in loading order.
  // The middle pair shows the path staying /app/next/ across the reload while the step goes from 1
  // to 2.
  for (const char* expected :
       {"0 /app/ true main main", "1 /app/next/ true main main", "2 /app/next/ true main main"}) {
    EXPECT_EQ(server.wait_report("doc", kReport), expected) << expected << ": " << describe(app.process().wait(0ms));
  }
  const auto frame = server.wait_report("frame", kReport);
  // Five typeof results, then the name of the error, then the parent's isDesktopShell.
  ASSERT_TRUE(frame);
  // The last field shows the frame could reach its parent: same origin.
  EXPECT_EQ(*frame, "undefined undefined undefined undefined undefined ReferenceError true");
  // The 17 targets are six listed by hand and eleven members of the internals object. Each gets an
  // assignment and a delete in sloppy and in strict code: the sloppy ones must fail quietly, the
  // strict ones must throw a TypeError, and the value must be the same afterwards. The closing
  // "true" is isDesktopShell read back after the page assigned false to it.
  const auto unchangeable = server.wait_report("unchangeable", kReport);
  ASSERT_TRUE(unchangeable);
  EXPECT_EQ(*unchangeable, "17 checked; wrong: none; true");
  // Sent after all those attempts: the native refusal text shows that invoke still reaches the
  // program and that its answer still finds its way back.
  ASSERT_EQ(server.wait_report("still works", kReport), "rejected:Command plugin:window|set_title not allowed by ACL");
  // The whole path is percent-encoded, slashes included, so "/tmp/a b.png" becomes one segment.
  // The scheme is asset unless a second argument names another, as "ipc" does here. The last two
  // fields are the path separator and the list delimiter.
  EXPECT_EQ(server.wait_report("convert", kReport), "asset://localhost/%2Ftmp%2Fa%20b.png ipc://localhost/x / :");
}

// The ipc endpoint's answers to requests a page makes by hand, and requests
// with a wrong key on both transports: they stay pending (neither resolved
// nor rejected) and each leaves one line on standard error, of ASCII only
// and bounded, that never holds the real key.
TEST(Bridge, IpcSchemeAsThePageSeesIt) {
  TestServer server;
  // The direct requests run one after another and are reported together. The wrong-key requests
  // are then sent on both transports without waiting, and the page's own invoke after them must
  // still be answered. state() races a promise against a timer, so "pending" means that nothing
  // settled in that time. The posted request needs just 100 ms of its own, because it has already
  // been waiting through the 3000 ms given to the other. console.error is wrapped to catch
  // anything the bridge would print in the page.
  server.page("/app/", R"(<script>
    const describeResponse = async (r) => ({
      status: r.status, type: r.headers.get("Content-Type"), response: r.headers.get("Shell-Response"),
      body: await r.text(), kind: r.type, names: [...r.headers.keys()].join(",")});
    const post = (path, headers, body) => fetch("ipc://localhost/" + path, {method: "POST", headers, body})
      .then(describeResponse, (e) => ({failed: String(e)}));
    // "pending" unless the promise settles within the time given.
    const state = (promise, ms) => Promise.race([
      promise.then((v) => "resolved: " + JSON.stringify(v), (e) => "rejected: " + e),
      new Promise((resolve) => setTimeout(() => resolve("pending"), ms))]);
    const errors = [];
    const error = console.error;
    console.error = function (...args) { errors.push(args.map(String).join(" ")); return error.apply(this, args); };
    async function run() {
      const json = {"Content-Type": "application/json", "Shell-Callback": "1", "Shell-Error": "2"};
      report("direct", {
        get: await fetch("ipc://localhost/greet").then(describeResponse),
        options: await fetch("ipc://localhost/greet", {method: "OPTIONS"}).then(describeResponse),
        noKey: await post("greet", json, "{}"),
        badCallback: await post("greet", {...json, "Shell-Invoke-Key": "wrong", "Shell-Callback": "abc"}, "{}"),
        textPlain: await post("greet", {...json, "Content-Type": "text/plain", "Shell-Invoke-Key": "wrong"}, "hi"),
      });
      // Both transports, a wrong key each: the posted one full of what a
      // terminal must not get raw, and long.
      const i = window.__SHELL_INTERNALS__;
      const scheme = fetch("ipc://localhost/greet", {method: "POST", body: "{}",
                                                      headers: {...json, "Shell-Invoke-Key": "not-the-key-20"}});
      const posted = new Promise((resolve, reject) => {
        const hostile = "\u202e\u0085\u009b31m\u2028\u2029\x1b[2J\x07" + "x".repeat(5000);
        window.ipc.postMessage(JSON.stringify({cmd: "greet", callback: i.transformCallback(resolve, true),
                                               error: i.transformCallback(reject, true), payload: {},
                                               __SHELL_INVOKE_KEY__: hostile}));
      });
      // The page's own request afterwards still goes through.
      const own = await i.invoke("greet").catch(String);
      report("wrong key", {scheme: await state(scheme, 3000), posted: await state(posted, 100), own, errors});
    }
    run().catch((e) => report("error", String(e)));
  </script>)");
  TempDir home;
  // Standard error has to be captured from the start, since the lines about wrong keys are read
  // from it at the end.
  App app{home, {}, /*capture_stderr=*/true};

  const auto direct = server.wait_report("direct", kReport);
  ASSERT_TRUE(direct) << describe(app.process().wait(0ms)) << " " << server.wait_report("error", 0ms).value_or("");
  const auto d = nlohmann::json::parse(*direct);
  // Access-control headers are not readable by a page; that every answer is a
  // readable cross-origin ("cors") response is their effect.
  const auto text = [](unsigned status, const char* body) {
    // The answer expected for a refused direct request. A response header that is absent reads as
    // null in the page, and content-type is the one header name it can list.
    return nlohmann::json{{"status", status}, {"type", "text/plain"}, {"response", nullptr},
                          {"body", body},     {"kind", "cors"},       {"names", "content-type"}};
  };
  EXPECT_EQ(d["get"], text(405, "only POST and OPTIONS are allowed"));
  EXPECT_EQ(
      d["options"],
      (nlohmann::json{
          {"status", 200}, {"type", nullptr}, {"response", nullptr}, {"body", ""}, {"kind", "cors"}, {"names", ""}}));
  EXPECT_EQ(d["noKey"], text(500, "missing Shell-Invoke-Key header"));
  // This request and the next also carry a wrong key, yet they are answered where a well-formed
  // request with a wrong key stays pending. So the callback header and the content type are
  // checked before the key is compared.
  EXPECT_EQ(d["badCallback"], text(500, "Shell callback header value must be a numeric string"));
  EXPECT_EQ(d["textPlain"], text(500, "content type text/plain is not implemented"));

  const auto wrong_key = server.wait_report("wrong key", kReport);
  ASSERT_TRUE(wrong_key) << server.wait_report("error", 0ms).value_or("");
  // "own" shows that the two unanswered requests do not block a later one, and the empty "errors"
  // that the page's console was told nothing about them.
  EXPECT_EQ(nlohmann::json::parse(*wrong_key),
            nlohmann::json::parse(R"({"scheme": "pending", "posted": "pending", "own": "Command greet not found",
                                      "errors": []})"));

  const std::string err = app.process().read_all_stderr(2s);
  std::vector<std::string> lines;
  // Splits the output into lines and keeps those that name the key field, as other messages may
  // share the stream. For "a\nb" the first round takes "a" and moves to 2; the second finds no
  // newline, so substr() takes the rest and at is set to the size, which ends the loop. A last
  // line without a newline is therefore kept too.
  for (std::size_t at = 0; at < err.size();) {
    const auto end = err.find('\n', at);
    const std::string line = err.substr(at, end - at);
    if (line.find("__SHELL_INVOKE_KEY__") != std::string::npos) lines.push_back(line);
    at = end == std::string::npos ? err.size() : end + 1;
  }
  // The two transports may reach the native side in either order.
  ASSERT_EQ(lines.size(), 2u) << err;
  // Sorting by length gives a fixed order: the short key sent over the scheme comes first, and the
  // posted one, with its thousands of characters, second.
  std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  EXPECT_NE(lines[0].find("received \"not-the-key-20\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(R"(received "\u202e\u0085\u009b31m\u2028\u2029\u001b[2J\u0007xxx)"), std::string::npos)
      << lines[1];
  // The key was over 5000 characters long, so a line this short shows that it was cut.
  EXPECT_LT(lines[1].size(), 300u) << lines[1];
  for (const auto& line : lines) {
    // Printable ASCII runs from 0x20 to 0x7E. Reading the bytes as unsigned lets a byte above 0x7F
    // appear in the message by its value and not as a negative number.
    for (unsigned char c : line) ASSERT_TRUE(c >= 0x20 && c < 0x7F) << "raw byte " << int{c} << " in " << line;
  }
}

// Wrong-key requests are held unanswered up to a bound per view, in number
// and in the bytes of their bodies; past it the oldest are let go (their
// fetch fails), so a page cannot make the program grow by sending them.
// Those still held go with the window.
TEST(Bridge, WrongKeyRequestsAreHeldWithinABoundOfCountAndBytes) {
  struct Case {
    const char* why;
    int requests;
    int body_kib;
    int held;    // the newest this many stay pending
    bool paced;  // each sent once the one before has reached the program
  };
  const Case cases[] = {
      {"small bodies: the count bounds them", 70, 0, 64, false},
      // 1.5 MiB each: two fit in the 4 MiB a view may hold, a third does not.
      {"large bodies: their bytes bound them", 6, 1536, 2, true},
      // Each alone is more than a view may hold: none is kept.
      {"bodies over the bound alone", 3, 6 * 1024, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TestServer server;
    server.page("/app/", R"(<script>
      const REQUESTS = )" + std::to_string(c.requests) +
                             ", BODY_KIB = " + std::to_string(c.body_kib) + ", LET_GO = " +
                             std::to_string(c.requests - c.held) + ", PACED = " + (c.paced ? "true" : "false") + R"(;
      const headers = {"Content-Type": "application/json", "Shell-Callback": "1", "Shell-Error": "2",
                       "Shell-Invoke-Key": "wrong"};
      // A JSON string of about that size: a well-formed request but for its key.
      const body = BODY_KIB ? JSON.stringify("x".repeat(BODY_KIB * 1024 - 2)) : "{}";
      const states = [];
      (async () => {
        for (let n = 0; n < REQUESTS; n++) {
          states.push("pending");
          fetch("ipc://localhost/greet", {method: "POST", headers, body})
            .then(() => { states[n] = "resolved"; }, () => { states[n] = "rejected"; });
          // One at a time where the order matters: the next once this one
          // has reached the program (the test sees its wrong-key line).
          if (PACED) await fetch("/go/" + (n + 1));
        }
        // Once as many as should be let go have settled (a slow build takes
        // its time over large bodies), three more seconds for any held one
        // that would settle wrongly; at most half a minute in all.
        const deadline = Date.now() + 30000;
        const settled = () => states.filter((s) => s !== "pending").length;
        while (settled() < LET_GO && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
        setTimeout(() => report("states", states), 3000);
      })();
    </script>)");
    // How many wrong-key requests have reached the program, from its lines.
    std::atomic<int> arrived{0};
    for (int n = 1; n <= c.requests; ++n) {
      server.handle("/go/" + std::to_string(n), [&arrived, n](const HttpExchange&) {
        for (const auto deadline = Clock::now() + 20s; arrived.load() < n && Clock::now() < deadline;) {
          std::this_thread::sleep_for(20ms);
        }
        return HttpReply{200, "text/plain", "go", {}};
      });
    }
    TempDir home;
    XConnection x;
    App app{home, {}, true};
    std::optional<std::string> states;
    for (const auto deadline = Clock::now() + kReport; !states && Clock::now() < deadline;) {
      app.process().wait_for_stderr("\x01", 50ms);  // never written: takes in what has come
      const std::string& err = app.process().stderr_seen();
      int lines = 0;
      for (auto at = err.find("dropped a command request"); at != std::string::npos;
           at = err.find("dropped a command request", at + 1)) {
        ++lines;
      }
      arrived = lines;
      states = server.wait_report("states", 50ms);
    }
    ASSERT_TRUE(states) << describe(app.process().wait(0ms));
    nlohmann::json expected = nlohmann::json::array();
    for (int n = 0; n < c.requests; ++n) expected.push_back(n < c.requests - c.held ? "rejected" : "pending");
    EXPECT_EQ(nlohmann::json::parse(*states), expected);
    const auto status = app.close(x);
    EXPECT_TRUE(exited_with(status, 0)) << describe(status);
  }
}

// A page served with extra response headers.
void page_with_headers(TestServer& server, const std::string& path, const std::string& body,
                       std::vector<std::pair<std::string, std::string>> headers) {
  const std::string html = R"(<!doctype html><html><head><meta charset="utf-8"><script>)" + std::string{kReportScript} +
                           "</script></head><body>" + body + "</body></html>";
  server.handle(
      path, [html, headers](const HttpExchange&) { return HttpReply{200, "text/html; charset=utf-8", html, headers}; });
}

// A page that replaces every built-in the bridge could use and hooks
// Object.prototype, before it sends anything: what the replacements are
// handed (this and arguments) is searched for the invoke key by name: a
// header, a property or a text that names it. Run on both transports (the
// second document blocks the scheme).
constexpr const char* kHostileHooks = R"(<script>
(() => {
  const apply = Reflect.apply, construct = Reflect.construct, define = Object.defineProperty;
  const getDescriptor = Object.getOwnPropertyDescriptor, ownKeys = Reflect.ownKeys, getPrototype = Object.getPrototypeOf;
  const test = RegExp.prototype.test, slice = String.prototype.slice;
  const headersHas = Headers.prototype.has;
  const requestHeaders = getDescriptor(Request.prototype, "headers").get;
  const named = /shell-invoke-key|__shell_invoke_key__/i;
  const leaks = [];
  const fired = {};
  let busy = false;
  const WeakSetConstructor = WeakSet, weakHas = WeakSet.prototype.has, weakAdd = WeakSet.prototype.add;
  let visited = null;
  // Objects only: functions hold nothing but their closures, and the global
  // object holds nothing of the bridge's.
  function inspect(value, where, depth) {
    if (typeof value === "string") {
      if (apply(test, named, [value])) leaks[leaks.length] = where + ": " + apply(slice, value, [0, 120]);
      return;
    }
    if (value === null || typeof value !== "object" || value === window || depth > 4) return;
    if (apply(weakHas, visited, [value])) return;
    apply(weakAdd, visited, [value]);
    try { if (apply(headersHas, value, ["shell-invoke-key"])) leaks[leaks.length] = where + ": Headers"; return; } catch {}
    try { if (apply(headersHas, apply(requestHeaders, value, []), ["shell-invoke-key"])) leaks[leaks.length] = where + ": Request"; return; } catch {}
    const keys = ownKeys(value);
    for (let i = 0; i < keys.length; i++) {
      const key = keys[i];
      if (typeof key === "string" && apply(test, named, [key])) leaks[leaks.length] = where + ": property " + key;
      const descriptor = getDescriptor(value, key);
      if (descriptor && getDescriptor(descriptor, "value")) inspect(descriptor.value, where + "." + (typeof key === "string" ? key : "@@"), depth + 1);
    }
  }
  function note(name, self, args) {
    if (busy) return;
    busy = true;
    visited = new WeakSetConstructor();
    try {
      fired[name] = true;
      inspect(self, name + " this", 0);
      for (let i = 0; i < args.length; i++) inspect(args[i], name + " argument " + i, 0);
    } finally {
      busy = false;
    }
  }
  const wrap = (name, original) => {
    const replacement = function (...args) {
      note(name, this, args);
      return new.target ? construct(original, args, new.target) : apply(original, this, args);
    };
    // Constructors keep their prototype objects and statics (Promise.all).
    if (original.prototype) {
      replacement.prototype = original.prototype;
      Object.setPrototypeOf(replacement, original);
    }
    return replacement;
  };
  const replace = (object, label, names) => {
    for (const name of names) {
      const descriptor = getDescriptor(object, name);
      if (!descriptor) continue;
      const what = label + "." + String(name);
      if (typeof descriptor.value === "function") define(object, name, { ...descriptor, value: wrap(what, descriptor.value) });
      else if (descriptor.get) define(object, name, { ...descriptor, get: wrap(what, descriptor.get) });
    }
  };
  replace(Headers.prototype, "Headers", ["set", "append", "get", "has", "forEach", "entries", "keys", "values", Symbol.iterator]);
  replace(Response.prototype, "Response", ["json", "text", "arrayBuffer", "headers"]);
  replace(Request.prototype, "Request", ["headers"]);
  replace(JSON, "JSON", ["stringify", "parse"]);
  replace(getPrototype(window.webkit.messageHandlers.ipc), "handler", ["postMessage"]);
  replace(getPrototype(window.crypto), "crypto", ["getRandomValues"]);
  replace(Object, "Object", ["defineProperty", "assign", "fromEntries", "keys", "entries", "freeze", "create"]);
  replace(Array, "Array", ["from", "isArray"]);
  replace(ArrayBuffer, "ArrayBuffer", ["isView"]);
  replace(Array.prototype, "array", ["push", "splice", "join", "map", "forEach", "slice", "toString", Symbol.iterator]);
  replace(String.prototype, "string", ["split", "indexOf", "slice", "toLowerCase", "concat", "replace", "toString"]);
  replace(Map.prototype, "map", ["get", "set", "delete", "has"]);
  replace(Promise.prototype, "promise", ["then", "catch"]);
  for (const C of [Map, Uint8Array, ArrayBuffer, Object, Array, Headers]) {
    define(C, Symbol.hasInstance, { value: function (value) { note("hasInstance", this, [value]); return false; }, configurable: true });
  }
  for (const name of ["toJSON", "then", "headers", "body", "method", "signal", "window", "referrer", "referrerPolicy",
                      "mode", "credentials", "cache", "redirect", "integrity", "keepalive", "priority", "duplex",
                      "url", "init", "id", Symbol.iterator, Symbol.toPrimitive]) {
    const existing = getDescriptor(Object.prototype, name);
    define(Object.prototype, name, {
      get() { note("Object.prototype getter", this, []); return existing ? existing.value : undefined; },
      set(v) { define(this, name, { value: v, writable: true, enumerable: true, configurable: true }); },
      configurable: true,
    });
  }
  replace(window, "window", ["fetch", "Headers", "Request", "String", "Promise", "Map", "setTimeout", "encodeURIComponent"]);
  replace(Function.prototype, "function", ["call", "apply", "bind"]);
  window.hooked = { leaks, fired };
})();
</script>)";

// The hooks in kHostileHooks keep the original built-ins and call them through a saved
// Reflect.apply, so that inspecting a value does not set off the replacements. The busy flag stops
// note() from entering itself, and the visited set and the depth limit end the search on cyclic or
// deep objects. Each replacement then passes the call on to its original, so the bridge would
// still work if it used one; what counts is whether the key was among the values handed over.
TEST(Bridge, APageThatReplacesBuiltInsNeverSeesTheInvokeKey) {
  TestServer server;
  // The three invokes differ in payload: an object holding a Map and bytes with an extra header, a
  // plain byte array, and a list. The probe makes sure that the hooks are live: it names those of
  // three that did not fire on the page's own calls, because an empty list of leaks would prove
  // nothing if no hook ran. The race with a 5 second timer gets the leaks reported even if an
  // answer does not come, with "none" left in its place.
  const std::string run = R"(<script>
    // The replacements do see what the page itself calls.
    JSON.stringify({probe: 1});
    new Headers({a: "b"}).get("a");
    const probe = ["JSON.stringify", "window.Headers", "Headers.get"].filter((name) => !hooked.fired[name]);
    const i = window.__SHELL_INTERNALS__;
    // What the page has seen is reported even when the answers do not come.
    const answers = ["none", "none", "none"];
    const settle = (n, promise) => promise.then((v) => { answers[n] = "resolved"; }, (e) => { answers[n] = String(e); });
    const calls = Promise.all([
      settle(0, i.invoke("plugin:window|set_title", {title: "x", m: new Map([["a", new Uint8Array([1])]])},
                         {headers: {"X-Extra": "1"}})),
      settle(1, i.invoke("plugin:window|set_title", new Uint8Array([1, 2]))),
      settle(2, i.invoke("greet", [1, 2])),
    ]);
    Promise.race([calls, new Promise((resolve) => setTimeout(resolve, 5000))]).then(() => setTimeout(() => {
      report(location.pathname, {answers, leaks: hooked.leaks, probe});
      if (location.pathname === "/app/") location.href = "/app/blocked/";
    }, 200));
  </script>)";
  server.page("/app/", kHostileHooks + run);
  // The same page under a policy that allows connections to its own origin only. Requests to ipc:
  // are blocked, while inline scripts are unaffected, so the bridge has to use posted messages
  // here.
  page_with_headers(server, "/app/blocked/", kHostileHooks + run, {{"Content-Security-Policy", "connect-src 'self'"}});
  TempDir home;
  App app{home};
  // Each document reports under its own path. The second is reached from the first after its
  // report is sent, so the order of this loop is the order of loading.
  for (const char* path : {"/app/", "/app/blocked/"}) {
    const auto got = server.wait_report(path, kReport);
    ASSERT_TRUE(got) << path << ": " << describe(app.process().wait(0ms));
    // Both transports must give the same three refusals. An empty "probe" means that all three
    // checked hooks fired, which gives the empty "leaks" its weight.
    EXPECT_EQ(nlohmann::json::parse(*got), nlohmann::json::parse(R"({"answers": [
        "Command plugin:window|set_title not allowed by ACL", "Command plugin:window|set_title not allowed by ACL",
        "Command greet not found"], "leaks": [], "probe": []})"))
        << path;
  }
}

// A policy that blocks fetches to ipc: moves the document to posted messages
// after one warning; only the first request tries the scheme (one policy
// violation). The page's own wrappers of fetch and of the message handler
// see none of it. A request sent while the page goes away may be answered
// into the next document, which then only warns.
TEST(Bridge, BlockedSchemeFallsBackToPostedMessages) {
  TestServer server;
  // The script replaces console.warn, fetch and the handler's postMessage after the bridge is in
  // place, so their counters show whether the bridge looks these up again when it sends. The first
  // document makes two invokes in turn, reports, sets a flag in sessionStorage and reloads; the
  // flag sends the second run down the other branch. The pagehide listener is added just before
  // the reload, so the late invoke goes out as the document is leaving.
  page_with_headers(server, "/app/", R"(<script>
    const warnings = [];
    const errors = [];
    const violations = [];
    const warn = console.warn;
    console.warn = function (...args) { warnings.push(args.map(String).join(" ")); return warn.apply(this, args); };
    window.addEventListener("error", (e) => errors.push(String(e.message)));
    window.addEventListener("unhandledrejection", (e) => errors.push(String(e.reason)));
    document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
    let posted = 0;
    const handler = Object.getPrototypeOf(window.webkit.messageHandlers.ipc);
    const realPost = handler.postMessage;
    handler.postMessage = function (text) { posted++; return realPost.call(this, text); };
    let fetched = 0;
    const realFetch = window.fetch;
    window.fetch = function (url) { fetched++; return realFetch.apply(this, arguments); };

    const i = window.__SHELL_INTERNALS__;
    async function firstDocument() {
      const first = await i.invoke("plugin:window|set_title", {title: "one"}).catch(String);
      const second = await i.invoke("greet").catch(String);
      await new Promise((resolve) => setTimeout(resolve, 500));  // violation events are queued
      await report("blocked", {first, second, warnings: warnings.length, violations, posted, fetched});
      sessionStorage.setItem("reloaded", "1");
      window.addEventListener("pagehide", () => { i.invoke("plugin:window|set_title", {title: "late"}); });
      location.reload();
    }
    if (sessionStorage.getItem("reloaded")) {
      setTimeout(() => report("after reload", {warnings, errors}), 1500);
    } else {
      firstDocument();
    }
  </script>)",
                    {{"Content-Security-Policy", "connect-src 'self'"}});
  TempDir home;
  App app{home};
  const auto blocked = server.wait_report("blocked", kReport);
  ASSERT_TRUE(blocked) << describe(app.process().wait(0ms));
  // Two invokes but one violation and one warning: the second did not try the scheme again. Both
  // were still answered, and with posted and fetched at 0 neither passed through the page's
  // wrappers.
  EXPECT_EQ(nlohmann::json::parse(*blocked),
            nlohmann::json::parse(R"({"first": "Command plugin:window|set_title not allowed by ACL",
                                      "second": "Command greet not found", "warnings": 1,
                                      "violations": ["connect-src"], "posted": 0, "fetched": 0})"));
  // The second document waits 1.5 seconds before it reports, which gives an answer meant for the
  // first one time to arrive and cause its warning.
  const auto after = server.wait_report("after reload", kReport);
  ASSERT_TRUE(after);
  const auto a = nlohmann::json::parse(*after);
  // Whether the engine still sends a message posted during pagehide, and
  // whether its answer comes before this document's first script has wrapped
  // console.warn, is the engine's timing: at most the one warning, never an error.
  ASSERT_LE(a["warnings"].size(), 1u) << *after;
  // With no warnings the loop does nothing; if there is one, it has to be the one that mentions
  // the reload.
  for (const auto& warning : a["warnings"]) {
    EXPECT_NE(warning.get<std::string>().find("reloaded"), std::string::npos) << *after;
  }
  EXPECT_EQ(a["errors"], nlohmann::json::array()) << *after;
}

// Real pointer clicks on drag regions: the window's place on screen plus the
// element's place in the page.
TEST(Bridge, DragRegionsTakeLeftClicksAndAreRefused) {
  TestServer server;
  server.page("/app/", R"(<style>
      body { margin: 0; }
      .box { position: absolute; top: 0; width: 300px; height: 200px; background: #ddd; }
      .in { position: absolute; left: 150px; top: 100px; width: 100px; height: 60px; }
    </style>
    <div id="region" class="box" style="left: 0" data-shell-drag-region><span id="child" class="in">text</span></div>
    <div id="deep" class="box" style="left: 400px" data-shell-drag-region="deep">
      <span id="deepchild" class="in" style="left: 20px">text</span><button id="button" class="in">button</button>
    </div>
    <script>
      let lastDown = "";
      let later = false;
      // One report after the other, in the order of the events: the two of a
      // double click would otherwise race each other to the server.
      let sent = Promise.resolve();
      const inOrder = (name, value) => { sent = sent.then(() => report(name, value)); };
      window.addEventListener("mousedown", (e) => {
        lastDown = e.target.id;
        later = false;
        setTimeout(() => inOrder("down", {target: e.target.id, detail: e.detail, prevented: e.defaultPrevented,
                                          later}), 0);
      }, true);
      document.addEventListener("mousedown", () => { later = true; });
      document.getElementById("button").addEventListener("click", () => report("button click", "yes"));
      window.addEventListener("unhandledrejection", (e) => inOrder("rejection", lastDown + ": " + e.reason));
      const rect = (id) => {
        const r = document.getElementById(id).getBoundingClientRect();
        return [r.left, r.top, r.width, r.height];
      };
      window.addEventListener("load", () => report("rects",
        Object.fromEntries(["region", "child", "deepchild", "button"].map((id) => [id, rect(id)]))));
    </script>)");
  TempDir home;
  XConnection x;
  App app{home};
  const auto rects_text = server.wait_report("rects", kReport);
  ASSERT_TRUE(rects_text) << describe(app.process().wait(0ms));
  const auto rects = nlohmann::json::parse(*rects_text);
  const auto window = app.window(x);
  ASSERT_TRUE(window);
  std::this_thread::sleep_for(500ms);
  const auto [wx, wy] = window_origin_on_screen(x, *window);
  // A point 10 px inside the element's top-left corner (outside any child).
  const auto point = [&, wx = wx, wy = wy](const char* id) {
    const auto& r = rects[id];
    return std::pair{wx + static_cast<int>(r[0].get<double>()) + 10, wy + static_cast<int>(r[1].get<double>()) + 10};
  };
  const auto click = [&](const char* id) {
    const auto [px, py] = point(id);
    click_button(x, px, py, 1);
  };
  const auto expect_down = [&](const char* target, int detail, bool dragged) {
    const auto down = server.wait_report("down", 10s);
    ASSERT_TRUE(down) << target;
    EXPECT_EQ(nlohmann::json::parse(*down),
              (nlohmann::json{{"target", target}, {"detail", detail}, {"prevented", dragged}, {"later", !dragged}}));
  };
  const auto expect_rejection = [&](const char* text) {
    EXPECT_EQ(server.wait_report("rejection", 10s), text) << text;
  };
  constexpr const char* kStart = "Command plugin:window|start_dragging not allowed by ACL";

  click("region");
  expect_down("region", 1, true);
  expect_rejection((std::string{"region: "} + kStart).c_str());
  // Not a region of their own; a refusal for them would arrive before the next one.
  click("child");
  expect_down("child", 1, false);
  click("button");
  expect_down("button", 1, false);
  EXPECT_TRUE(server.wait_report("button click", 10s));
  click("deepchild");
  expect_down("deepchild", 1, true);
  expect_rejection((std::string{"deepchild: "} + kStart).c_str());

  std::this_thread::sleep_for(1s);  // not a continuation of the clicks above
  const auto [rx, ry] = point("region");
  double_click_button(x, rx, ry, 1);
  expect_down("region", 1, true);
  expect_down("region", 2, true);
  expect_rejection((std::string{"region: "} + kStart).c_str());
  expect_rejection("region: Command plugin:window|internal_toggle_maximize not allowed by ACL");
  EXPECT_FALSE(server.wait_report("rejection", 1s));
}

}  // namespace
