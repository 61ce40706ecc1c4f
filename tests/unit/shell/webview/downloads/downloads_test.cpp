#include "shell/webview/downloads/downloads.hpp"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace orvanel::shell::webview {
namespace {

using namespace std::chrono_literals;

const DownloadClock::time_point kStart = DownloadClock::time_point{} + 1000h;

TEST(AskGate, OneQuestionAtATimeTheRestCountedAndNoQuestionRightAfterAnother) {
  AskGate gate;
  EXPECT_FALSE(gate.open());
  EXPECT_EQ(gate.arrive(kStart), AskGate::Decision::Ask);
  EXPECT_TRUE(gate.open());
  EXPECT_EQ(gate.arrive(kStart + 1s), AskGate::Decision::CountInQuestion);
  EXPECT_EQ(gate.arrive(kStart + 2s), AskGate::Decision::CountInQuestion);
  EXPECT_EQ(gate.in_question(), 2u);

  const auto answered = kStart + 1min;
  gate.closed(answered);
  EXPECT_FALSE(gate.open());
  EXPECT_EQ(gate.in_question(), 0u) << "the count was the question's";
  EXPECT_EQ(gate.arrive(answered), AskGate::Decision::CountInLine) << "not asked again at once";
  EXPECT_EQ(gate.arrive(answered + kAskPause - 1ms), AskGate::Decision::CountInLine);
  EXPECT_EQ(gate.in_line(), 2u);
  EXPECT_EQ(gate.arrive(answered + kAskPause), AskGate::Decision::Ask) << "after the pause, the next is asked";
  EXPECT_EQ(gate.in_line(), 2u) << "the line keeps its count until it goes";
  gate.line_gone();
  EXPECT_EQ(gate.in_line(), 0u);
  gate.closed(answered + kAskPause + 1s);
  gate.closed(answered + 10min);  // nothing is open: nothing changes
  EXPECT_EQ(gate.arrive(answered + kAskPause + 2s), AskGate::Decision::CountInLine);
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
  EXPECT_EQ(refused_text(1), "This page tried to save 1 more file, which was not saved.");
  EXPECT_EQ(refused_text(7), "This page tried to save 7 more files, which were not saved.");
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
