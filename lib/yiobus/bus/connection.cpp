// Connections: opening, the message filter that routes signals and method calls,
// synchronous calls, signal emission, subscriptions and name watches.
#include "yiobus/internal/bus/connection.h"

#include <sys/stat.h>

#include <utility>

#include "yiobus/internal/bus/connection_state.h"
#include "yiobus/internal/bus/message.h"
#include "yiobus/internal/bus/names.h"
#include "ylem/internal/files.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/strings.h"

namespace ylem::bus {
namespace {

DBusHandlerResult filter(DBusConnection *, DBusMessage *message, void *data);

void apply_owner_change(Connection &c, unsigned watch_id, const std::optional<std::string> &owner);

// Tries DBUS_SESSION_BUS_ADDRESS first, then the socket named bus under XDG_RUNTIME_DIR: with
// /run/user/1000 the result is unix:path=/run/user/1000/bus. An empty variable counts as unset.
// Without either, the result is nullopt, which Connection::get turns into an error.
std::optional<std::string> session_address() {
  if (auto a = getenv_str("DBUS_SESSION_BUS_ADDRESS"); a && !a->empty())
    return a;
  // The per-user bus socket that a session manager provides.
  if (auto runtime = getenv_str("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
    std::string path = *runtime + "/bus";
    struct stat st;
    // The path is taken only when it is an existing socket owned by the current user; a plain
    // file, or a socket of another user, falls through to nullopt.
    if (stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid())
      return "unix:path=" + path;
  }
  return std::nullopt;
}

std::string system_address() {
  if (auto a = getenv_str("DBUS_SYSTEM_BUS_ADDRESS"); a && !a->empty())
    return *a;
  return "unix:path=/var/run/dbus/system_bus_socket";
}

// A message whose reply must match the expected names before it goes out.
Status check_call_names(const std::optional<std::string> &destination, std::string_view path,
                        std::string_view interface_name, std::string_view member) {
  // An absent destination is accepted: a call on a peer connection needs none, and a signal
  // without one is a broadcast.
  if (destination && !is_name(*destination))
    return bus_error(BusError::invalid_args,
                     strprintf(_("“%s” is not a valid bus name"), destination->c_str()));
  // The views need not end in a null byte, so they are printed with an explicit length.
  if (!is_object_path(path))
    return bus_error(BusError::invalid_args, strprintf(_("“%.*s” is not a valid object path"),
                                                       (int)path.size(), path.data()));
  if (!is_interface_name(interface_name))
    return bus_error(BusError::invalid_args,
                     strprintf(_("“%.*s” is not a valid interface name"),
                               (int)interface_name.size(), interface_name.data()));
  if (!is_member_name(member))
    return bus_error(BusError::invalid_args, strprintf(_("“%.*s” is not a valid member name"),
                                                       (int)member.size(), member.data()));
  return ok();
}

// Appends to out rather than returning a string, so match_rule_for can build the rule in one
// buffer. The value it's is appended as 'it'\''s': the quoted run is closed, an escaped apostrophe
// is added and a new run is opened.
void quote_rule_value(std::string &out, std::string_view value) {
  // Match rules quote with apostrophes; an apostrophe itself is written '\''.
  out += '\'';
  for (char c : value) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
}

// Gives the first argument if it is a string or an object path. A message with no arguments, or
// with a first argument of another type, gives an empty string, which is then compared with the
// filter like any other value.
std::string arg0_of(DBusMessage *message) {
  DBusMessageIter iter;
  if (!dbus_message_iter_init(message, &iter))
    return {};
  int type = dbus_message_iter_get_arg_type(&iter);
  if (type != DBUS_TYPE_STRING && type != DBUS_TYPE_OBJECT_PATH)
    return {};
  const char *s = nullptr;
  dbus_message_iter_get_basic(&iter, &s);
  return s ? s : "";
}

void dispatch_signal(Connection &c, Connection::State &s, DBusMessage *message) {
  const char *sender = dbus_message_get_sender(message);
  const char *path = dbus_message_get_path(message);
  const char *iface = dbus_message_get_interface(message);
  const char *member = dbus_message_get_member(message);
  std::string sender_s = sender ? sender : "", path_s = path ? path : "",
              iface_s = iface ? iface : "", member_s = member ? member : "";
  std::optional<std::string> arg0;
  std::optional<Variant> body;
  std::vector<unsigned> ids;
  {
    MutexLock lock(s.mutex);
    for (auto &[id, sub] : s.subscriptions)
      ids.push_back(id);
  }
  for (unsigned id : ids) {
    SignalCallback callback;
    {
      // Reached by id each time: an earlier callback may have removed it.
      MutexLock lock(s.mutex);
      auto it = s.subscriptions.find(id);
      if (it == s.subscriptions.end())
        continue;
      const SignalFilter &f = it->second.filter;
      // A signal carries its sender's unique name: a well-known name in the filter is
      // matched by the bus, through the subscription's match rule.
      bool sender_is_unique =
          f.sender && ((*f.sender)[0] == ':' || *f.sender == DBUS_SERVICE_DBUS || !s.unique_name);
      if ((sender_is_unique && *f.sender != sender_s) ||
          (f.object_path && *f.object_path != path_s) ||
          (f.interface_name && *f.interface_name != iface_s) || (f.member && *f.member != member_s))
        continue;
      if (f.arg0) {
        if (!arg0)
          arg0 = arg0_of(message);
        if (*arg0 != *f.arg0)
          continue;
      }
      callback = it->second.callback; // the subscription may go inside the call
    }
    if (!body) {
      auto read = message_read_body(message);
      if (!read)
        return; // a body that does not read is not delivered to anyone
      body = std::move(*read);
    }
    callback(c, sender_s, path_s, iface_s, member_s, *body);
  }
}

DBusHandlerResult filter(DBusConnection *, DBusMessage *message, void *data) {
  auto *c = static_cast<Connection *>(data);
  // A callback may drop the last outside reference to the connection; this one keeps it alive
  // until the filter returns.
  auto keep = c->shared_from_this();
  switch (dbus_message_get_type(message)) {
  case DBUS_MESSAGE_TYPE_SIGNAL:
    // libdbus itself queues this signal when the transport goes away. It never reaches
    // subscribers; it only marks the connection closed.
    if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected"))
      c->close();
    else
      dispatch_signal(*c, ConnectionAccess::state(*c), message);
    // Signals are reported as not handled so that other filters on the same connection still see
    // them.
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  case DBUS_MESSAGE_TYPE_METHOD_CALL:
    return export_handle_method_call(*c, message) ? DBUS_HANDLER_RESULT_HANDLED
                                                  : DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  default:
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }
}

// The reply callback of one pending call. libdbus runs the notify in the thread that
// dispatches and may free the waiter in another, ordered by its own reference count; the
// mutex makes that order one the program (and ThreadSanitizer) can see.
struct ReplyWaiter {
  Mutex mutex;
  std::function<void(DBusMessage *reply)> on_reply Y_GUARDED_BY(mutex); // empty once delivered
};

std::function<void(DBusMessage *reply)> take_on_reply(ReplyWaiter &waiter) {
  MutexLock lock(waiter.mutex);
  return std::exchange(waiter.on_reply, nullptr);
}

void deliver_reply(DBusPendingCall *pending, ReplyWaiter &waiter) {
  auto on_reply = take_on_reply(waiter);
  if (!on_reply)
    return;
  MessagePtr reply(dbus_pending_call_steal_reply(pending));
  on_reply(reply.get());
}

void on_pending_notify(DBusPendingCall *pending, void *data) {
  deliver_reply(pending, **static_cast<std::shared_ptr<ReplyWaiter> *>(data));
}

void free_waiter(void *data) {
  auto *waiter = static_cast<std::shared_ptr<ReplyWaiter> *>(data);
  // Dropped after the lock, which orders it after a delivery in another thread.
  auto undelivered = take_on_reply(**waiter);
  delete waiter;
}

Error disconnected_error() {
  return bus_error(BusError::disconnected, _("The connection is closed"));
}

// Takes every outstanding call out of the state and stops libdbus from completing them;
// end_calls then ends them.
std::map<unsigned, OutstandingCall> take_calls(Connection::State &s) {
  std::map<unsigned, OutstandingCall> calls;
  {
    MutexLock lock(s.mutex);
    calls.swap(s.calls);
  }
  for (auto &[id, call] : calls) {
    dbus_pending_call_cancel(call.pending);
    dbus_pending_call_unref(call.pending);
    call.pending = nullptr;
  }
  return calls;
}

// Runs each call's callback with a disconnected error, then drops the callback.
void end_calls(Connection &c, std::map<unsigned, OutstandingCall> &calls) {
  for (auto &[id, call] : calls) {
    call.done(c, disconnected_error());
    call.done = nullptr;
  }
}

} // namespace

Error bus_error(BusError code, std::string message) {
  return Error(error_domain::bus, code, std::move(message));
}

void init_dbus_threads() {
  // A guarded local static rather than call_once: the uncontended first call makes no
  // system call.
  [[maybe_unused]] static const bool initialised = dbus_threads_init_default();
}

DBusPendingCall *send_with_reply_callback(DBusConnection *connection, DBusMessage *message,
                                          int timeout_ms,
                                          std::function<void(DBusMessage *reply)> on_reply) {
  DBusPendingCall *pending = nullptr;
  if (!dbus_connection_send_with_reply(connection, message, &pending, timeout_ms) || !pending)
    return nullptr;
  auto waiter = std::make_shared<ReplyWaiter>();
  {
    MutexLock lock(waiter->mutex); // not shared yet; for the analysis
    waiter->on_reply = std::move(on_reply);
  }
  if (!dbus_pending_call_set_notify(pending, on_pending_notify,
                                    new std::shared_ptr<ReplyWaiter>(waiter), free_waiter)) {
    dbus_pending_call_cancel(pending);
    dbus_pending_call_unref(pending);
    return nullptr;
  }
  // The main loop may have taken the reply in between: then the notify never runs.
  if (dbus_pending_call_get_completed(pending)) {
    dbus_pending_call_ref(pending);
    MainContext::default_context().add_idle(
        [pending, waiter]() {
          deliver_reply(pending, *waiter);
          dbus_pending_call_unref(pending);
          return false;
        },
        PRIORITY_DEFAULT);
  }
  return pending;
}

// Sorts D-Bus errors into the BusError domain. Timeouts and disconnection have codes of their own,
// with a default text if the message is empty. Any other name becomes remote with the name in
// front, for example org.example.Error.Busy: try later. An error without a name is treated as
// DBUS_ERROR_FAILED.
Error error_from_dbus(const DBusError &error) {
  std::string name = error.name ? error.name : DBUS_ERROR_FAILED;
  std::string text = error.message ? error.message : "";
  if (name == DBUS_ERROR_NO_REPLY || name == DBUS_ERROR_TIMEOUT || name == DBUS_ERROR_TIMED_OUT)
    return bus_error(BusError::timed_out, text.empty() ? _("Timeout was reached") : text);
  if (name == DBUS_ERROR_DISCONNECTED)
    return bus_error(BusError::disconnected, text.empty() ? _("The connection is closed") : text);
  return bus_error(BusError::remote, name + ": " + text);
}

// Builds the rule text that the bus uses for routing; unset fields are left out and so match
// anything. A filter with only member Changed and path /a gives
// type='signal',member='Changed',path='/a'. The field order is fixed, so equal filters give equal
// text.
std::string match_rule_for(const SignalFilter &s) {
  std::string rule = "type='signal'";
  auto add = [&](const char *key, const std::optional<std::string> &value) {
    if (!value)
      return;
    rule += ',';
    rule += key;
    rule += '=';
    quote_rule_value(rule, *value);
  };
  add("sender", s.sender);
  add("interface", s.interface_name);
  add("member", s.member);
  add("path", s.object_path);
  add("arg0", s.arg0);
  return rule;
}

Connection::Connection(std::unique_ptr<State> state) : s_(std::move(state)) {
  s_->self = this;
}

std::shared_ptr<Connection> Connection::adopt(DBusConnection *connection, bool registered) {
  init_dbus_threads();
  auto state = std::make_unique<State>();
  state->connection = connection;
  if (registered) {
    const char *name = dbus_bus_get_unique_name(connection);
    if (name)
      state->unique_name = name;
  }
  auto c = std::make_shared<Connection>(std::move(state));
  dbus_connection_set_exit_on_disconnect(connection, FALSE);
  c->s_->filter_added = dbus_connection_add_filter(connection, filter, c.get(), nullptr);
  export_claim_unclaimed_calls(*c);
  c->s_->hooks = std::make_shared<LoopHooks>();
  c->s_->hooks->attach(connection);
  return c;
}

static Result<std::shared_ptr<Connection>> open_connection(std::string_view address,
                                                           bool registered) {
  init_dbus_threads();
  std::string addr(address);
  ScopedDBusError err;
  DBusConnection *connection = dbus_connection_open_private(addr.c_str(), err.get());
  if (!connection)
    return bus_error(BusError::failed, err.message_or(_("Connection failed")));
  if (registered && !dbus_bus_register(connection, err.get())) {
    Error e = bus_error(BusError::failed, err.message_or(_("Registration failed")));
    // A private connection must be closed before its last reference is dropped, so the order of
    // these two calls matters.
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return e;
  }
  return Connection::adopt(connection, registered);
}

Result<std::shared_ptr<Connection>> Connection::for_address(std::string_view address) {
  return open_connection(address, false);
}

Result<std::shared_ptr<Connection>> Connection::for_bus_address(std::string_view address) {
  return open_connection(address, true);
}

Result<std::shared_ptr<Connection>> Connection::get(BusType type) {
  // Shared for the life of the process: never destroyed, so that no static destructor
  // runs after the main context it is attached to.
  static Mutex shared_mutex;
  static auto *shared Y_PT_GUARDED_BY(shared_mutex) =
      new std::map<BusType, std::shared_ptr<Connection>>();
  MutexLock lock(shared_mutex);
  auto it = shared->find(type);
  if (it != shared->end() && !it->second->is_closed())
    return it->second;
  std::string address;
  if (type == BusType::session) {
    auto a = session_address();
    if (!a)
      return bus_error(BusError::failed,
                       _("Cannot find the session bus: DBUS_SESSION_BUS_ADDRESS is not set"));
    address = *a;
  } else {
    address = system_address();
  }
  auto c = open_connection(address, true);
  if (!c)
    return c;
  (*shared)[type] = *c;
  return c;
}

Connection::~Connection() {
  if (s_->hooks) {
    s_->hooks->suspend();
    s_->hooks->detach();
  }
  // Calls the callbacks below make are refused; a name still being asked for is not
  // reported lost to a connection that is going.
  if (!s_->closed.exchange(true))
    dbus_connection_close(s_->connection);
  std::map<unsigned, OwnedName> owned_names;
  {
    MutexLock lock(s_->mutex);
    owned_names.swap(s_->owned_names);
  }
  auto calls = take_calls(*s_);
  end_calls(*this, calls);
  MutexLock lock(s_->mutex);
  for (auto &[id, w] : s_->watches)
    if (w.pending) {
      dbus_pending_call_cancel(w.pending);
      dbus_pending_call_unref(w.pending);
    }
  export_release_unclaimed_calls(*this);
  if (s_->filter_added)
    dbus_connection_remove_filter(s_->connection, filter, this);
  dbus_connection_unref(s_->connection);
}

const std::optional<std::string> &Connection::unique_name() const {
  return s_->unique_name;
}
bool Connection::is_closed() const {
  // The flag alone is not enough: the peer may have gone while the Disconnected signal is still
  // waiting to be dispatched.
  return s_->closed || !dbus_connection_get_is_connected(s_->connection);
}
DBusConnection *Connection::raw() const {
  return s_->connection;
}

void Connection::close() {
  if (s_->closed.exchange(true))
    return;
  // Closing frees the watches in this thread: the loop's thread must not be handling one.
  if (s_->hooks)
    s_->hooks->suspend();
  dbus_connection_close(s_->connection);
  // Outstanding calls end disconnected, from the main loop like their replies; the
  // connection stays until they have.
  auto calls = std::make_shared<std::map<unsigned, OutstandingCall>>(take_calls(*s_));
  if (calls->empty())
    return;
  auto self = weak_from_this().lock();
  if (!self)
    return end_calls(*this, *calls);
  MainContext::default_context().add_idle(
      [self, calls]() {
        end_calls(*self, *calls);
        return false;
      },
      PRIORITY_DEFAULT);
}

Status Connection::flush() {
  if (is_closed())
    return bus_error(BusError::disconnected, _("The connection is closed"));
  dbus_connection_flush(s_->connection);
  return ok();
}

namespace {

// Shared by call_sync and call. Names are checked before the message is built, because libdbus
// treats a malformed name as a programming error and returns null, which would be reported here as
// lack of memory.
Result<MessagePtr> new_call_message(Connection &c, const CallOptions &call) {
  if (auto st = check_call_names(call.destination, call.object_path, call.interface_name,
                                 call.method_name);
      !st)
    return std::move(st).error();
  if (c.is_closed())
    return bus_error(BusError::disconnected, _("The connection is closed"));
  // Copied because libdbus needs null-terminated strings and the views do not promise that.
  std::string path(call.object_path), iface(call.interface_name), member(call.method_name);
  MessagePtr message(
      dbus_message_new_method_call(call.destination ? call.destination->c_str() : nullptr,
                                   path.c_str(), iface.c_str(), member.c_str()));
  if (!message)
    return bus_error(BusError::failed, _("Out of memory"));
  if (call.parameters)
    if (auto st = message_append_body(message.get(), *call.parameters); !st)
      return std::move(st).error();
  if (call.flags & CALL_FLAGS_NO_AUTO_START)
    dbus_message_set_auto_start(message.get(), FALSE);
  return message;
}

// Zero and negative values select the default: 0 and -1 both give default_call_timeout_ms, while
// 500 stays 500.
int timeout_of(const CallOptions &call) {
  return call.timeout_ms <= 0 ? default_call_timeout_ms : call.timeout_ms;
}

// Turns an error reply into an Error and any other reply into its body. With a null reply_type any
// body is accepted; otherwise a body of type (u) where (s) was expected gives unexpected_reply.
Result<Variant> read_reply(DBusMessage *reply, std::string_view method_name,
                           const VariantType *reply_type) {
  if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) {
    ScopedDBusError err;
    dbus_set_error_from_message(err.get(), reply);
    return error_from_dbus(*err);
  }
  auto body = message_read_body(reply);
  if (!body)
    return body;
  if (reply_type && !body->is_of_type(*reply_type))
    return bus_error(BusError::unexpected_reply,
                     strprintf(_("Method ‘%.*s’ returned type ‘%.*s’, but expected ‘%s’"),
                               (int)method_name.size(), method_name.data(),
                               (int)body->type_string().size(), body->type_string().data(),
                               reply_type->str().c_str()));
  return body;
}

} // namespace

// Blocks the calling thread until the reply or the timeout. Signals and calls that arrive
// meanwhile stay queued in libdbus and are dispatched later, so no subscription callback runs from
// inside this wait.
Result<Variant> Connection::call_sync(const CallOptions &call) {
  auto message = new_call_message(*this, call);
  if (!message)
    return std::move(message).error();
  ScopedDBusError err;
  MessagePtr reply(dbus_connection_send_with_reply_and_block(s_->connection, message->get(),
                                                             timeout_of(call), err.get()));
  // An error reply also ends up here: the blocking send puts it into err and returns null.
  if (!reply)
    return error_from_dbus(*err);
  return read_reply(reply.get(), call.method_name, call.reply_type);
}

void Connection::call(const CallOptions &call, CallDoneCallback done) {
  auto report_later = [this, &done](Error e) {
    MainContext::default_context().add_idle(
        [weak = weak_from_this(), done = std::move(done), e = std::move(e)]() {
          if (auto c = weak.lock())
            done(*c, e);
          return false;
        },
        PRIORITY_DEFAULT);
  };
  auto message = new_call_message(*this, call);
  if (!message)
    return report_later(std::move(message).error());
  std::optional<VariantType> reply_type;
  if (call.reply_type)
    reply_type = *call.reply_type;
  // Held until the call is in the state: its reply waits for it there.
  MutexLock lock(s_->mutex);
  if (s_->closed) // closed since the check: close() has taken the calls already
    return report_later(disconnected_error());
  unsigned id = s_->next_id++;
  DBusPendingCall *pending = send_with_reply_callback(
      s_->connection, message->get(), timeout_of(call),
      [weak = weak_from_this(), id, member = std::string(call.method_name),
       reply_type](DBusMessage *reply) {
        auto c = weak.lock();
        if (!c)
          return;
        Connection::State &s = ConnectionAccess::state(*c);
        auto outstanding = take_locked(s, &Connection::State::calls, id);
        if (!outstanding)
          return; // ended by close()
        dbus_pending_call_unref(outstanding->pending);
        if (!reply)
          outstanding->done(*c, disconnected_error());
        else
          outstanding->done(*c, read_reply(reply, member, reply_type ? &*reply_type : nullptr));
      });
  if (!pending)
    return report_later(disconnected_error());
  s_->calls.emplace(id, OutstandingCall{pending, std::move(done)});
}

// A destination makes this a directed signal; without one it is a broadcast. Success means that
// the message was queued, not that it was received; flush() blocks until the queue is written out.
Status Connection::emit_signal(const std::optional<std::string> &destination,
                               std::string_view object_path, std::string_view interface_name,
                               std::string_view signal_name,
                               const std::optional<Variant> &parameters) {
  if (auto st = check_call_names(destination, object_path, interface_name, signal_name); !st)
    return st;
  if (is_closed())
    return bus_error(BusError::disconnected, _("The connection is closed"));
  std::string path(object_path), iface(interface_name), member(signal_name);
  MessagePtr message(dbus_message_new_signal(path.c_str(), iface.c_str(), member.c_str()));
  if (!message)
    return bus_error(BusError::failed, _("Out of memory"));
  if (destination)
    dbus_message_set_destination(message.get(), destination->c_str());
  if (parameters)
    if (auto st = message_append_body(message.get(), *parameters); !st)
      return st;
  if (!dbus_connection_send(s_->connection, message.get(), nullptr))
    return bus_error(BusError::failed, _("Out of memory"));
  return ok();
}

unsigned Connection::signal_subscribe(const SignalFilter &filter, SignalCallback callback) {
  Subscription sub{filter, {}, std::move(callback)};
  if (s_->unique_name && !is_closed()) {
    sub.match_rule = match_rule_for(filter);
    // Not waiting for the bus: the rule is in place before any later message is routed.
    dbus_bus_add_match(s_->connection, sub.match_rule.c_str(), nullptr);
  }
  MutexLock lock(s_->mutex);
  unsigned id = s_->next_id++;
  s_->subscriptions.emplace(id, std::move(sub));
  return id;
}

void Connection::signal_unsubscribe(unsigned id) {
  auto gone = take_locked(*s_, &Connection::State::subscriptions, id);
  if (gone && !gone->match_rule.empty() && !is_closed())
    dbus_bus_remove_match(s_->connection, gone->match_rule.c_str(), nullptr);
}

namespace {

// A watch is reached by id each time: callbacks may remove it at any moment.
NameWatch *find_watch(Connection::State &s, unsigned id) Y_REQUIRES(s.mutex) {
  auto &watches = s.watches;
  auto it = watches.find(id);
  return it == watches.end() ? nullptr : &it->second;
}

// Goes through the main loop so that the vanished callback does not run before watch_name has
// returned the id to its caller.
void report_no_owner_later(Connection &c, unsigned watch_id) {
  MainContext::default_context().add_idle([weak = c.weak_from_this(), watch_id]() {
    if (auto c = weak.lock())
      apply_owner_change(*c, watch_id, std::nullopt);
    return false;
  });
}

void send_call_for_watch(Connection &c, unsigned watch_id, const char *method, bool start) {
  Connection::State &s = ConnectionAccess::state(c);
  MutexLock lock(s.mutex);
  NameWatch *w = find_watch(s, watch_id);
  if (!w)
    return;
  if (w->pending) {
    dbus_pending_call_unref(w->pending);
    w->pending = nullptr;
  }
  MessagePtr m(
      dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, method));
  const char *name = w->name.c_str();
  dbus_uint32_t zero = 0;
  bool built =
      m && (start ? dbus_message_append_args(m.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_UINT32,
                                             &zero, DBUS_TYPE_INVALID)
                  : dbus_message_append_args(m.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID));
  if (built)
    w->pending = send_with_reply_callback(
        c.raw(), m.get(), DBUS_TIMEOUT_USE_DEFAULT,
        [weak = c.weak_from_this(), watch_id, start](DBusMessage *reply) {
          auto c = weak.lock();
          if (!c)
            return;
          std::optional<std::string> owner;
          if (reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
            const char *name = nullptr;
            if (!start &&
                dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) &&
                name)
              owner = name;
          }
          if (start)
            send_call_for_watch(*c, watch_id, "GetNameOwner", false);
          else
            apply_owner_change(*c, watch_id, owner);
        });
  if (!w->pending) {
    // Disconnected (or out of memory): the name has no owner as far as this connection
    // can tell.
    report_no_owner_later(c, watch_id);
  }
}

