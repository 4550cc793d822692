/** @file
 * The main loop for C callers: contexts of event sources (timeouts, idle
 * callbacks, descriptor watches, child watches, Unix-signal watches) and loops
 * that iterate a context until told to quit.
 *
 * Threads: every function may be called from any thread. A source's callback
 * runs in the thread that iterates the context the source is attached to
 * (y_main_context_iteration or y_main_loop_run), never with a lock of the
 * context held, so it may add and remove sources, its own too. One thread
 * iterates a context at a time; an iteration started in a second thread waits
 * for the first to return. Adding a source from another thread wakes a
 * blocked iteration so that it takes the new source into account.
 *
 * Source ids are never 0 and are unique within their context. A source's
 * DESTROY notify (may be NULL) is called with its USER_DATA once the source is
 * gone: after its callback asked to remove it, after y_source_remove, or when
 * its context is freed. It runs without a lock of the context held, in the
 * thread that removed the source or in the one iterating the context (when
 * the source was being dispatched there).
 *
 * Bad input (a NULL callback, a negative descriptor, an unsupported signal)
 * gives a critical message and 0 instead of a source id. */
#ifndef YLEM_YMAINLOOP_H
#define YLEM_YMAINLOOP_H

#include <sys/types.h>

#include "ylem/ymacros.h"

Y_BEGIN_DECLS

/** A context of event sources. Reference-counted. */
typedef struct _YMainContext YMainContext;
/** A loop that iterates a context until told to quit. Reference-counted. */
typedef struct _YMainLoop YMainLoop;

/** @{ */
/** Priorities: lower values run first. In one iteration only the ready sources
 * of the most urgent ready priority run. */
#define Y_PRIORITY_HIGH (-100)
#define Y_PRIORITY_DEFAULT 0
#define Y_PRIORITY_HIGH_IDLE 100
#define Y_PRIORITY_DEFAULT_IDLE 200
#define Y_PRIORITY_LOW 300
/** @} */

/** @{ */
/** What a source callback returns. */
#define Y_SOURCE_CONTINUE TRUE
#define Y_SOURCE_REMOVE FALSE
/** @} */

/** Conditions of a descriptor watch (the values are poll(2)'s). ERR, HUP and
 * NVAL are always reported. */
typedef enum {
  Y_IO_IN = 0x001,  /**< data to read (POLLIN) */
  Y_IO_PRI = 0x002, /**< urgent data to read (POLLPRI) */
  Y_IO_OUT = 0x004, /**< writing will not block (POLLOUT) */
  Y_IO_ERR = 0x008, /**< an error (POLLERR) */
  Y_IO_HUP = 0x010, /**< hung up (POLLHUP) */
  Y_IO_NVAL = 0x020 /**< not an open descriptor (POLLNVAL) */
} YIOCondition;

/** Releases DATA: a source's or a callback's USER_DATA once it is no longer used. */
typedef void (*YDestroyNotify)(ypointer data);
/** Timeouts, idle callbacks, signal watches: return Y_SOURCE_CONTINUE to keep
 * the source, Y_SOURCE_REMOVE to remove it. */
typedef yboolean (*YSourceFunc)(ypointer user_data);
/** A descriptor watch: FD and the conditions that hold. */
typedef yboolean (*YFdWatchFunc)(int fd, YIOCondition condition, ypointer user_data);
/** A child watch: runs once, with PID's wait status (see waitpid(2)). */
typedef void (*YChildWatchFunc)(pid_t pid, int wait_status, ypointer user_data);

/* Contexts. */

/** The process's default context, made on first use; it is never freed (ref and
 * unref do nothing to it). */
Y_API YMainContext *y_main_context_default(void);
/** A new context with no sources; the caller owns the reference. */
Y_API YMainContext *y_main_context_new(void);
/** Adds a reference to CONTEXT (not NULL) and returns it. */
Y_API YMainContext *y_main_context_ref(YMainContext *context);
/** Drops a reference; the last one frees the context and removes its sources.
 * The context must not be iterating then. NULL is allowed. */
Y_API void y_main_context_unref(YMainContext *context);
/** Waits (when MAY_BLOCK) until a source of CONTEXT (NULL: the default one) is
 * ready, then runs the ready sources of the most urgent priority, in this
 * thread. TRUE when a callback ran. */
Y_API yboolean y_main_context_iteration(YMainContext *context, yboolean may_block);
/** Whether a source of CONTEXT (NULL: the default one) is ready now; runs nothing. */
Y_API yboolean y_main_context_pending(YMainContext *context);
/** Makes a blocked iteration of CONTEXT (NULL: the default one) return. Safe in
 * a signal handler. */
