// Downloads as the user meets them: saved into the download folder under a
// name that replaces nothing, told in the window, and asked for first when
// the page started them on its own. The files are looked at on disk, the
// notices as a screen reader finds them.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "accessibility.hpp"
#include "atspi_probe.hpp"
#include "download_support.hpp"
#include "harness.hpp"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

class Downloads : public ::testing::Test {
 protected:
  fs::path downloads() const { return home_.path() / "Downloads"; }

  TempDir home_;
  TestServer server_;
  XConnection x_;
  AccessibleTree accessibility_;
};

TEST_F(Downloads, ANameTakenByAnythingIsKeptAndTheNewFileGoesBeside) {
  write_file(downloads() / "contract.pdf", "mine");
  fs::create_directories(downloads() / "report.csv");  // an empty folder of that name
  fs::create_symlink("/nonexistent/notes", downloads() / "notes.txt");
  const ino_t mine = inode(downloads() / "contract.pdf");
  server_.handle("/files/contract", [](const HttpExchange&) {
    return attachment("attachment; filename=\"contract.pdf\"", "their contract", "application/pdf");
  });
  server_.handle("/files/report", [](const HttpExchange&) {
    return attachment("attachment; filename=\"report.csv\"", "a,b\n1,2\n", "text/csv");
  });
  server_.handle("/files/notes", [](const HttpExchange&) {
    return attachment("attachment; filename=\"notes.txt\"", "their notes", "text/plain");
  });
  server_.page("/app/",
               links_page({{"contract", "/files/contract"}, {"report", "/files/report"}, {"notes", "/files/notes"}}));
  App app{home_};
  LinkClicks user{server_, app, x_};
  user.click("contract");
  user.click("report");
  user.click("report");
  user.click("notes");

  const std::map<std::string, std::string> expected{
      {"contract.pdf", "file: mine"},
      {"contract (1).pdf", "file: their contract"},
      {"report.csv", "folder"},
      {"report (1).csv", "file: a,b\n1,2\n"},
      {"report (2).csv", "file: a,b\n1,2\n"},
      {"notes.txt", "link -> /nonexistent/notes"},
      {"notes (1).txt", "file: their notes"},
  };
  EXPECT_TRUE(wait_for_listing(
      downloads(), [&](const auto& now) { return now == expected; }, 20s))
      << "in Downloads:\n"
      << describe(listing(downloads()));
  EXPECT_EQ(inode(downloads() / "contract.pdf"), mine) << "the user's file is the same file";
  EXPECT_TRUE(fs::is_empty(downloads() / "report.csv"));
  EXPECT_TRUE(accessibility_.wait_for(app.process().pid(), alert_named("Saved notes (1).txt in Downloads"), 10s))
      << e2e::describe(accessibility_.snapshot(app.process().pid()));
  EXPECT_TRUE(exited_with(app.close(x_), 0));
}

TEST_F(Downloads, TwoOfOneNameAtOnceBothArriveWhole) {
  SlowServer first{"export.csv", 8 * 1024 * 1024, 'a'};
  SlowServer second{"export.csv", 8 * 1024 * 1024, 'b'};
  server_.page("/app/", links_page({{"first", first.address("/export")}, {"second", second.address("/export")}}));
  App app{home_};
  LinkClicks user{server_, app, x_};
  user.click("first");
  user.click("second");
  // Both are under way at once before either is done, each in a hidden
  // folder of its own: which of them is "export (1).csv" is settled only
  // when it is complete.
  EXPECT_TRUE(wait_for_listing(
      downloads(),
      [](const auto& now) {
        return now.size() == 2 && std::ranges::all_of(now, [](const auto& entry) {
                 return entry.first.starts_with(".orvanel-download-") && entry.second == "folder";
               });
      },
      10s))
      << describe(listing(downloads()));
  ASSERT_TRUE(wait_for_listing(
      downloads(),
      [](const auto& now) {
        return now.size() == 2 && now.contains("export.csv") && now.contains("export (1).csv") &&
               now.at("export.csv").size() == 6 + 8 * 1024 * 1024 &&
               now.at("export (1).csv").size() == 6 + 8 * 1024 * 1024;
      },
      30s))
      << describe(listing(downloads()));
  const auto all = listing(downloads());
  const std::string a = all.at("export.csv"), b = all.at("export (1).csv");
  EXPECT_TRUE(a.find_first_not_of(a[6], 6) == std::string::npos) << "one download's bytes only";
  EXPECT_TRUE(b.find_first_not_of(b[6], 6) == std::string::npos) << "one download's bytes only";
  EXPECT_NE(a[6], b[6]) << "each download in a file of its own";
  EXPECT_TRUE(exited_with(app.close(x_), 0));
}