void apply_owner_change(Connection &c, unsigned watch_id, const std::optional<std::string> &owner) {
  Connection::State &s = ConnectionAccess::state(c);
  MutexLock lock(s.mutex);
  NameWatch *w = find_watch(s, watch_id);
  if (!w)
    return;
  bool first = !w->initialised;
  w->initialised = true;
  if (!first && w->owner == owner)
    return;
  std::string name = w->name;
  bool report_vanished = w->owner.has_value() || (first && !owner);
  w->owner = owner;
  NameVanishedCallback vanished = w->vanished;
  NameAppearedCallback appeared = w->appeared;
  lock.unlock();
  if (report_vanished && vanished)
    vanished(c, name);
  if (owner && appeared) {
    lock.lock();
    bool still_watched = find_watch(s, watch_id) != nullptr;
    lock.unlock();
    if (still_watched)
      appeared(c, name, *owner);
  }
}

} // namespace

unsigned Connection::watch_name(std::string_view name, unsigned flags,
                                NameAppearedCallback appeared, NameVanishedCallback vanished) {
  NameWatch w;
  w.name = std::string(name);
  w.flags = flags;
  w.appeared = std::move(appeared);
  w.vanished = std::move(vanished);
  unsigned id;
  {
    MutexLock lock(s_->mutex);
    id = s_->next_id++;
    s_->watches.emplace(id, std::move(w));
  }
  if (!s_->unique_name || is_closed() || !is_name(name)) {
    // No bus to ask: the name never has an owner here.
    report_no_owner_later(*this, id);
    return id;
  }
  unsigned subscription = signal_subscribe(
      {.sender = DBUS_SERVICE_DBUS,
       .interface_name = DBUS_INTERFACE_DBUS,
       .member = "NameOwnerChanged",
       .object_path = DBUS_PATH_DBUS,
       .arg0 = std::string(name)},
      [id](Connection &c, const std::string &, const std::string &, const std::string &,
           const std::string &, const Variant &params) {
        {
          Connection::State &s = ConnectionAccess::state(c);
          MutexLock lock(s.mutex);
          NameWatch *watch = find_watch(s, id);
          if (!watch || !watch->initialised || params.type_string() != "(sss)")
            return;
        }
        std::string new_owner(params.child(2).get_string());
        apply_owner_change(
            c, id, new_owner.empty() ? std::nullopt : std::optional<std::string>(new_owner));
      });
  bool unwatched;
  {
    MutexLock lock(s_->mutex);
    NameWatch *watch = find_watch(*s_, id);
    unwatched = !watch; // from another thread meanwhile
    if (watch)
      watch->subscription = subscription;
  }
  if (unwatched) {
    signal_unsubscribe(subscription); // takes the lock itself
    return id;
  }
  if (flags & WATCH_NAME_FLAGS_AUTO_START)
    send_call_for_watch(*this, id, "StartServiceByName", true);
  else
    send_call_for_watch(*this, id, "GetNameOwner", false);
  return id;
}

