#include "shell/webview/keys.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvanel::shell::webview {
namespace {

constexpr Modifiers kCtrlAlt{.ctrl = true, .alt = true};
constexpr Modifiers kSuper{.super = true};
constexpr Modifiers kShiftAlt{.shift = true, .alt = true};

struct KeyCase {
  const char* why;
  KeyPlace place;
  Key key;
  Modifiers modifiers;
  KeyAction action;
};

constexpr KeyPlace kPage = KeyPlace::Page;
constexpr KeyPlace kField = KeyPlace::FindField;

constexpr KeyCase kKeyCases[] = {
    {"Alt+Left goes back", kPage, Key::Left, kAlt, KeyAction::Back},
    {"the Back key goes back", kPage, Key::Back, kNone, KeyAction::Back},
    {"Alt+Right goes forward", kPage, Key::Right, kAlt, KeyAction::Forward},
    {"the Forward key goes forward", kPage, Key::Forward, kNone, KeyAction::Forward},
    {"a plain arrow is the page's", kPage, Key::Left, kNone, KeyAction::None},
    {"Shift+Alt+Left is not Alt+Left", kPage, Key::Left, kShiftAlt, KeyAction::None},
    {"Ctrl+Alt+Left is the desktop's (workspaces)", kPage, Key::Left, kCtrlAlt, KeyAction::None},
    {"F5 reloads", kPage, Key::F5, kNone, KeyAction::Reload},
    {"Ctrl+R reloads", kPage, Key::R, kCtrl, KeyAction::Reload},
    {"Shift+F5 reloads from the network", kPage, Key::F5, kShift, KeyAction::ReloadFromNetwork},
    {"Ctrl+Shift+R reloads from the network", kPage, Key::R, kCtrlShift, KeyAction::ReloadFromNetwork},
    {"R typed is a letter", kPage, Key::R, kNone, KeyAction::None},
    {"Shift+R typed is a letter", kPage, Key::R, kShift, KeyAction::None},
    {"Ctrl+Alt+R is not Ctrl+R", kPage, Key::R, kCtrlAlt, KeyAction::None},
    {"Ctrl+P prints", kPage, Key::P, kCtrl, KeyAction::Print},
    {"Ctrl+Shift+P is not Ctrl+P", kPage, Key::P, kCtrlShift, KeyAction::None},
    {"Ctrl+F finds", kPage, Key::F, kCtrl, KeyAction::Find},
    {"Super+F is the desktop's", kPage, Key::F, kSuper, KeyAction::None},
    {"F typed is a letter", kPage, Key::F, kNone, KeyAction::None},
    {"F3 finds the next", kPage, Key::F3, kNone, KeyAction::FindNext},
    {"Shift+F3 finds the previous", kPage, Key::F3, kShift, KeyAction::FindPrevious},
    {"Ctrl+G finds the next", kPage, Key::G, kCtrl, KeyAction::FindNext},
    {"Ctrl+Shift+G finds the previous", kPage, Key::G, kCtrlShift, KeyAction::FindPrevious},
    {"Enter in the page is the page's", kPage, Key::Enter, kNone, KeyAction::None},
    {"Escape in the page is the page's", kPage, Key::Escape, kNone, KeyAction::None},
    {"an unknown key", kPage, Key::Other, kCtrl, KeyAction::None},
    {"Enter in the find field: the next", kField, Key::Enter, kNone, KeyAction::FindNext},
    {"Shift+Enter in the find field: the previous", kField, Key::Enter, kShift, KeyAction::FindPrevious},
    {"Ctrl+Enter in the find field: nothing", kField, Key::Enter, kCtrl, KeyAction::None},
    {"Escape in the find field closes it", kField, Key::Escape, kNone, KeyAction::CloseFind},
    {"F3 in the find field", kField, Key::F3, kNone, KeyAction::FindNext},
    {"Ctrl+Shift+G in the find field", kField, Key::G, kCtrlShift, KeyAction::FindPrevious},
    {"Ctrl+F in the find field: back to it", kField, Key::F, kCtrl, KeyAction::Find},
    {"the page's keys work from the find field too", kField, Key::Left, kAlt, KeyAction::Back},
    {"reload from the find field", kField, Key::F5, kNone, KeyAction::Reload},
    {"print from the find field", kField, Key::P, kCtrl, KeyAction::Print},
    {"letters typed in the find field are its text", kField, Key::G, kNone, KeyAction::None},
};

TEST(KeyTable, TheTableSaysWhatAKeyDoesWhere) {
  for (const auto& c : kKeyCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(key_action(c.place, c.key, c.modifiers), c.action);
  }
}

// A second row for a key and place would never be reached: the first wins.
TEST(KeyTable, NoKeyHasTwoMeaningsInOnePlace) {
  for (std::size_t i = 0; i < kKeyBindings.size(); ++i) {
    for (std::size_t j = i + 1; j < kKeyBindings.size(); ++j) {
      const KeyBinding& a = kKeyBindings[i];
      const KeyBinding& b = kKeyBindings[j];
      if (a.key != b.key || a.modifiers != b.modifiers) continue;
      SCOPED_TRACE(testing::Message() << "rows " << i << " and " << j);
      EXPECT_FALSE(a.in_page && b.in_page);
      EXPECT_FALSE(a.in_find_field && b.in_find_field);
    }
  }
}

TEST(KeyTable, ReportsOfWithheldKeysAreReadStrictly) {
  const struct {
    const char* why;
    std::string json;
    std::optional<KeyPress> press;
  } cases[] = {
      {"Alt+Left", R"({"key":"ArrowLeft","alt":true,"ctrl":false,"shift":false,"meta":false})",
       KeyPress{Key::Left, kAlt}},
      {"Alt+Right", R"({"key":"ArrowRight","alt":true,"ctrl":false,"shift":false,"meta":false})",
       KeyPress{Key::Right, kAlt}},
      {"the modifiers as reported", R"({"key":"ArrowLeft","alt":true,"ctrl":true,"shift":true,"meta":true})",
       KeyPress{Key::Left, Modifiers{.ctrl = true, .shift = true, .alt = true, .super = true}}},
      {"other fields are passed over",
       R"({"key":"ArrowLeft","alt":true,"ctrl":false,"shift":false,"meta":false,"repeat":true})",
       KeyPress{Key::Left, kAlt}},
      {"a key the engine hands back itself", R"({"key":"F5","alt":false,"ctrl":false,"shift":false,"meta":false})",
       std::nullopt},
      {"another arrow", R"({"key":"ArrowUp","alt":true,"ctrl":false,"shift":false,"meta":false})", std::nullopt},
      {"a key name of the page's", R"({"key":"arrowleft","alt":true,"ctrl":false,"shift":false,"meta":false})",
       std::nullopt},
      {"a modifier missing", R"({"key":"ArrowLeft","alt":true,"ctrl":false,"shift":false})", std::nullopt},
      {"a modifier as text", R"({"key":"ArrowLeft","alt":"true","ctrl":false,"shift":false,"meta":false})",
       std::nullopt},
      {"a modifier as a number", R"({"key":"ArrowLeft","alt":1,"ctrl":false,"shift":false,"meta":false})",
       std::nullopt},
      {"the key as a number", R"({"key":37,"alt":true,"ctrl":false,"shift":false,"meta":false})", std::nullopt},
      {"a NUL in the key name",
       std::string{R"({"key":"ArrowLeft\u0000","alt":true,"ctrl":false,"shift":false,"meta":false})"}, std::nullopt},
      {"an array", R"([{"key":"ArrowLeft","alt":true,"ctrl":false,"shift":false,"meta":false}])", std::nullopt},
      {"a bare string", R"("ArrowLeft")", std::nullopt},
      {"not JSON", "ArrowLeft", std::nullopt},
      {"cut short", R"({"key":"ArrowLeft","alt":tr)", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(withheld_key_report(c.json), c.press);
  }
}

}  // namespace
}  // namespace orvanel::shell::webview