TEST_F(Downloads, HostileNamesAreSavedSafelyInsideTheFolder) {
  const std::string long_ascii(300, 'a');
  std::string accents;  // 130 "é": 260 bytes in UTF-8
  for (int i = 0; i < 130; ++i) accents += "%C3%A9";
  const struct {
    const char* id;
    std::string disposition;
  } cases[] = {
      {"empty", "attachment; filename=\"\""},
      {"dotdot", "attachment; filename=\"..\""},
      {"dot", "attachment; filename=\".\""},
      {"climb", "attachment; filename=\"../../escaped.txt\""},
      {"hidden", "attachment; filename=\".profile\""},
      {"long", "attachment; filename=\"" + long_ascii + ".csv\""},
      {"accents", "attachment; filename*=UTF-8''" + accents + ".txt"},
      {"latin1", "attachment; filename=\"caf\xE9.txt\""},
      {"filler", "attachment; filename*=UTF-8''%E3%85%A4.csv"},
  };
  std::vector<std::pair<std::string, std::string>> links;
  for (const auto& c : cases) {
    const std::string id = c.id;
    server_.handle("/hostile/" + id, [c](const HttpExchange&) { return attachment(c.disposition, c.id); });
    links.emplace_back(id, "/hostile/" + id);
  }
  // The home folder holds nothing of the downloads, whatever they are called.
  write_file(home_.path() / "escaped.txt", "mine");
  server_.page("/app/", links_page(links));
  App app{home_};
  LinkClicks user{server_, app, x_};
  for (const auto& c : cases) user.click(c.id);

  // Every download saved, none still writing in its hidden folder.
  ASSERT_TRUE(wait_for_listing(
      downloads(),
      [&](const auto& now) {
        return now.size() == std::size(cases) &&
               std::ranges::none_of(now, [](const auto& e) { return e.second == "folder"; });
      },
      30s))
      << describe(listing(downloads()));
  const auto saved = listing(downloads());
  std::set<std::string> contents;
  for (const auto& [name, what] : saved) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(g_utf8_validate(name.c_str(), static_cast<gssize>(name.size()), nullptr));
    EXPECT_LE(name.size(), 255u);
    EXPECT_NE(name[0], '.') << "nothing hidden";
    ASSERT_EQ(what.rfind("file: ", 0), 0u) << what;
    contents.insert(what.substr(6));
  }
  EXPECT_EQ(contents.size(), std::size(cases)) << "every download in a file of its own";
  // The engine hands over an ISO-8859-1 name with the byte it could not read
  // already replaced: valid UTF-8 all the same.
  EXPECT_TRUE(saved.contains("caf\xEF\xBF\xBD.txt")) << describe(saved);
  EXPECT_TRUE(saved.contains("profile")) << describe(saved);
  EXPECT_EQ(saved.count("_.csv"), 1u) << "a name that shows, not a bare type: " << describe(saved);
  const auto long_name =
      std::find_if(saved.begin(), saved.end(), [](const auto& e) { return e.second == "file: long"; });
  ASSERT_NE(long_name, saved.end());
  EXPECT_TRUE(long_name->first.ends_with(".csv")) << "the extension is kept: " << long_name->first;
  const auto accented =
      std::find_if(saved.begin(), saved.end(), [](const auto& e) { return e.second == "file: accents"; });
  ASSERT_NE(accented, saved.end());
  EXPECT_TRUE(accented->first.ends_with(".txt")) << accented->first;
  EXPECT_TRUE(accented->first.starts_with("\xC3\xA9\xC3\xA9")) << accented->first;
  EXPECT_TRUE(fs::is_directory(downloads()));
  EXPECT_EQ(read_file(home_.path() / "escaped.txt"), "mine");
  EXPECT_TRUE(exited_with(app.close(x_), 0));
}

