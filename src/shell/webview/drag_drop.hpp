#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/event_sink.hpp"

namespace orvanel::shell::webview {

// What the glue knows of the drag a signal is about, by the identity of its
// drag context (the glue keeps the contexts it compares against).
struct DragFacts {
  bool offers_uri_list = false;  // a URI list is among its targets
  bool list_came = false;        // its URI list has reached the view already
  bool drop_held = false;        // its drop is the one held for its list
  bool drop_ended = false;       // its drop finished here
};

// The file-drag state of one view. The GTK handlers only translate signals
// into these calls and carry out what they return.
class DragTracker {
 public:
  // AwaitingData: a drop came before the drag's URI list (a drag source may
  // drop before the view has the data). Until the list says whether the
  // drag carries files, the drop is held: the page must not get files as a
  // DOM drop, and the window must not lose them.
  enum class State { Idle, Hovering, LeavePending, AwaitingData };

  // What a drop signal does.
  struct DropAnswer {
    bool proceed = false;     // finish the drop (success) and send `event`
    bool await_data = false;  // hold the drop (the signal is handled) until held_drop_data()
    FileDropEvent event;
  };

  // What becomes of a held drop once the URI list arrived.
  struct HeldDrop {
    bool files = false;                 // finish the drop as a success; else as a failure
    std::vector<FileDropEvent> events;  // to send, in order: Enter, then Drop
  };

  // What a URI list that reached the view is taken as.
  struct ListAnswer {
    enum class Taken {
      None,      // nothing to do
      HeldDrop,  // the held drop's list: finish that drop (`files` says how); it is the drop that ended
      Listed,    // the drag's list, which it need not be asked for again
    };
    Taken taken = Taken::None;
    bool files = false;                 // with HeldDrop: finish as a success; else as a failure
    std::vector<FileDropEvent> events;  // to send, in order
  };

  State state() const { return state_; }
  const std::optional<std::vector<std::string>>& paths() const { return paths_; }

  // File data arrived (URI-list target): always an Enter with the last
  // stored position.
  FileDropEvent data_received(std::vector<std::string> paths);
  // Over while hovering; otherwise the position is stored and nothing sent.
  std::optional<FileDropEvent> motion(std::int32_t x, std::int32_t y);
  // True when an idle callback must be scheduled to report the leave.
  bool leave();
  // The scheduled idle callback: a Leave when the leave is still pending.
  std::optional<FileDropEvent> idle_callback();
  // Proceeds only when a leave is pending and paths are stored. A drop before
  // any data of a drag that may still carry files (it offers a URI list that
  // has not come yet) is held.
  DropAnswer drop(std::int32_t x, std::int32_t y, const DragFacts& drag = {});
  // The URI list of a held drop: with a file among it, an Enter and a Drop at
  // the drop's position; without, nothing (the drop fails). Back to idle.
  HeldDrop held_drop_data(const std::vector<std::string>& uris);
  // A URI list of `drag` reached the view. It comes once for the engine and
  // once more when a held drop asked for it: a drop that is over takes no
  // more of it; while a drop is held only its own list counts; otherwise a
  // list with files is the drag's data (data_received), one without (a
  // dragged link) is left to the page as a normal DOM drop.
  ListAnswer uri_list(const std::vector<std::string>& uris, const DragFacts& drag);

 private:
  State state_ = State::Idle;
  std::optional<std::vector<std::string>> paths_;
  std::int32_t last_x_ = 0;
  std::int32_t last_y_ = 0;
  std::int32_t drop_x_ = 0;  // where a held drop was made
  std::int32_t drop_y_ = 0;
};

// True when a drag's URI list is a drag of files: at least one of its URIs is
// a "file://" URI, whatever else the list holds. Such a drag is the window's:
// the page must never get the files as a DOM drop. Anything else (links or
// text dragged from another program or within the page) is left to the page
// as a normal DOM drop.
bool carries_files(const std::vector<std::string>& uris);

// File URIs of a drop to paths: a leading "file://" goes, the rest is
// percent-decoded as UTF-8.
std::vector<std::string> uris_to_paths(const std::vector<std::string>& uris);

}  // namespace orvanel::shell::webview
