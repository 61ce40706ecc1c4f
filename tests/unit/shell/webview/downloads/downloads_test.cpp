#include "shell/webview/downloads/downloads.hpp"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace orvanel::shell::webview {
namespace {

using namespace std::chrono_literals;

const DownloadClock::time_point kStart = DownloadClock::time_point{} + 1000h;

TEST(GestureMemory, AUsersNavigationVouchesForADownloadOfItsAddressForAWhile) {
  GestureMemory memory;
  const std::string report = "https://h/files/report.csv";
  memory.navigation(report, true, kStart);
  memory.navigation("https://h/script-started.csv", false, kStart);

  EXPECT_TRUE(memory.user_started(report, kStart));
  EXPECT_TRUE(memory.user_started(report, kStart + kGestureMemory));
  EXPECT_FALSE(memory.user_started(report, kStart + kGestureMemory + 1ms));
  EXPECT_TRUE(memory.user_started(report + "#page=2", kStart + 1s)) << "a fragment never reaches the server";
  EXPECT_FALSE(memory.user_started(report + "?x=1", kStart + 1s));
  EXPECT_FALSE(memory.user_started("https://h/files/other.csv", kStart + 1s));
  EXPECT_FALSE(memory.user_started("https://h/script-started.csv", kStart + 1s)) << "no gesture, no vouching";
  EXPECT_FALSE(memory.user_started(report, kStart - 1s)) << "a download before the click";
}

TEST(GestureMemory, KeepsOnlyTheNewestNavigations) {
  GestureMemory memory;
  const auto uri = [](std::size_t i) { return "https://h/" + std::to_string(i); };
  for (std::size_t i = 0; i <= kGestureEntries; ++i) memory.navigation(uri(i), true, kStart + i * 1ms);
  const auto now = kStart + 1s;
  EXPECT_FALSE(memory.user_started(uri(0), now)) << "pushed out by the newer ones";
  EXPECT_TRUE(memory.user_started(uri(1), now));
  EXPECT_TRUE(memory.user_started(uri(kGestureEntries), now));
}

TEST(GestureMemory, TheContextMenuVouchesWhileShownAndJustAfter) {
  GestureMemory memory;
  const std::string link = "https://h/linked.zip";
  EXPECT_FALSE(memory.user_started(link, kStart));
  memory.context_menu_shown(kStart);
  EXPECT_TRUE(memory.user_started(link, kStart + 10min)) << "for as long as it is open";
  memory.context_menu_dismissed(kStart + 10min);
  EXPECT_TRUE(memory.user_started(link, kStart + 10min + 500ms)) << "its entry's action comes after it closes";
  EXPECT_FALSE(memory.user_started(link, kStart + 10min + 2s));
}

TEST(AskGate, OneQuestionAtATimeAndTheRestCounted) {
  AskGate gate;
  EXPECT_FALSE(gate.open());
  EXPECT_EQ(gate.arrive(), AskGate::Decision::Ask);
  EXPECT_TRUE(gate.open());
  EXPECT_EQ(gate.refused(), 0u);
  EXPECT_EQ(gate.arrive(), AskGate::Decision::Refuse);
  EXPECT_EQ(gate.arrive(), AskGate::Decision::Refuse);
  EXPECT_EQ(gate.refused(), 2u);
  gate.answered();
  EXPECT_FALSE(gate.open());
  EXPECT_EQ(gate.arrive(), AskGate::Decision::Ask) << "the next question may be asked";
  EXPECT_EQ(gate.refused(), 0u) << "the count is the open question's";
}

TEST(DownloadTexts, WhatTheUserReads) {
  EXPECT_EQ(downloading_text("report.csv"), "Downloading report.csv\u2026");
  EXPECT_EQ(saved_text("report.csv", "Downloads"), "Saved report.csv in Downloads");
  EXPECT_EQ(failed_text("report.csv", "there is no space left on the disk"),
            "Could not save report.csv: there is no space left on the disk");
  EXPECT_EQ(ask_text("thesis.odt", 0), "This page wants to save thesis.odt.");
  EXPECT_EQ(ask_text("thesis.odt", 1),
            "This page wants to save thesis.odt. It also tried to save 1 other file, which was not saved.");
  EXPECT_EQ(ask_text("thesis.odt", 2),
            "This page wants to save thesis.odt. It also tried to save 2 other files, which were not saved.");
}

TEST(EngineFailureReason, PlainWordsWhateverTheEngineSaid) {
  const struct {
    const char* why;
    DownloadFailure failure;
    std::string message;
    bool disk_full;
    const char* expected;
  } cases[] = {
      {"the network", DownloadFailure::Network, "Error resolving \u201Ch\u201D: Name or service not known", false,
       "the connection to the server was lost"},
      {"the network, without words", DownloadFailure::Network, "", false, "the connection to the server was lost"},
      {"a full disk, in the engine's words", DownloadFailure::Destination, "Error writing to file: No space left", true,
       "there is no space left on the disk"},
      {"the engine's sentence as a clause", DownloadFailure::Destination,
       "Error opening file \u201C/x/r.csv\u201D: Permission denied.", false,
       "error opening file \u201C/x/r.csv\u201D: Permission denied"},
      {"an acronym keeps its capitals", DownloadFailure::Destination, "I/O error.", false, "I/O error"},
      {"one line, trimmed", DownloadFailure::Destination, "  Could not write\nthe file.\n", false,
       "could not write the file"},
      {"nothing said", DownloadFailure::Destination, "", false, "the file could not be written"},
      {"stopped", DownloadFailure::Cancelled, "Operation was cancelled", false, "the download was stopped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(engine_failure_reason(c.failure, c.message, c.disk_full), c.expected);
  }
}

TEST(FolderDisplayName, TheLastComponent) {
  EXPECT_EQ(folder_display_name("/home/u/Downloads"), "Downloads");
  EXPECT_EQ(folder_display_name("/home/u/Downloads/"), "Downloads");
  EXPECT_EQ(folder_display_name("Downloads"), "Downloads");
  EXPECT_EQ(folder_display_name("/"), "/");
  EXPECT_EQ(folder_display_name("/media/T\xE9l"), "T\xEF\xBF\xBDl") << "shown as valid text";
}

}  // namespace
}  // namespace orvanel::shell::webview
