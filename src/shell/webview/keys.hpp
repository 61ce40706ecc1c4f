#pragma once

// The desktop's usual keys over a page: back and forward, reload, print and
// find. Each reaches the page first and does its work only when the page
// leaves it alone (no preventDefault, no editing command taken), so that
// editors and applications with keys of their own keep them. Pure: one table
// says what a key does where; the glue (keys_webkit) reads the keys and
// carries the actions out.

#include <array>
#include <optional>
#include <string_view>

#include "page_script_files.hpp"

namespace orvanel::shell::webview {

// The keys the table names; every other key is Other.
enum class Key {
  Other,
  Left,
  Right,
  Back,     // the keyboard's own Back key (XF86Back)
  Forward,  // XF86Forward
  F3,
  F5,
  Enter,  // the main one and the keypad's
  Escape,
  F,
  G,
  P,
  R,
};

// The modifiers held, each exactly: Ctrl+R is not Ctrl+Alt+R. Lock keys are
// not among them.
struct Modifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  bool operator==(const Modifiers&) const = default;
};

// Where the keyboard was: in the page, which left the key alone, or in the
// find bar's field (which has given the key no meaning of its own either).
enum class KeyPlace { Page, FindField };

enum class KeyAction {
  None,
  Back,
  Forward,
  Reload,
  ReloadFromNetwork,  // bypassing the cache
  Print,
  Find,  // opens the find bar, or gives it the keyboard
  FindNext,
  FindPrevious,
  CloseFind,
};

struct KeyBinding {
  Key key;
  Modifiers modifiers;
  bool in_page;        // a key the page left alone
  bool in_find_field;  // a key typed in the find bar's field
  KeyAction action;
};

inline constexpr Modifiers kNone{};
inline constexpr Modifiers kCtrl{.ctrl = true};
inline constexpr Modifiers kShift{.shift = true};
inline constexpr Modifiers kAlt{.alt = true};
inline constexpr Modifiers kCtrlShift{.ctrl = true, .shift = true};

// The one table. Enter and Escape belong to the page everywhere else: only
// in the find field do they find or close.
inline constexpr std::array kKeyBindings{
    KeyBinding{Key::Left, kAlt, true, true, KeyAction::Back},
    KeyBinding{Key::Back, kNone, true, true, KeyAction::Back},
    KeyBinding{Key::Right, kAlt, true, true, KeyAction::Forward},
    KeyBinding{Key::Forward, kNone, true, true, KeyAction::Forward},
    KeyBinding{Key::F5, kNone, true, true, KeyAction::Reload},
    KeyBinding{Key::R, kCtrl, true, true, KeyAction::Reload},
    KeyBinding{Key::F5, kShift, true, true, KeyAction::ReloadFromNetwork},
    KeyBinding{Key::R, kCtrlShift, true, true, KeyAction::ReloadFromNetwork},
    KeyBinding{Key::P, kCtrl, true, true, KeyAction::Print},
    KeyBinding{Key::F, kCtrl, true, true, KeyAction::Find},
    KeyBinding{Key::F3, kNone, true, true, KeyAction::FindNext},
    KeyBinding{Key::G, kCtrl, true, true, KeyAction::FindNext},
    KeyBinding{Key::F3, kShift, true, true, KeyAction::FindPrevious},
    KeyBinding{Key::G, kCtrlShift, true, true, KeyAction::FindPrevious},
    KeyBinding{Key::Enter, kNone, false, true, KeyAction::FindNext},
    KeyBinding{Key::Enter, kShift, false, true, KeyAction::FindPrevious},
    KeyBinding{Key::Escape, kNone, false, true, KeyAction::CloseFind},
};

// What `key` with exactly `modifiers` does in `place`.
constexpr KeyAction key_action(KeyPlace place, Key key, Modifiers modifiers) {
  for (const KeyBinding& binding : kKeyBindings) {
    if (binding.key != key || binding.modifiers != modifiers) continue;
    if (place == KeyPlace::Page ? binding.in_page : binding.in_find_field) return binding.action;
  }
  return KeyAction::None;
}

// The engine (WebKitGTK 2.50) never hands an arrow key back to the window,
// whatever the page did with it; for those a script of ours in the page
// reports a press the page left alone (keys_webkit). Every other key of the
// table comes back from the engine when the page leaves it alone.
constexpr bool withheld_by_engine(Key key) { return key == Key::Left || key == Key::Right; }

// A report of that script: the press of a key the engine withholds, as a
// JSON object {"key": DOM key name, "alt", "ctrl", "shift", "meta": booleans}.
// Anything else (malformed, another key, a missing or mistyped field) is
// nothing.
struct KeyPress {
  Key key = Key::Other;
  Modifiers modifiers;
  bool operator==(const KeyPress&) const = default;
};
std::optional<KeyPress> withheld_key_report(std::string_view json);

// That script (shell/bridge/scripts/page_keys.js), which also keeps the
// page's caret for the find bar; the script world of its own it runs in,
// and the name of the message handler its reports go to there.
inline constexpr std::string_view kPageKeysScript = generated::kPageKeysScriptSource;
inline constexpr const char* kKeysWorld = "orvanel-keys";
inline constexpr const char* kKeysHandler = "keys";

}  // namespace orvanel::shell::webview
