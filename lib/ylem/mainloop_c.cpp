// The main loop's C interface (include/ylem/ymainloop.h) over ylem::MainContext.
#include <signal.h>

#include <atomic>
#include <climits>
#include <memory>
#include <vector>

#include "ylem/internal/c_support.h"
#include "ylem/internal/log.h"
#include "ylem/internal/mainloop.h"
#include "ylem/internal/mainloop_c.h"
#include "ylem/ymainloop.h"

// Exposes the C++ event loop through reference-counted C handles. A loop handle takes a reference
// on its context handle and gives it back after its own destruction, so the context outlives a
// loop that iterates it. The functions that add sources bundle a C callback, its data and its
// destroy function into one std::function and pass it to the context, with a null handle standing
// for the default context. Arguments are checked before the bundle is made, so a refused add
// returns 0 and leaves the data with the caller.
struct _YMainContext {
  std::atomic<int> ref_count{1};
  ylem::MainContext *context;
  bool owned;
};

// The constructor dereferences its argument, so it must not be null; y_main_loop_new puts the
// default context in place of null first.
struct _YMainLoop {
  std::atomic<int> ref_count{1};
  YMainContext *context;
  ylem::MainLoop loop;
  explicit _YMainLoop(YMainContext *c) : context(c), loop(c->context) {}
};

ylem::MainContext &ylem::context_from_c(YMainContext *context) {
  return context ? *context->context : ylem::MainContext::default_context();
}

namespace {

ylem::MainContext &context_of(YMainContext *context) {
  return ylem::context_from_c(context);
}

// This thread's pushed contexts, the thread-default one last; each holds a reference.
thread_local std::vector<YMainContext *> pushed_contexts;

// std::function needs a copyable callable. Through the shared_ptr, copies of a callback share one
// CUserData, which is destroyed once, with the last copy.
std::shared_ptr<ylem::CUserData> hold(ypointer data, YDestroyNotify destroy) {
  return std::make_shared<ylem::CUserData>(data, destroy);
}

// Comparing with FALSE makes every nonzero result keep the source, not just TRUE.
ylem::SourceFunc source_func(YSourceFunc func, ypointer data, YDestroyNotify destroy) {
  return [func, user = hold(data, destroy)] { return func(user->data()) != FALSE; };
}

} // namespace

