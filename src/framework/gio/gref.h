// Ownership of GLib values, one idiom for the backend and its tests. This header knows GLib's
// own types; the WebKit and GTK layers add the reference-counted types of their own with
// TARNWICK_GREF_TRAITS and GFree.
//
// GRef<T> holds one reference to a reference-counted value. Constructed from a pointer it
// takes a reference of its own, so the caller keeps whatever it had:
//
//   GRef<JSCContext> context(jsc_value_get_context(value));   // borrowed: referenced
//
// adopt_gref() takes over the reference the caller owns, without adding one; it is for
// what a _new() function or any "transfer full" result hands over:
//
//   auto stream = adopt_gref(g_memory_input_stream_new_from_bytes(bytes.get()));
//
// GUnique<T> owns a value that has exactly one owner and is freed rather than released
// (GError, g_malloc'ed strings, lists); GChars is the owned-string case. GUniqueOut<T>
// receives such a value through an out parameter (GError** and the like).
#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <memory>
#include <utility>

namespace fw::gio {

// How a type takes and drops a reference. The general case is a GObject: a floating
// reference (a widget that nobody holds yet) is sunk and becomes the holder's own.
template <class T>
struct GRefTraits {
  static T* ref(T* p) { return static_cast<T*>(g_object_ref_sink(p)); }
  static void unref(T* p) { g_object_unref(p); }
  static bool floating(T* p) { return g_object_is_floating(p); }
};

// Reference-counted types that are not GObjects. Used inside namespace fw::gio, also by the
// headers that add a library's own types.
#define TARNWICK_GREF_TRAITS(Type, ref_fn, unref_fn) \
  template <>                                        \
  struct GRefTraits<Type> {                          \
    static Type* ref(Type* p) { return ref_fn(p); }  \
    static void unref(Type* p) { unref_fn(p); }      \
    static bool floating(Type*) { return false; }    \
  }
TARNWICK_GREF_TRAITS(GBytes, g_bytes_ref, g_bytes_unref);
TARNWICK_GREF_TRAITS(GSource, g_source_ref, g_source_unref);
TARNWICK_GREF_TRAITS(GMainContext, g_main_context_ref, g_main_context_unref);
TARNWICK_GREF_TRAITS(GMainLoop, g_main_loop_ref, g_main_loop_unref);
TARNWICK_GREF_TRAITS(GHashTable, g_hash_table_ref, g_hash_table_unref);
TARNWICK_GREF_TRAITS(GUri, g_uri_ref, g_uri_unref);

// A GVariant made by g_variant_new() is floating, like a widget: referencing it sinks it.
template <>
struct GRefTraits<GVariant> {
  static GVariant* ref(GVariant* p) { return g_variant_ref_sink(p); }
  static void unref(GVariant* p) { g_variant_unref(p); }
  static bool floating(GVariant* p) { return g_variant_is_floating(p); }
};

template <class T>
class GRef;
template <class T>
GRef<T> adopt_gref(T* owned);

// One reference to a T (see the top of this file).
template <class T>
class GRef {
 public:
  GRef() = default;
  GRef(std::nullptr_t) {}
  // References `p`; the caller keeps its own reference, if it had one.
  explicit GRef(T* p) : p_(p ? GRefTraits<T>::ref(p) : nullptr) {}
  GRef(const GRef& other) : GRef(other.p_) {}
  GRef(GRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  GRef& operator=(GRef other) noexcept {
    swap(other);
    return *this;
  }
  ~GRef() {
    if (p_) GRefTraits<T>::unref(p_);
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() { GRef().swap(*this); }
  // Hands the reference over to the caller, for a function that takes ownership of it.
  [[nodiscard]] T* leak_ref() { return std::exchange(p_, nullptr); }
  void swap(GRef& other) noexcept { std::swap(p_, other.p_); }

  friend bool operator==(const GRef& a, const GRef& b) { return a.p_ == b.p_; }
  friend bool operator==(const GRef& a, const T* b) { return a.p_ == b; }

 private:
  friend GRef adopt_gref<T>(T* owned);
  struct Adopt {};
  GRef(T* owned, Adopt) : p_(owned) {}

  T* p_ = nullptr;
};

// Takes over the reference that the caller owns. A floating reference is nobody's to hand
// over: reference it with GRef<T>(p) instead, which sinks it.
template <class T>
[[nodiscard]] GRef<T> adopt_gref(T* owned) {
  if (owned && GRefTraits<T>::floating(owned))
    g_critical("adopt_gref: a floating reference is not owned; reference it instead");
  return GRef<T>(owned, typename GRef<T>::Adopt{});
}

// How a value with one owner is freed.
template <class T>
struct GFree;
template <>
struct GFree<char> {
  void operator()(char* p) const { g_free(p); }
};
template <>
struct GFree<char*> {  // a NULL-terminated array of strings
  void operator()(char** p) const { g_strfreev(p); }
};
template <>
struct GFree<GError> {
  void operator()(GError* p) const { g_error_free(p); }
};
template <>
struct GFree<GList> {  // the list only; its elements belong to someone else
  void operator()(GList* p) const { g_list_free(p); }
};
template <>
struct GFree<GSList> {  // the list only
  void operator()(GSList* p) const { g_slist_free(p); }
};
template <>
struct GFree<GKeyFile> {
  void operator()(GKeyFile* p) const { g_key_file_free(p); }
};

template <class T>
using GUnique = std::unique_ptr<T, GFree<T>>;
// A g_malloc'ed string.
using GChars = GUnique<char>;

// Receives a value with one owner through an out parameter:
//
//   GUniqueOut<GError> error;
//   if (!g_app_info_launch_default_for_uri(uri, nullptr, error.out())) use(error->message);
template <class T>
class GUniqueOut {
 public:
  GUniqueOut() = default;
  GUniqueOut(const GUniqueOut&) = delete;
  GUniqueOut& operator=(const GUniqueOut&) = delete;
  ~GUniqueOut() { reset(); }

  // Where the function writes; what was held before is freed first.
  T** out() {
    reset();
    return &p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  GUnique<T> release() { return GUnique<T>(std::exchange(p_, nullptr)); }
  void reset() {
    if (p_) GFree<T>()(std::exchange(p_, nullptr));
  }

 private:
  T* p_ = nullptr;
};

}  // namespace fw::gio
