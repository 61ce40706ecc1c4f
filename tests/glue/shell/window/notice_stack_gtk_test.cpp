// The notices over a page: what is shown, what a screen reader hears, where
// the keyboard is. Needs an X display; skipped without one.
#include "shell/window/notice_stack_gtk.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace orvanel::shell::window {
namespace {

using namespace std::chrono_literals;

void collect(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  out.push_back(widget);
  if (!GTK_IS_CONTAINER(widget)) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c != nullptr; c = c->next) collect(GTK_WIDGET(c->data), out);
  g_list_free(children);
}

// The texts of what is shown, top to bottom: notices by their alert's name,
// other labels as they read.
std::vector<std::string> shown(const NoticeStack& stack) {
  std::vector<std::string> out;
  std::vector<GtkWidget*> all;
  collect(stack.widget(), all);
  for (GtkWidget* w : all) {
    if (!gtk_widget_is_visible(w)) continue;
    AtkObject* accessible = gtk_widget_get_accessible(w);
    if (atk_object_get_role(accessible) == ATK_ROLE_ALERT) {
      out.push_back(atk_object_get_name(accessible));
    } else if (GTK_IS_LABEL(w) && gtk_widget_get_parent(w) == stack.widget()) {
      out.push_back(std::string{"("} + gtk_label_get_text(GTK_LABEL(w)) + ")");
    }
  }
  return out;
}

GtkWidget* button_labelled(const NoticeStack& stack, const std::string& label) {
  std::vector<GtkWidget*> all;
  collect(stack.widget(), all);
  for (GtkWidget* w : all) {
    if (!GTK_IS_BUTTON(w) || !gtk_widget_is_visible(w)) continue;
    const char* text = gtk_button_get_label(GTK_BUTTON(w));
    const char* name = atk_object_get_name(gtk_widget_get_accessible(w));
    if ((text != nullptr && label == text) || (name != nullptr && label == name)) return w;
  }
  return nullptr;
}

void settle() {
  while (gtk_events_pending()) gtk_main_iteration();
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(5000);
  }
  return true;
}

class NoticeStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    overlay_ = gtk_overlay_new();
    page_ = gtk_entry_new();  // stands for the page, which has the keyboard
    gtk_container_add(GTK_CONTAINER(overlay_), page_);
    gtk_container_add(GTK_CONTAINER(window_), overlay_);
    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(page_);
    stack_ = std::make_unique<NoticeStack>(GTK_OVERLAY(overlay_));
  }
  void TearDown() override {
    stack_.reset();
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }
  GtkWidget* focus() const { return gtk_window_get_focus(GTK_WINDOW(window_)); }

  GtkWidget* window_ = nullptr;
  GtkWidget* overlay_ = nullptr;
  GtkWidget* page_ = nullptr;
  std::unique_ptr<NoticeStack> stack_;
};

TEST_F(NoticeStackTest, NoticesAreAlertsThatLeaveTheKeyboardWithThePage) {
  stack_->show({"Downloading report.csv…", 0.25, {}, std::nullopt, {}});
  settle();
  EXPECT_EQ(shown(*stack_), std::vector<std::string>{"Downloading report.csv…"});
  EXPECT_TRUE(gtk_widget_is_visible(stack_->widget()));
  EXPECT_EQ(focus(), page_) << "a notice takes no focus";
  // Over the page, not beside it: the page keeps its place in the overlay.
  EXPECT_EQ(gtk_widget_get_parent(stack_->widget()), overlay_);
  EXPECT_EQ(gtk_bin_get_child(GTK_BIN(overlay_)), page_);
}

TEST_F(NoticeStackTest, ShowsTheNewestAndCountsTheRest) {
  std::vector<NoticeStack::Id> ids;
  for (const char* text : {"one", "two", "three", "four", "five"}) ids.push_back(stack_->show({text, {}, {}, {}, {}}));
  settle();
  EXPECT_EQ(shown(*stack_), (std::vector<std::string>{"(2 more notices)", "three", "four", "five"}));
  stack_->remove(ids[3]);
  settle();
  EXPECT_EQ(shown(*stack_), (std::vector<std::string>{"(1 more notice)", "two", "three", "five"}));
  for (const auto id : ids) stack_->remove(id);
  settle();
  EXPECT_TRUE(shown(*stack_).empty());
  EXPECT_FALSE(gtk_widget_is_visible(stack_->widget()));
}

TEST_F(NoticeStackTest, ActionsAndDismissalRunOnceAndRemoveTheNotice) {
  int opened = 0, dismissed = 0;
  const auto id = stack_->show({"Saved report.csv in Downloads",
                                std::nullopt,
                                {{"Open", [&] { ++opened; }}, {"Show in folder", [] {}}},
                                std::nullopt,
                                [&] { ++dismissed; }});
  settle();
  GtkWidget* open = button_labelled(*stack_, "Open");
  ASSERT_NE(open, nullptr);
  gtk_button_clicked(GTK_BUTTON(open));
  settle();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(dismissed, 0);
  EXPECT_FALSE(stack_->contains(id));

  stack_->show({"Could not save x: the disk is read-only", std::nullopt, {}, std::nullopt, [&] { ++dismissed; }});
  settle();
  GtkWidget* close = button_labelled(*stack_, "Dismiss");
  ASSERT_NE(close, nullptr);
  gtk_button_clicked(GTK_BUTTON(close));
  settle();
  EXPECT_EQ(dismissed, 1);
  EXPECT_TRUE(shown(*stack_).empty());
}