extern "C" {

// The static is built on the first call. With owned false, ref and unref leave it alone, so its
// count stays 1 and an unbalanced unref cannot delete it.
YMainContext *y_main_context_default(void) {
  static YMainContext context{{1}, &ylem::MainContext::default_context(), false};
  return &context;
}

YMainContext *y_main_context_new(void) {
  return new _YMainContext{{1}, new ylem::MainContext, true};
}

YMainContext *y_main_context_ref(YMainContext *context) {
  y_return_val_if_fail(context != nullptr, nullptr);
  if (context->owned)
    context->ref_count.fetch_add(1, std::memory_order_relaxed);
  return context;
}

void y_main_context_unref(YMainContext *context) {
  if (!context || !context->owned)
    return;
  // fetch_sub returns the previous count, so 1 means this was the last reference. The
  // acquire-release order makes the writes of threads that released earlier visible to the one
  // that deletes.
  if (context->ref_count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete context->context;
    delete context;
  }
}

void y_main_context_push_thread_default(YMainContext *context) {
  y_return_if_fail(context != nullptr);
  pushed_contexts.push_back(y_main_context_ref(context));
}

void y_main_context_pop_thread_default(YMainContext *context) {
  y_return_if_fail(context != nullptr);
  if (pushed_contexts.empty() || pushed_contexts.back() != context) {
    y_critical("The context popped is not this thread's thread-default context");
    return;
  }
  pushed_contexts.pop_back();
  y_main_context_unref(context);
}

YMainContext *y_main_context_ref_thread_default(void) {
  return y_main_context_ref(pushed_contexts.empty() ? y_main_context_default()
                                                    : pushed_contexts.back());
}

yboolean y_main_context_iteration(YMainContext *context, yboolean may_block) {
  return context_of(context).iteration(may_block);
}

yboolean y_main_context_pending(YMainContext *context) {
  return context_of(context).pending();
}

void y_main_context_wakeup(YMainContext *context) {
  context_of(context).wakeup();
}

YMainLoop *y_main_loop_new(YMainContext *context, yboolean is_running) {
  if (!context)
    context = y_main_context_default();
  // y_main_context_ref returns its argument, so the reference is taken and handed over in one
  // step.
  auto *loop = new _YMainLoop(y_main_context_ref(context));
  if (is_running)
    loop->loop.mark_running();
  return loop;
}

YMainLoop *y_main_loop_ref(YMainLoop *loop) {
  y_return_val_if_fail(loop != nullptr, nullptr);
  loop->ref_count.fetch_add(1, std::memory_order_relaxed);
  return loop;
}

void y_main_loop_unref(YMainLoop *loop) {
  if (!loop)
    return;
  if (loop->ref_count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    // The pointer is read before the delete frees the handle. The context is released only
    // afterwards, because the loop inside still refers to it.
    YMainContext *context = loop->context;
    delete loop;
    y_main_context_unref(context);
  }
}

void y_main_loop_run(YMainLoop *loop) {
  y_return_if_fail(loop != nullptr);
  loop->loop.run();
}

void y_main_loop_quit(YMainLoop *loop) {
  y_return_if_fail(loop != nullptr);
  loop->loop.quit();
}

yboolean y_main_loop_is_running(const YMainLoop *loop) {
  y_return_val_if_fail(loop != nullptr, FALSE);
  return loop->loop.is_running();
}

// The result is borrowed: no reference is added, so a caller that keeps it longer than the loop
// must take one itself.
YMainContext *y_main_loop_get_context(YMainLoop *loop) {
  y_return_val_if_fail(loop != nullptr, nullptr);
  return loop->context;
}

yuint y_timeout_add(YMainContext *context, int priority, yuint interval_ms, YSourceFunc func,
                    ypointer user_data, YDestroyNotify destroy) {
  y_return_val_if_fail(func != nullptr, 0);
  return context_of(context).add_timeout(interval_ms, source_func(func, user_data, destroy),
                                         priority);
}

yuint y_timeout_add_seconds(YMainContext *context, int priority, yuint interval_s, YSourceFunc func,
                            ypointer user_data, YDestroyNotify destroy) {
  y_return_val_if_fail(func != nullptr, 0);
  // Saturates rather than wraps. With a 32-bit unsigned, the limit is 4294967: that many seconds
  // give 4294967000 ms, and 4294968 give UINT_MAX ms.
  unsigned ms = interval_s > UINT_MAX / 1000 ? UINT_MAX : interval_s * 1000;
  return y_timeout_add(context, priority, ms, func, user_data, destroy);
}

yuint y_idle_add(YMainContext *context, int priority, YSourceFunc func, ypointer user_data,
                 YDestroyNotify destroy) {
  y_return_val_if_fail(func != nullptr, 0);
  return context_of(context).add_idle(source_func(func, user_data, destroy), priority);
}

yuint y_fd_watch_add(YMainContext *context, int priority, int fd, YIOCondition condition,
                     YFdWatchFunc func, ypointer user_data, YDestroyNotify destroy) {
  y_return_val_if_fail(fd >= 0, 0);
  y_return_val_if_fail(func != nullptr, 0);
  // The casts carry the condition bits across unchanged in both directions, so YIOCondition must
  // use the same values as ylem::IOCondition.
  auto cb = [func, user = hold(user_data, destroy)](int watched, ylem::IOCondition got) {
    return func(watched, static_cast<YIOCondition>(static_cast<unsigned>(got)), user->data()) !=
           FALSE;
  };
  return context_of(context).add_fd_watch(
      fd, static_cast<ylem::IOCondition>(static_cast<unsigned>(condition)), std::move(cb),
      priority);
}

yuint y_child_watch_add(YMainContext *context, int priority, pid_t pid, YChildWatchFunc func,
                        ypointer user_data, YDestroyNotify destroy) {
  // To waitpid, 0 and negative values mean a group of children or any child, so only a positive
  // pid names a single process.
  y_return_val_if_fail(pid > 0, 0);
  y_return_val_if_fail(func != nullptr, 0);
  auto cb = [func, user = hold(user_data, destroy)](pid_t child, int status) {
    func(child, status, user->data());
  };
  return context_of(context).add_child_watch(pid, std::move(cb), priority);
}

yuint y_unix_signal_add(YMainContext *context, int priority, int signum, YSourceFunc func,
                        ypointer user_data, YDestroyNotify destroy) {
  y_return_val_if_fail(signum == SIGINT || signum == SIGTERM || signum == SIGHUP ||
                           signum == SIGUSR1 || signum == SIGUSR2,
                       0);
  y_return_val_if_fail(func != nullptr, 0);
  return context_of(context).add_signal_watch(signum, source_func(func, user_data, destroy),
                                              priority);
}

yboolean y_source_remove(YMainContext *context, yuint id) {
  return context_of(context).remove_source(id);
}

} // extern "C"
