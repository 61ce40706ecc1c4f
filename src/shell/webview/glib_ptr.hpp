#pragma once

// Ownership helpers for GLib references. Glue only: pulls in GLib headers.

#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace orvanel::shell::webview {

template <auto FreeFn>
struct CFree {
  void operator()(auto* p) const noexcept {
    if (p) FreeFn(p);
  }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, CFree<g_object_unref>>;
using GCharPtr = std::unique_ptr<gchar, CFree<g_free>>;
using GErrorPtr = std::unique_ptr<GError, CFree<g_error_free>>;
using GBytesPtr = std::unique_ptr<GBytes, CFree<g_bytes_unref>>;

// "transfer full": takes over the caller's reference.
template <class T>
GObjectPtr<T> adopt(T* p) noexcept {
  return GObjectPtr<T>{p};
}

// "transfer none": takes a reference of its own (sinking a floating one).
template <class T>
GObjectPtr<T> retain(T* p) noexcept {
  return GObjectPtr<T>{p ? static_cast<T*>(g_object_ref_sink(p)) : nullptr};
}

// A signal handler that is disconnected when this goes out of scope.
class SignalConnection {
 public:
  SignalConnection() noexcept = default;
  SignalConnection(gpointer instance, gulong id) noexcept : instance_{instance}, id_{id} {}
  SignalConnection(SignalConnection&& other) noexcept
      : instance_{std::exchange(other.instance_, nullptr)}, id_{std::exchange(other.id_, 0)} {}
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      reset();
      instance_ = std::exchange(other.instance_, nullptr);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~SignalConnection() { reset(); }
  void reset() noexcept {
    if (instance_ && id_ && g_signal_handler_is_connected(instance_, id_)) g_signal_handler_disconnect(instance_, id_);
    instance_ = nullptr;
    id_ = 0;
  }

 private:
  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

}  // namespace orvanel::shell::webview