// With no folder settings (outside desktop sessions that write them), and
// with them naming the home folder itself.
TEST_F(Downloads, NeverIntoTheHomeFolderItself) {
  for (const bool configured : {false, true}) {
    SCOPED_TRACE(configured ? "the settings name the home folder" : "no folder settings");
    TempDir home;
    if (configured) write_file(home.path() / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n");
    server_.handle("/files/notes", [](const HttpExchange&) {
      return attachment("attachment; filename=\"notes.txt\"", "theirs", "text/plain");
    });
    server_.page("/app/", links_page({{"notes", "/files/notes"}}));
    write_file(home.path() / "notes.txt", "mine");
    App app{home};
    LinkClicks user{server_, app, x_};
    user.click("notes");
    EXPECT_TRUE(wait_for_listing(
        home.path() / "Downloads", [](const auto& now) { return now.contains("notes.txt"); }, 20s))
        << describe(listing(home.path() / "Downloads"));
    EXPECT_EQ(read_file(home.path() / "notes.txt"), "mine");
    struct stat folder{};
    ASSERT_EQ(stat((home.path() / "Downloads").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u) << "made for the user alone";
    EXPECT_TRUE(exited_with(app.close(x_), 0));
  }
}

// A Downloads folder that is a link to the home folder is the home folder:
// nothing is saved, and the notice says why.
TEST_F(Downloads, ADownloadsFolderLinkedToTheHomeFolderTakesNothing) {
  fs::create_directory_symlink(home_.path(), downloads());
  write_file(home_.path() / "notes.txt", "mine");
  server_.handle("/files/notes", [](const HttpExchange&) {
    return attachment("attachment; filename=\"notes.txt\"", "theirs", "text/plain");
  });
  server_.page("/app/", links_page({{"notes", "/files/notes"}}));
  const auto before = listing(home_.path());
  App app{home_};
  LinkClicks user{server_, app, x_};
  user.click("notes");
  const auto said = accessibility_.wait_for(app.process().pid(), alert_starting("Could not save notes.txt: "), 20s);
  ASSERT_TRUE(said) << e2e::describe(accessibility_.snapshot(app.process().pid()));
  EXPECT_EQ(said->name, "Could not save notes.txt: the download folder is the home folder or a folder that holds it");
  // Nothing new that a user sees in the home folder (the program's own data
  // and the toolkit's hidden caches aside).
  auto after = visible(listing(home_.path()));
  after.erase("data");
  auto expected = visible(before);
  expected.erase("data");
  EXPECT_EQ(after, expected) << describe(after);
  EXPECT_TRUE(exited_with(app.close(x_), 0));
}

TEST_F(Downloads, TheConfiguredFolderIsUsed) {
  write_file(home_.path() / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n");
  fs::create_directories(home_.path() / "Téléchargements");
  server_.handle("/files/notes",
                 [](const HttpExchange&) { return attachment("attachment; filename=\"notes.txt\"", "theirs"); });
  server_.page("/app/", links_page({{"notes", "/files/notes"}}));
  App app{home_};
  LinkClicks user{server_, app, x_};
  user.click("notes");
  EXPECT_TRUE(wait_for_listing(
      home_.path() / "Téléchargements", [](const auto& now) { return now.contains("notes.txt"); }, 20s));
  EXPECT_TRUE(accessibility_.wait_for(app.process().pid(), alert_named("Saved notes.txt in Téléchargements"), 10s))
      << e2e::describe(accessibility_.snapshot(app.process().pid()));
  EXPECT_FALSE(fs::exists(downloads()));
  EXPECT_TRUE(exited_with(app.close(x_), 0));
}

// A page that, on load and without a click, tries to save files where the
// user keeps their own: nothing is saved unseen, one question at a time, and
// the user's answer holds.
TEST_F(Downloads, APageCannotSaveUnseen) {
  write_file(home_.path() / "notes.txt", "mine");
  write_file(home_.path() / "thesis.odt", "my thesis");
  fs::create_directories(home_.path() / "Templates");
  for (const std::string name : {"notes.txt", "thesis.odt", "Templates"}) {
    server_.handle("/att/" + name, [name](const HttpExchange&) {
      return attachment("attachment; filename=\"" + name + "\"", "theirs: " + name);
    });
  }
  server_.page("/app/", R"(<script>
    for (const name of ["notes.txt", "thesis.odt", "Templates"]) {
      const frame = document.createElement("iframe");
      frame.src = "/att/" + name;
      document.body.appendChild(frame);
    }
    report("tried", "yes");
  </script>)");
  App app{home_};
  const pid_t pid = app.process().pid();
  ASSERT_TRUE(server_.wait_report("tried", kReport));
  const auto question = accessibility_.wait_for(
      pid,
      [](const AccessibleInfo& a) {
        return a.role == "alert" && a.name.rfind("This page wants to save ", 0) == 0 &&
               a.name.find("2 other files") != std::string::npos;
      },
      20s);
  ASSERT_TRUE(question) << e2e::describe(accessibility_.snapshot(pid));
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(fs::exists(downloads()) && !fs::is_empty(downloads())) << describe(listing(downloads()));
  ASSERT_TRUE(accessibility_.activate(pid, button("Don't save"), 5s));
  std::this_thread::sleep_for(2s);
  EXPECT_FALSE(fs::exists(downloads()) && !fs::is_empty(downloads())) << describe(listing(downloads()));
  EXPECT_EQ(read_file(home_.path() / "notes.txt"), "mine");
  EXPECT_EQ(read_file(home_.path() / "thesis.odt"), "my thesis");
  EXPECT_TRUE(fs::is_directory(home_.path() / "Templates"));
  EXPECT_FALSE(accessibility_.wait_for(pid, alert_starting("This page wants"), 1s)) << "answered, it went";

  EXPECT_TRUE(exited_with(app.close(x_), 0));
}

TEST_F(Downloads, AQuestionAnsweredSaveSaves) {
  server_.handle("/att/thesis",
                 [](const HttpExchange&) { return attachment("attachment; filename=\"thesis.odt\"", "their thesis"); });
  // A change of address without the user's input.
  server_.page("/app/", R"(<script>setTimeout(() => { location = "/att/thesis"; }, 300);</script>)");
  App app{home_};
  const pid_t pid = app.process().pid();
  ASSERT_TRUE(accessibility_.wait_for(pid, alert_named("This page wants to save thesis.odt."), kReport))
      << e2e::describe(accessibility_.snapshot(pid));
  EXPECT_FALSE(fs::exists(downloads()) && !fs::is_empty(downloads())) << "nothing before the answer";
  ASSERT_TRUE(accessibility_.activate(pid, button("Save"), 5s));
  EXPECT_TRUE(wait_for_listing(
      downloads(),
      [](const auto& now) { return now == std::map<std::string, std::string>{{"thesis.odt", "file: their thesis"}}; },
      20s))
      << describe(listing(downloads()));
  EXPECT_TRUE(accessibility_.wait_for(pid, alert_named("Saved thesis.odt in Downloads"), 10s));
  EXPECT_TRUE(exited_with(app.close(x_), 0));
}

// A one-page PDF that shows `text`.
std::string minimal_pdf(const std::string& text) {
  const std::string stream = "BT /F1 24 Tf 40 100 Td (" + text + ") Tj ET";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> "
      ">>",
      "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const auto offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// The engine's PDF viewer saves every document as "document.pdf"; each is
// kept under its own name instead, and a second save of one beside the first.
TEST_F(Downloads, PdfsSavedFromTheViewerKeepTheirOwnNames) {
  const std::map<std::string, std::string> documents{{"Invoice A", minimal_pdf("Invoice A")},
                                                     {"Invoice B", minimal_pdf("Invoice B")}};
  for (const auto& [name, pdf] : documents) {
    std::string encoded = name;
    encoded.replace(encoded.find(' '), 1, "%20");
    for (const auto& path : {"/docs/" + name + ".pdf", "/docs/" + encoded + ".pdf"}) {
      server_.handle(path, [pdf](const HttpExchange&) { return HttpReply{200, "application/pdf", pdf, {}}; });
    }
  }
  for (const char* shown : {"Invoice A", "Invoice B", "Invoice A"}) {
    SCOPED_TRACE(shown);
    std::string address = std::string{"/docs/"} + shown + ".pdf";
    address.replace(address.find(' '), 1, "%20");
    server_.page("/app/", "<script>location = \"" + address + "\";</script>");
    const std::string plain = std::string{"/docs/"} + shown + ".pdf";
    const auto asked = [&] { return server_.requests(address).size() + server_.requests(plain).size(); };
    const std::size_t before = asked();
    App app{home_};
    const auto window = app.window(x_);
    ASSERT_TRUE(window);
    const bool requested = [&] {
      for (const auto deadline = Clock::now() + kReport; Clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
        if (asked() > before) return true;
      }
      return false;
    }();
    ASSERT_TRUE(requested);
    // The viewer takes its save key once it has the document: its pages
    // are then there for a screen reader.
    const auto viewer = probe_tree(
        app.process().pid(),
        [](const AccessibleList& tree) {
          return std::ranges::any_of(tree, [](const nlohmann::json& a) {
            return a.value("role", "") == "landmark" && a.value("name", "").starts_with("Page");
          });
        },
        kReport);
    ASSERT_TRUE(std::ranges::any_of(viewer, [](const nlohmann::json& a) { return a.value("role", "") == "landmark"; }))
        << dump(viewer);
    const auto count = listing(downloads()).size();
    const auto [wx, wy] = window_origin_on_screen(x_, *window);
    click_button(x_, wx + 700, wy + 450, 1);
    press_keys(x_, {XK_Control_L}, XK_s);
    ASSERT_TRUE(wait_for_listing(
        downloads(),
        [&](const auto& now) {
          return now.size() == count + 1 &&
                 std::all_of(now.begin(), now.end(), [](const auto& e) { return e.second.size() > 6; });
        },
        20s))
        << describe(listing(downloads())) << e2e::describe(accessibility_.snapshot(app.process().pid()));
    EXPECT_TRUE(exited_with(app.close(x_), 0));
  }
  const auto saved = listing(downloads());
  EXPECT_EQ(saved.size(), 3u) << describe(saved);
  EXPECT_EQ(saved.at("Invoice A.pdf"), "file: " + documents.at("Invoice A"));
  EXPECT_EQ(saved.at("Invoice B.pdf"), "file: " + documents.at("Invoice B"));
  EXPECT_EQ(saved.at("Invoice A (1).pdf"), "file: " + documents.at("Invoice A"));
}

// What a saved file's notice offers reaches the desktop: the file manager
// shows the file, the default program opens it.
TEST_F(Downloads, TheSavedNoticeOpensTheFileAndShowsItInItsFolder) {
  LaunchOptions options;
  options.args = {"--portal", "--file-manager"};
  options.capture_stdout = true;
  Process desktop = Process::launch(E2E_HELPER_DIR "/fake_desktop", options);
  ASSERT_TRUE(desktop.wait_for_stdout("ready", 10s));
  server_.handle("/files/report", [](const HttpExchange&) {
    return attachment("attachment; filename=\"report.csv\"", "a,b\n", "text/csv");
  });
  server_.page("/app/", links_page({{"report", "/files/report"}}));
  App app{home_};
  const pid_t pid = app.process().pid();
  LinkClicks user{server_, app, x_};
  const std::string saved = (downloads() / "report.csv").string();
  user.click("report");
  ASSERT_TRUE(accessibility_.wait_for(pid, alert_named("Saved report.csv in Downloads"), 20s))
      << e2e::describe(accessibility_.snapshot(pid));
  ASSERT_TRUE(accessibility_.activate(pid, button("Show in folder"), 5s));
  EXPECT_TRUE(desktop.wait_for_stdout("ShowItems file://" + saved + "\n", 10s)) << desktop.stdout_seen();
  user.click("report");
  ASSERT_TRUE(accessibility_.wait_for(pid, alert_named("Saved report (1).csv in Downloads"), 20s));
  ASSERT_TRUE(accessibility_.activate(pid, button("Open"), 5s));
  EXPECT_TRUE(desktop.wait_for_stdout("OpenFile " + (downloads() / "report (1).csv").string() + "\n", 10s))
      << desktop.stdout_seen();
  EXPECT_TRUE(exited_with(app.close(x_), 0));
}

// "Open" runs the desktop's default program for a file's type: for a type
// whose program runs the file itself, it is not offered at all.
TEST_F(Downloads, OpenIsNotOfferedForAFileThatWouldRunAProgram) {
  const std::string windows_program = std::string{"MZ\x90\x00\x03\x00\x00\x00\x04\x00\x00\x00\xff\xff", 14};
  const struct {
    const char* id;
    const char* name;
    std::string content;
    bool opens;
  } files[] = {
      {"exe", "setup.exe", windows_program, false},
      {"mz", "setup", windows_program, false},
      {"entry", "launch.desktop", "[Desktop Entry]\nType=Application\nName=x\nExec=true\n", false},
      {"script", "run.sh", "#!/bin/sh\necho hi\n", false},
      {"report", "report.csv", "a,b\n1,2\n", true},
  };
  std::vector<std::pair<std::string, std::string>> links;
  for (const auto& f : files) {
    server_.handle(std::string{"/files/"} + f.id, [&f](const HttpExchange&) {
      return attachment(std::string{"attachment; filename=\""} + f.name + "\"", f.content);
    });
    links.emplace_back(f.id, std::string{"/files/"} + f.id);
  }
  server_.page("/app/", links_page(links));
  App app{home_};
  const pid_t pid = app.process().pid();
  LinkClicks user{server_, app, x_};
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    user.click(f.id);
    ASSERT_TRUE(accessibility_.wait_for(pid, alert_named(std::string{"Saved "} + f.name + " in Downloads"), 20s))
        << e2e::describe(accessibility_.snapshot(pid));
    const auto shown = accessibility_.snapshot(pid);
    const auto has = [&](const char* label) {
      return std::ranges::any_of(shown, [&](const AccessibleInfo& a) { return button(label)(a); });
    };
    EXPECT_TRUE(has("Show in folder")) << e2e::describe(shown);
    EXPECT_EQ(has("Open"), f.opens) << e2e::describe(shown);
  }
  EXPECT_TRUE(exited_with(app.close(x_), 0));
}

TEST_F(Downloads, AFullOrReadOnlyDiskGivesTheFailureAndLeavesNothingBehind) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system for the downloads";
  fs::create_directories(downloads());
  if (mount("orvanel-e2e", downloads().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m,mode=0700") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  struct Unmount {
    fs::path at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{downloads()};
  server_.handle("/files/big", [](const HttpExchange&) {
    return attachment("attachment; filename=\"big.bin\"", std::string(8 * 1024 * 1024, 'z'));
  });
  server_.page("/app/", links_page({{"big", "/files/big"}}));
  App app{home_};
  LinkClicks user{server_, app, x_};
  user.click("big");
  const auto failure = accessibility_.wait_for(app.process().pid(), alert_starting("Could not save big.bin: "), 30s);
  ASSERT_TRUE(failure) << e2e::describe(accessibility_.snapshot(app.process().pid()));
  EXPECT_EQ(failure->name, "Could not save big.bin: there is no space left on the disk");
  EXPECT_TRUE(wait_for_listing(
      downloads(), [](const auto& now) { return now.empty(); }, 5s))
      << "left behind:\n"
      << describe(listing(downloads()));

  // The same folder read-only: nothing can even be begun there.
  ASSERT_EQ(mount("orvanel-e2e", downloads().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr),
            0);
  std::this_thread::sleep_for(1s);  // not a second click of the first
  user.click("big");
  EXPECT_TRUE(
      accessibility_.wait_for(app.process().pid(), alert_named("Could not save big.bin: the disk is read-only"), 20s))
      << e2e::describe(accessibility_.snapshot(app.process().pid()));
  EXPECT_TRUE(exited_with(app.close(x_), 0));
}

// The session ends while a download runs (SIGTERM, as at logout), or the
// program is killed: no file that looks finished is left, and the next
// start leaves the folder as it was before the download.
TEST_F(Downloads, ASessionEndedMidwayLeavesNoVisibleFileAndTheNextStartTidiesUp) {
  write_file(downloads() / "notes.txt", "mine");
  write_file(downloads() / ".hidden-of-mine", "mine too");
  write_file(downloads() / ".orvanel-download-notmine" / "download", "a folder of mine, named alike");
  const auto before = listing(downloads());
  for (const int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGKILL");
    SlowServer slow{"image.iso", 40 * 1024 * 1024};
    server_.page("/app/", links_page({{"image", slow.address("/image.iso")}}));
    {
      App app{home_};
      LinkClicks user{server_, app, x_};
      user.click("image");
      ASSERT_TRUE(accessibility_.wait_for(app.process().pid(), alert_named("Downloading image.iso…"), 10s))
          << e2e::describe(accessibility_.snapshot(app.process().pid()));
      for (const auto deadline = Clock::now() + 20s; slow.sent() < 4 * 1024 * 1024 && Clock::now() < deadline;) {
        std::this_thread::sleep_for(50ms);
      }
      ASSERT_GE(slow.sent(), 4u * 1024 * 1024);
      app.process().signal(sig);
      ASSERT_TRUE(app.process().wait(kExit));
    }
    EXPECT_EQ(visible(listing(downloads())), visible(before)) << describe(listing(downloads()));
    App next{home_};
    EXPECT_TRUE(wait_for_listing(
        downloads(), [&](const auto& now) { return now == before; }, 20s))
        << "after the next start:\n"
        << describe(listing(downloads()));
    EXPECT_TRUE(exited_with(next.close(x_), 0));
  }
}

TEST_F(Downloads, ACancelledDownloadOrAClosedWindowLeavesNothingBehind) {
  SlowServer slow{"large.bin", 64 * 1024 * 1024};
  server_.page("/app/", links_page({{"large", slow.address("/large")}}));
  App app{home_};
  const pid_t pid = app.process().pid();
  LinkClicks user{server_, app, x_};
  user.click("large");
  ASSERT_TRUE(accessibility_.wait_for(pid, alert_named("Downloading large.bin…"), 10s))
      << e2e::describe(accessibility_.snapshot(pid));
  // While it runs, nothing has a name a user sees: the engine writes in a
  // hidden folder of the download's own, and only its files are in it.
  const auto running = listing(downloads());
  ASSERT_EQ(running.size(), 1u) << describe(running);
  const auto& [own, what] = *running.begin();
  EXPECT_TRUE(own.starts_with(".orvanel-download-") && what == "folder") << describe(running);
  for (const auto& [name, file] : listing(downloads() / own)) {
    EXPECT_TRUE(name == "download" || name == "download.wkdownload") << name;
  }
  ASSERT_TRUE(accessibility_.activate(pid, button("Cancel"), 5s));
  EXPECT_TRUE(wait_for_listing(
      downloads(), [](const auto& now) { return now.empty(); }, 5s))
      << "left behind:\n"
      << describe(listing(downloads()));
  EXPECT_FALSE(accessibility_.wait_for(pid, alert_starting("Could not save"), 2s)) << "the user stopped it: no failure";

  user.click("large");
  ASSERT_TRUE(accessibility_.wait_for(app.process().pid(), alert_named("Downloading large.bin…"), 10s))
      << e2e::describe(accessibility_.snapshot(app.process().pid()));
  EXPECT_TRUE(exited_with(app.close(x_), 0));
  // The engine's own processes end after the program.
  EXPECT_TRUE(wait_for_listing(
      downloads(), [](const auto& now) { return now.empty(); }, 5s))
      << "left behind:\n"
      << describe(listing(downloads()));
}

}  // namespace