Y_API void y_main_context_wakeup(YMainContext *context);

/** The thread-default context: the context most recently pushed in the calling
 * thread and not yet popped, else the default context. Facilities that deliver
 * callbacks later (settings change notifications) attach them to the
 * thread-default context of the thread that set them up. Pushing CONTEXT (not
 * NULL) takes a reference that popping drops; pops must match pushes, in
 * reverse order and in the same thread (else a critical message). */
Y_API void y_main_context_push_thread_default(YMainContext *context);
/** Pops CONTEXT, the calling thread's most recently pushed context (see
 * y_main_context_push_thread_default), and drops the reference pushing took. */
Y_API void y_main_context_pop_thread_default(YMainContext *context);
/** The calling thread's thread-default context; a new reference. */
Y_API YMainContext *y_main_context_ref_thread_default(void);

/* Loops. */

/** A loop over CONTEXT (NULL: the default one; the loop holds a reference).
 * IS_RUNNING is the initial state y_main_loop_is_running reports. The caller
 * owns the reference. */
Y_API YMainLoop *y_main_loop_new(YMainContext *context, yboolean is_running);
/** Adds a reference to LOOP (not NULL) and returns it. */
Y_API YMainLoop *y_main_loop_ref(YMainLoop *loop);
/** Drops a reference; the last one frees LOOP. NULL is allowed. */
Y_API void y_main_loop_unref(YMainLoop *loop);
/** Iterates the loop's context in this thread until y_main_loop_quit. A quit
 * that came before run is forgotten. */
Y_API void y_main_loop_run(YMainLoop *loop);
/** Makes y_main_loop_run return after the current iteration; from any thread. */
Y_API void y_main_loop_quit(YMainLoop *loop);
/** Whether LOOP is running (or was made with IS_RUNNING and not run yet). */
Y_API yboolean y_main_loop_is_running(const YMainLoop *loop);
/** The loop's context (the loop's reference; not a new one). */
Y_API YMainContext *y_main_loop_get_context(YMainLoop *loop);

/** @name Sources
 * CONTEXT may be NULL for the default context. Each returns the new
 * source's id, or 0 on bad input.
 * @{ */

/** Runs FUNC INTERVAL_MS milliseconds after being added, then every INTERVAL_MS
 * while it returns Y_SOURCE_CONTINUE. */
Y_API yuint y_timeout_add(YMainContext *context, int priority, yuint interval_ms, YSourceFunc func,
                          ypointer user_data, YDestroyNotify destroy);
/** As y_timeout_add with an interval in whole seconds. */
Y_API yuint y_timeout_add_seconds(YMainContext *context, int priority, yuint interval_s,
                                  YSourceFunc func, ypointer user_data, YDestroyNotify destroy);
/** Runs FUNC in every iteration while no more urgent source is ready, until it
 * returns Y_SOURCE_REMOVE. PRIORITY is usually Y_PRIORITY_DEFAULT_IDLE. */
Y_API yuint y_idle_add(YMainContext *context, int priority, YSourceFunc func, ypointer user_data,
                       YDestroyNotify destroy);
/** Runs FUNC while FD (>= 0, still owned by the caller) meets CONDITION. */
Y_API yuint y_fd_watch_add(YMainContext *context, int priority, int fd, YIOCondition condition,
                           YFdWatchFunc func, ypointer user_data, YDestroyNotify destroy);
/** Reaps PID (> 0, a child of this process) when it ends and runs FUNC once
 * with its wait status; the source is then removed. */
Y_API yuint y_child_watch_add(YMainContext *context, int priority, pid_t pid, YChildWatchFunc func,
                              ypointer user_data, YDestroyNotify destroy);
/** Runs FUNC in the loop after SIGNUM arrived (SIGINT, SIGTERM, SIGHUP, SIGUSR1
 * or SIGUSR2; others are bad input), once for any number of arrivals since its
 * last run. While a watch of SIGNUM exists the signal no longer ends the
 * process; removing the last watch restores the earlier disposition. */
Y_API yuint y_unix_signal_add(YMainContext *context, int priority, int signum, YSourceFunc func,
                              ypointer user_data, YDestroyNotify destroy);
/** Removes the source ID of CONTEXT (NULL: the default one); its callback does
 * not run again, even if it is ready in the current iteration. FALSE when
 * CONTEXT has no such source. */
Y_API yboolean y_source_remove(YMainContext *context, yuint id);
/** @} */

Y_END_DECLS

#endif
