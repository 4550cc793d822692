// Closures: reference counting with a floating start, finalize notifiers,
// invocation through the value marshaller or the va_list marshaller, C closures.
#include "ylem/ylog.h"
#include "yobject/yclosure.h"
#include "yobject/ymem.h"

#include <utility>
#include <vector>

namespace {

using Notifiers = std::vector<std::pair<ypointer, YClosureNotify>>;

void finalize(YClosure *closure) {
  closure->is_invalid = TRUE;
  if (auto *list = static_cast<Notifiers *>(closure->notifiers)) {
    for (auto &[data, notify] : *list)
      notify(data, closure);
    delete list;
  }
  y_free(closure);
}

// Invocations running on this thread, innermost first. The caller of an invocation
// holds a reference; when the callback drops the last one, the closure is finalized
// once the outermost invocation of it on this thread returns. This keeps invocation
// free of atomic reference traffic.
// (The flag between the two pointers keeps the compiler from packing their stores into
// one vector store, which costs more on this path than two plain stores.)
struct InvokeFrame {
  YClosure *closure;
  bool finalize_pending;
  InvokeFrame *outer;
};

__attribute__((tls_model("initial-exec"))) thread_local InvokeFrame *invoking = nullptr;

InvokeFrame *outermost_frame(YClosure *closure) {
  InvokeFrame *found = nullptr;
  for (InvokeFrame *f = invoking; f; f = f->outer)
    if (f->closure == closure)
      found = f;
  return found;
}

// Finalizes a closure whose last reference was dropped while it ran; out of line, so that
// the invocation path keeps no registers for it.
[[gnu::noinline, gnu::cold]] void finalize_after_invocation(YClosure *closure) {
  finalize(closure);
}

// Runs CALL with a frame for CLOSURE pushed on this thread's invocations. The outer frame
// stays in a register across the call. A handler rather than a destructor pops the frame
// when CALL throws: the rethrow needs no register kept for the exception.
template <typename Call> inline void run_invocation(YClosure *closure, Call &&call) {
  InvokeFrame *outer = invoking;
  InvokeFrame frame{closure, false, outer};
  invoking = &frame;
  try {
    call();
  } catch (...) {
    invoking = outer;
    if (frame.finalize_pending)
      finalize_after_invocation(frame.closure);
    throw;
  }
  invoking = outer;
  if (__builtin_expect(frame.finalize_pending, false))
    finalize_after_invocation(frame.closure);
}

} // namespace

extern "C" {

YClosure *y_closure_new_simple(yuint sizeof_closure, ypointer data) {
  y_return_val_if_fail(sizeof_closure >= sizeof(YClosure), nullptr);
  auto *closure = static_cast<YClosure *>(y_malloc0(sizeof_closure));
  closure->ref_count = 1;
  closure->floating = TRUE;
  closure->data = data;
  return closure;
}

YClosure *y_closure_ref(YClosure *closure) {
  y_return_val_if_fail(closure != nullptr, nullptr);
  if (__atomic_load_n(&closure->ref_count, __ATOMIC_ACQUIRE) == 0) {
    // Kept by the callback that dropped the last reference while it runs.
    InvokeFrame *frame = outermost_frame(closure);
    y_return_val_if_fail(frame != nullptr && frame->finalize_pending, nullptr);
    frame->finalize_pending = false;
  }
  __atomic_fetch_add(&closure->ref_count, 1, __ATOMIC_RELAXED);
  return closure;
}

void y_closure_unref(YClosure *closure) {
  y_return_if_fail(closure != nullptr && closure->ref_count > 0);
  if (__atomic_sub_fetch(&closure->ref_count, 1, __ATOMIC_ACQ_REL) != 0)
    return;
  if (InvokeFrame *frame = outermost_frame(closure)) {
    frame->finalize_pending = true;
    return;
  }
  finalize(closure);
}

void y_closure_sink(YClosure *closure) {
  y_return_if_fail(closure != nullptr && closure->ref_count > 0);
  // The floating reference is dropped; whoever took a reference keeps the closure.
  if (__atomic_exchange_n(&closure->floating, 0u, __ATOMIC_ACQ_REL))
    y_closure_unref(closure);
}

void y_closure_invalidate(YClosure *closure) {
  y_return_if_fail(closure != nullptr);
  closure->is_invalid = TRUE;
}

void y_closure_add_finalize_notifier(YClosure *closure, ypointer notify_data,
                                     YClosureNotify notify) {
  y_return_if_fail(closure != nullptr && notify != nullptr);
  auto *list = static_cast<Notifiers *>(closure->notifiers);
  if (!list)
    closure->notifiers = list = new Notifiers;
  list->emplace_back(notify_data, notify);
}

void y_closure_set_marshal(YClosure *closure, YClosureMarshal marshal) {
  y_return_if_fail(closure != nullptr);
  closure->marshal = marshal;
}

void y_closure_set_va_marshal(YClosure *closure, YVaClosureMarshal va_marshal) {
  y_return_if_fail(closure != nullptr);
  closure->va_marshal = va_marshal;
}

void y_closure_invoke(YClosure *closure, YValue *return_value, yuint n_param_values,
                      const YValue *param_values, ypointer invocation_hint) {
  y_return_if_fail(closure != nullptr && closure->ref_count > 0);
  y_return_if_fail(closure->marshal != nullptr);
  if (__builtin_expect(closure->is_invalid, 0))
    return;
  run_invocation(closure, [&] {
    closure->marshal(closure, return_value, n_param_values, param_values, invocation_hint, nullptr);
  });
}

yboolean y_closure_invoke_va(YClosure *closure, YValue *return_value, ypointer instance,
                             va_list args, int n_params, YType *param_types) {
  y_return_val_if_fail(closure != nullptr && closure->ref_count > 0, FALSE);
  if (!closure->va_marshal)
    return FALSE;
  if (__builtin_expect(closure->is_invalid, 0))
    return TRUE;
  run_invocation(closure, [&] {
    closure->va_marshal(closure, return_value, instance, args, nullptr, n_params, param_types);
  });
  return TRUE;
}

YClosure *y_cclosure_new(YCallback callback_func, ypointer user_data, YClosureNotify destroy_data) {
  y_return_val_if_fail(callback_func != nullptr, nullptr);
  YClosure *closure = y_closure_new_simple(sizeof(YCClosure), user_data);
  if (destroy_data)
    y_closure_add_finalize_notifier(closure, user_data, destroy_data);
  reinterpret_cast<YCClosure *>(closure)->callback = reinterpret_cast<ypointer>(callback_func);
  return closure;
}

YClosure *y_cclosure_new_swap(YCallback callback_func, ypointer user_data,
                              YClosureNotify destroy_data) {
  YClosure *closure = y_cclosure_new(callback_func, user_data, destroy_data);
  if (closure)
    closure->derivative_flag = TRUE;
  return closure;
}

} // extern "C"