TEST_F(NoticeStackTest, EscapeDismissesTheFocusedNoticeAndTheKeyboardGoesBackToThePage) {
  int dismissed = 0;
  const auto id = stack_->show({"This page wants to save thesis.odt.",
                                std::nullopt,
                                {{"Save", [] {}}, {"Don't save", [] {}}},
                                std::nullopt,
                                [&] { ++dismissed; }});
  settle();
  stack_->focus(id);
  GtkWidget* focused = focus();
  ASSERT_NE(focused, nullptr);
  EXPECT_EQ(focused, button_labelled(*stack_, "Save"));
  GdkEvent* key = gdk_event_new(GDK_KEY_PRESS);
  key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window_)));
  key->key.keyval = GDK_KEY_Escape;
  gdk_event_set_device(key, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_main_do_event(key);
  gdk_event_free(key);
  settle();
  EXPECT_EQ(dismissed, 1);
  EXPECT_FALSE(stack_->contains(id));
  EXPECT_EQ(focus(), page_);
}

TEST_F(NoticeStackTest, GoesByItselfUnlessTheKeyboardIsOnIt) {
  const auto quick = stack_->show({"Saved a.csv in Downloads", std::nullopt, {}, 50ms, {}});
  EXPECT_TRUE(wait_until([&] { return !stack_->contains(quick); }, 5s)) << "the notice stayed";

  // Its time starts once the keyboard is on it: started with the notice, it
  // could run out before the notice is on the screen to be focused.
  const auto held = stack_->show({"Saved b.csv in Downloads", std::nullopt, {{"Open", [] {}}}, std::nullopt, {}});
  settle();
  stack_->focus(held);
  stack_->update(held, {"Saved b.csv in Downloads", std::nullopt, {{"Open", [] {}}}, 50ms, {}});
  EXPECT_FALSE(wait_until([&] { return !stack_->contains(held); }, 500ms)) << "gone while the keyboard was on it";
  gtk_widget_grab_focus(page_);
  EXPECT_TRUE(wait_until([&] { return !stack_->contains(held); }, 10s));
}

TEST_F(NoticeStackTest, AnUpdateIsANewAlertAndKeepsItsPlace) {
  const auto first = stack_->show({"Downloading a.csv…", 0.0, {}, std::nullopt, {}});
  stack_->show({"Downloading b.csv…", 0.0, {}, std::nullopt, {}});
  settle();
  stack_->update(first, {"Saved a.csv in Downloads", std::nullopt, {}, std::nullopt, {}});
  settle();
  EXPECT_EQ(shown(*stack_), (std::vector<std::string>{"Saved a.csv in Downloads", "Downloading b.csv…"}));
}

// A question's buttons take no click just after it appears, however often
// its text changes meanwhile; then they do.
TEST_F(NoticeStackTest, HeldActionsTakeClicksOnlyOnceTheirTimeIsUp) {
  NoticeContent question{"This page wants to save a.csv.", std::nullopt, {{"Save", [] {}}}, std::nullopt, {}};
  question.hold_actions = 300ms;
  // Before it is shown: settling the window may take a while on a busy machine.
  const auto start = std::chrono::steady_clock::now();
  const auto id = stack_->show(std::move(question));
  settle();
  GtkWidget* save = button_labelled(*stack_, "Save");
  ASSERT_NE(save, nullptr);
  EXPECT_FALSE(gtk_widget_get_sensitive(save));
  for (int i = 0; i < 5; ++i) {
    stack_->set_text(id, "This page wants to save a.csv. It also tried to save " + std::to_string(i + 2) +
                             " other files, which were not saved.");
    g_usleep(20000);
    settle();
  }
  EXPECT_EQ(button_labelled(*stack_, "Save"), save) << "changed in place: the button stays where it is";
  EXPECT_EQ(shown(*stack_), std::vector<std::string>{"This page wants to save a.csv. It also tried to save 6 other "
                                                     "files, which were not saved."});
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_sensitive(button_labelled(*stack_, "Save")); }, 5s));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms) << "held for its whole time";
}

// A flood of notices that go by themselves keeps within the bound and never
// pushes out a question or a running download.
TEST_F(NoticeStackTest, KeepsWithinItsBoundDroppingTheOldestFinishedFirst) {
  const auto question = stack_->show({"This page wants to save a.csv.", std::nullopt, {}, std::nullopt, {}});
  const auto running = stack_->show({"Downloading b.csv…", 0.5, {}, std::nullopt, {}});
  std::vector<NoticeStack::Id> finished;
  for (int i = 0; i < 40; ++i) {
    finished.push_back(stack_->show({"Could not save " + std::to_string(i), std::nullopt, {}, 60s, {}}));
  }
  settle();
  EXPECT_TRUE(stack_->contains(question));
  EXPECT_TRUE(stack_->contains(running));
  EXPECT_TRUE(stack_->contains(finished.back()));
  EXPECT_FALSE(stack_->contains(finished.front()));
  std::size_t kept = 0;
  for (const auto id : finished) kept += stack_->contains(id) ? 1 : 0;
  EXPECT_EQ(kept + 2, kMaxStoredNotices);
  EXPECT_EQ(shown(*stack_).front(), "(" + std::to_string(kMaxStoredNotices - kMaxShownNotices) + " more notices)");
}

TEST_F(NoticeStackTest, GoesQuietlyWithItsWindow) {
  stack_->show({"Downloading a.csv…", 0.5, {}, 50ms, {}});
  settle();
  gtk_widget_destroy(std::exchange(window_, nullptr));
  settle();
  // Its timer finds nothing to touch, and its end destroys nothing twice.
  g_usleep(100000);
  settle();
  stack_.reset();
}

}  // namespace
}  // namespace orvanel::shell::window
