// Owning references to GLib/GObject values.
//
// GRef<T> holds one strong reference and drops it when it goes away. Take a
// pointer in with the form that matches how it was handed to you:
//   adopt()    – you already own the reference (a "transfer full" return);
//   ref()      – you borrow it and want your own reference;
//   refSink()  – a floating reference (GtkWidget, GVariant) you want to keep.
// GErrorPtr owns a GError; pass err.out() where a GError** is asked for.
#pragma once

#include <glib-object.h>
#include <gio/gio.h>

#include <memory>
#include <utility>

namespace platform {

template <typename T>
struct GRefTraits {
    static T* ref(T* p) { return static_cast<T*>(g_object_ref(p)); }
    static void unref(T* p) { g_object_unref(p); }
    static T* refSink(T* p) { return static_cast<T*>(g_object_ref_sink(p)); }
};

#define NORAVI_GREF_TRAITS(Type, refFn, unrefFn)          \
    template <>                                          \
    struct GRefTraits<Type> {                            \
        static Type* ref(Type* p) { return refFn(p); }   \
        static void unref(Type* p) { unrefFn(p); }       \
        static Type* refSink(Type* p) { return refFn(p); } \
    };

NORAVI_GREF_TRAITS(GBytes, g_bytes_ref, g_bytes_unref)
NORAVI_GREF_TRAITS(GMainContext, g_main_context_ref, g_main_context_unref)
NORAVI_GREF_TRAITS(GMainLoop, g_main_loop_ref, g_main_loop_unref)
NORAVI_GREF_TRAITS(GHashTable, g_hash_table_ref, g_hash_table_unref)
NORAVI_GREF_TRAITS(GUri, g_uri_ref, g_uri_unref)
NORAVI_GREF_TRAITS(GSource, g_source_ref, g_source_unref)

template <>
struct GRefTraits<GVariant> {
    static GVariant* ref(GVariant* p) { return g_variant_ref(p); }
    static void unref(GVariant* p) { g_variant_unref(p); }
    static GVariant* refSink(GVariant* p) { return g_variant_ref_sink(p); }
};

#undef NORAVI_GREF_TRAITS

template <typename T>
class GRef {
public:
    GRef() = default;
    GRef(std::nullptr_t) {}
    GRef(const GRef& o) : p_(o.p_ ? GRefTraits<T>::ref(o.p_) : nullptr) {}
    GRef(GRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ~GRef() { reset(); }

    GRef& operator=(GRef o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }

    static GRef adopt(T* p) {
        GRef r;
        r.p_ = p;
        return r;
    }
    static GRef ref(T* p) { return adopt(p ? GRefTraits<T>::ref(p) : nullptr); }
    static GRef refSink(T* p) { return adopt(p ? GRefTraits<T>::refSink(p) : nullptr); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // Gives up ownership without dropping the reference.
    [[nodiscard]] T* release() { return std::exchange(p_, nullptr); }

    void reset() {
        if (T* p = std::exchange(p_, nullptr))
            GRefTraits<T>::unref(p);
    }

private:
    T* p_ = nullptr;
};

template <typename T>
GRef<T> adoptGRef(T* p) { return GRef<T>::adopt(p); }

class GErrorPtr {
public:
    GErrorPtr() = default;
    GErrorPtr(const GErrorPtr&) = delete;
    GErrorPtr& operator=(const GErrorPtr&) = delete;
    ~GErrorPtr() { clear(); }

    // For a GError** out-parameter; drops any error held before.
    GError** out() {
        clear();
        return &e_;
    }
    GError* get() const { return e_; }
    GError* operator->() const { return e_; }
    explicit operator bool() const { return e_ != nullptr; }
    const char* message() const { return e_ ? e_->message : ""; }
    void clear() { g_clear_error(&e_); }

private:
    GError* e_ = nullptr;
};

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
// A string allocated by GLib (g_strdup, g_file_get_path, ...).
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GStrvDeleter {
    void operator()(char** v) const { g_strfreev(v); }
};
// A NULL-terminated array of strings allocated by GLib (g_strsplit, ...).
using GStrvPtr = std::unique_ptr<char*, GStrvDeleter>;

}  // namespace platform
