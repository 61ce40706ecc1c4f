#pragma once

// Owners for C references of GLib and GTK. Glue only: never include from pure code.

#include <gio/gio.h>
#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>
#include <utility>

namespace orvanel::shell {

template <auto FreeFn>
struct CFree {
  void operator()(auto* p) const noexcept {
    if (p) FreeFn(p);
  }
};

inline void unref_gobject(gpointer p) noexcept { g_object_unref(p); }

template <class T>
using GObjectPtr = std::unique_ptr<T, CFree<unref_gobject>>;
using GCharPtr = std::unique_ptr<gchar, CFree<g_free>>;
using GStrvPtr = std::unique_ptr<gchar*, CFree<g_strfreev>>;
using GErrorPtr = std::unique_ptr<GError, CFree<g_error_free>>;
using GVariantPtr = std::unique_ptr<GVariant, CFree<g_variant_unref>>;
using GMainContextPtr = std::unique_ptr<GMainContext, CFree<g_main_context_unref>>;
using GSourcePtr = std::unique_ptr<GSource, CFree<g_source_unref>>;
using GBytesPtr = std::unique_ptr<GBytes, CFree<g_bytes_unref>>;

// "transfer full": the caller already owns the reference.
template <class T>
GObjectPtr<T> adopt(T* p) noexcept {
  return GObjectPtr<T>{p};
}

// "transfer none": take a reference of our own (sinking a floating one).
template <class T>
GObjectPtr<T> retain(T* p) noexcept {
  return GObjectPtr<T>{p ? static_cast<T*>(g_object_ref_sink(p)) : nullptr};
}

// A GError's message, or a fallback; takes ownership of `raw`.
inline std::string take_error_message(GError* raw, const char* fallback = "unknown GLib error") {
  GErrorPtr e{raw};
  return e && e->message ? e->message : fallback;
}

// A signal handler connection, disconnected when this owner goes. It hears
// of the instance's end, so it may outlive the instance it observes. (A
// handler whose data is its own and lives exactly as long as the emitter,
// such as a button's action, is connected with g_signal_connect_data and a
// destroy notify instead: nothing of ours holds it.)
class SignalConnection {
 public:
  SignalConnection() noexcept = default;
  SignalConnection(gpointer instance, gulong id) noexcept : instance_{instance}, id_{id} { watch(); }
  SignalConnection(SignalConnection&& o) noexcept { take(o); }
  SignalConnection& operator=(SignalConnection&& o) noexcept {
    if (this != &o) {
      disconnect();
      take(o);
    }
    return *this;
  }
  ~SignalConnection() { disconnect(); }

  void disconnect() noexcept {
    if (instance_ == nullptr) return;
    unwatch();
    if (id_ != 0 && g_signal_handler_is_connected(instance_, id_)) g_signal_handler_disconnect(instance_, id_);
    instance_ = nullptr;
    id_ = 0;
  }

 private:
  // GObject clears instance_ when the instance is disposed.
  void watch() noexcept {
    if (instance_ != nullptr) g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
  }
  void unwatch() noexcept {
    if (instance_ != nullptr) g_object_remove_weak_pointer(G_OBJECT(instance_), &instance_);
  }
  void take(SignalConnection& o) noexcept {
    o.unwatch();
    instance_ = std::exchange(o.instance_, nullptr);
    id_ = std::exchange(o.id_, 0);
    watch();
  }

  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

// A source attached to the default main context by us, destroyed when this
// owner goes or is reset, so that work scheduled there cannot outlive what
// it works on. Resetting after the source has run and ended is harmless.
class OwnedSource {
 public:
  OwnedSource() noexcept = default;
  explicit OwnedSource(GSourcePtr attached) noexcept : source_{std::move(attached)} {}
  OwnedSource(OwnedSource&& o) noexcept = default;
  OwnedSource& operator=(OwnedSource&& o) noexcept {
    if (this != &o) {
      reset();
      source_ = std::move(o.source_);
    }
    return *this;
  }
  ~OwnedSource() { reset(); }

  void reset() noexcept {
    if (source_) g_source_destroy(source_.get());
    source_.reset();
  }
  // Attached and not yet ended.
  bool pending() const noexcept { return source_ && !g_source_is_destroyed(source_.get()); }

 private:
  GSourcePtr source_;
};

}  // namespace orvanel::shell