void Connection::unwatch_name(unsigned id) {
  auto gone = take_locked(*s_, &Connection::State::watches, id);
  if (!gone)
    return;
  if (gone->subscription)
    signal_unsubscribe(gone->subscription);
  if (gone->pending) {
    dbus_pending_call_cancel(gone->pending);
    dbus_pending_call_unref(gone->pending);
  }
}

// Names beginning with a colon are unique names, which the bus itself hands out, so they cannot be
// requested.
Status check_ownable(std::string_view name, bool on_bus) {
  if (!is_name(name) || name[0] == ':')
    return bus_error(BusError::invalid_args, strprintf(_("“%.*s” is not a valid well-known name"),
                                                       (int)name.size(), name.data()));
  if (!on_bus)
    return bus_error(BusError::failed, _("Names can only be owned on a message bus"));
  return ok();
}

// Blocks until the bus answers. Success does not by itself mean ownership: the value is the
// libdbus reply code, so a caller has to tell DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER from, say,
// DBUS_REQUEST_NAME_REPLY_EXISTS.
Result<unsigned> Connection::request_name(std::string_view name, unsigned flags) {
  if (auto st = check_ownable(name, s_->unique_name.has_value()); !st)
    return std::move(st).error();
  std::string n(name);
  ScopedDBusError err;
  int r = dbus_bus_request_name(s_->connection, n.c_str(), flags, err.get());
  if (r < 0)
    return error_from_dbus(*err);
  return unsigned(r);
}

Status Connection::release_name(std::string_view name) {
  std::string n(name);
  ScopedDBusError err;
  // Only a failed call is an error; the other replies, such as the one for a name owned by someone
  // else, also give ok.
  if (dbus_bus_release_name(s_->connection, n.c_str(), err.get()) < 0)
    return error_from_dbus(*err);
  return ok();
}

} // namespace ylem::bus
