/*
 * Checks two trackers that decide what to do when the page's process dies or stops answering.
 * CrashRecovery goes from the recovery page to a native message if that page dies as well, and
 * back to the start after the user's reload. HangWatch waits out a patience time before it asks
 * for a bar, and takes back the timer or the bar, whichever is there, when the page answers or its
 * process ends. Both return a Step for the caller to carry out, so the tests need no engine and no
 * real waiting.
 */
#include "shell/webview/page_recovery.hpp"

#include <gtest/gtest.h>

namespace orvanel::shell::webview {
namespace {

using namespace std::chrono_literals;
using Crash = CrashRecovery::Step;
using Hang = HangWatch::Step;

// As in the helpers below, fields left at their defaults must also match, so each comparison rules
// out any further action.
Crash recovery_page() {
  Crash s;
  s.show_recovery_page = true;
  return s;
}
Crash native_message() {
  Crash s;
  s.show_native_message = true;
  return s;
}
Crash own() {
  Crash s;
  s.own_document = true;
  return s;
}

// Shows the recovery page after a crash, as far as it commits.
void crash_to_recovery_page(CrashRecovery& r, ProcessEnd end = ProcessEnd::Crashed) {
  ASSERT_EQ(r.process_ended(end), recovery_page());
  // The recovery page is a load like any other to the engine. own_document sets its events apart,
  // up to and including Finished.
  for (auto e : {MainFrameLoad::Started, MainFrameLoad::Committed, MainFrameLoad::Finished}) {
    ASSERT_EQ(r.load_changed(e), own()) << "the recovery page's own progress is not a page of the web";
  }
}

TEST(CrashRecovery, ACrashShowsTheRecoveryPageAndNothingLoadsUntilItsReload) {
  CrashRecovery r;
  EXPECT_EQ(r.load_changed(MainFrameLoad::Committed), Crash{}) << "the application's page is reported";
  crash_to_recovery_page(r);
  // Its "Reload" navigates away: the application's page is the web's again.
  EXPECT_EQ(r.load_changed(MainFrameLoad::Started), Crash{});
  EXPECT_EQ(r.load_changed(MainFrameLoad::Committed), Crash{});
  // A page that brings the engine down again gets the page again, never a reload by itself.
  crash_to_recovery_page(r, ProcessEnd::MemoryLimit);
}

TEST(CrashRecovery, WhenTheRecoveryPageDiesTooTheNativeMessageStandsInWithoutALoop) {
  // A second end gives the same result whether or not the recovery page had committed; being asked
  // for is enough.
  for (const bool committed : {false, true}) {
    SCOPED_TRACE(committed ? "while shown" : "while loading");
    CrashRecovery r;
    ASSERT_EQ(r.process_ended(ProcessEnd::Crashed), recovery_page());
    if (committed) {
      ASSERT_EQ(r.load_changed(MainFrameLoad::Committed), own());
    }
    EXPECT_EQ(r.process_ended(ProcessEnd::Crashed), native_message());
    EXPECT_TRUE(r.showing_native_message());
    EXPECT_EQ(r.process_ended(ProcessEnd::Crashed), Crash{}) << "nothing more is tried";
    Crash reload;
    reload.hide_native_message = true;
    reload.load_application = true;
    // Hiding the message and loading the application come in one Step, and a second click finds no
    // message to act on.
    EXPECT_EQ(r.native_reload(), reload);
    EXPECT_EQ(r.native_reload(), Crash{}) << "once";
    // The reload puts the tracker back to its start, so the next end is answered with the recovery
    // page even though no load event has come in between.
    EXPECT_EQ(r.process_ended(ProcessEnd::Crashed), recovery_page()) << "after the user's reload, as at first";
  }
}

TEST(CrashRecovery, AnEndOurOwnCodeAskedForChangesNothing) {
  CrashRecovery r;
  EXPECT_EQ(r.process_ended(ProcessEnd::Requested), Crash{});
  EXPECT_EQ(r.load_changed(MainFrameLoad::Committed), Crash{});
  crash_to_recovery_page(r);
  EXPECT_EQ(r.process_ended(ProcessEnd::Requested), Crash{}) << "the recovery page stays ours";
  // Still marked as own: a requested end neither replaces the recovery page nor makes the tracker
  // forget that it is there.
  EXPECT_EQ(r.load_changed(MainFrameLoad::Finished), own());
}

TEST(CrashRecovery, EachEndHasItsOwnReason) {
  EXPECT_NE(process_end_reason(ProcessEnd::Crashed), process_end_reason(ProcessEnd::MemoryLimit));
  EXPECT_NE(process_end_reason(ProcessEnd::MemoryLimit).find("memory"), std::string_view::npos);
}

// Expected whenever the page stops answering: a timer and no bar yet.
Hang arm() {
  Hang s;
  s.arm = HangWatch::kPatience;
  return s;
}

TEST(HangWatch, TheBarComesAfterThePatienceAndGoesWhenThePageAnswers) {
  HangWatch h;
  // A new watch assumes an answering page, so this is no change and asks for nothing.
  EXPECT_EQ(h.responsiveness_changed(true), Hang{}) << "already answering";
  EXPECT_EQ(HangWatch::kPatience, 10s);
  // A short stall: answered before the patience ran out, no bar at all.
  EXPECT_EQ(h.responsiveness_changed(false), arm());
  Hang cancel;
  cancel.cancel = true;
  // The timer is still running here, so it is cancelled. After the bar has come up the timer is
  // spent, and the same call asks for hide_bar alone.
  EXPECT_EQ(h.responsiveness_changed(true), cancel);
  EXPECT_EQ(h.patience_over(), Hang{}) << "a late timer shows nothing";

  EXPECT_EQ(h.responsiveness_changed(false), arm());
  // Arming again on a repeated report would push the bar back each time.
  EXPECT_EQ(h.responsiveness_changed(false), Hang{}) << "the same state again re-arms nothing";
  Hang show;
  show.show_bar = true;
  EXPECT_EQ(h.patience_over(), show);
  Hang hide;
  hide.hide_bar = true;
  EXPECT_EQ(h.responsiveness_changed(true), hide) << "it goes away by itself";
}

TEST(HangWatch, WaitComesBackAfterThePatienceAndReloadEndsIt) {
  HangWatch h;
  h.responsiveness_changed(false);
  ASSERT_TRUE(h.patience_over().show_bar);
  Hang wait;
  wait.hide_bar = true;
  wait.arm = HangWatch::kPatience;
  // The page has been silent all along, so no new report of that will come. wait() therefore has
  // to arm the timer itself, or the bar would never return.
  EXPECT_EQ(h.wait(), wait);
  EXPECT_EQ(h.wait(), Hang{}) << "no bar to answer";
  ASSERT_TRUE(h.patience_over().show_bar) << "still not answering: the bar again";
  Hang reload;
  reload.hide_bar = true;
  reload.reload = true;
  EXPECT_EQ(h.reload(), reload);
  EXPECT_EQ(h.reload(), Hang{});
  // reload() sets the watch back to answering. Otherwise this report would look like the same
  // state again and arm nothing.
  EXPECT_EQ(h.responsiveness_changed(false), arm()) << "the new process starts out answering";
}

TEST(HangWatch, AnEndedProcessTakesTheBarAndTheTimerWithIt) {
  HangWatch h;
  h.responsiveness_changed(false);
  Hang cancel;
  cancel.cancel = true;
  // Only the timer is running at this point, so cancel alone is expected. The second round below
  // has the bar up and expects hide_bar alone.
  EXPECT_EQ(h.process_ended(), cancel);
  h.responsiveness_changed(false);
  ASSERT_TRUE(h.patience_over().show_bar);
  Hang hide;
  hide.hide_bar = true;
  EXPECT_EQ(h.process_ended(), hide);
  EXPECT_EQ(h.patience_over(), Hang{});
}

}  // namespace
}  // namespace orvanel::shell::webview
