/** @file
 * The message bus for C callers (library libyiobus, pkg-config yiobus-2.0):
 * connections, method calls, signals, owned and watched names, exported
 * objects and peer-to-peer servers.
 *
 * Threads: every function may be called from any thread. Every callback
 * (replies, signals, name changes, method calls and property access of
 * exported objects, new peer connections) runs in the thread that iterates
 * the default main context (y_main_context_default, see ylem/ymainloop.h),
 * so an application must run a loop on it. A synchronous call made in that
 * thread to an object this same connection exports waits for its timeout.
 *
 * Values: parameters are tuples (YVariant, see ylem/yvariant.h). A floating
 * value passed in is consumed; a value that is not floating is only
 * borrowed. A value passed to a callback is borrowed for the call: take a
 * reference to keep it. Returned values are new references.
 *
 * Errors: a failing function sets *ERROR (ylem/yerror.h) with domain
 * Y_BUS_ERROR. Remote errors have code Y_BUS_ERROR_REMOTE and the message
 * "ERROR.NAME: text".
 *
 * Bad input: a NULL connection, or NULL where a name, path or callback is
 * required, gives a critical message and the function's failure value (NULL,
 * FALSE or 0) without setting *ERROR. An invalid bus name, object path,
 * interface or member name, a parameters value that is not a tuple, or one
 * that D-Bus cannot carry (maybe types, handles), gives a
 * Y_BUS_ERROR_INVALID_ARGS error where the function has an ERROR argument,
 * and a critical message and 0 where it has none. */
#ifndef YIOBUS_YBUS_H
#define YIOBUS_YBUS_H

#include <ylem/yerror.h>
#include <ylem/ymacros.h>
#include <ylem/ymainloop.h>
#include <ylem/yvariant.h>

Y_BEGIN_DECLS

/** The domain of the bus's errors, with a YBusErrorCode. */
#define Y_BUS_ERROR "ylem-bus-error"

/** The codes of Y_BUS_ERROR errors. */
typedef enum {
  Y_BUS_ERROR_FAILED,          /**< any other failure */
  Y_BUS_ERROR_INVALID_ARGS,    /**< refused before anything was sent */
  Y_BUS_ERROR_DISCONNECTED,    /**< the connection is closed */
  Y_BUS_ERROR_TIMED_OUT,       /**< no reply within the timeout */
  Y_BUS_ERROR_REMOTE,          /**< an error reply: "ERROR.NAME: text" */
  Y_BUS_ERROR_UNEXPECTED_REPLY /**< a reply of another type than asked for */
} YBusErrorCode;

/** A message bus of the system. */
typedef enum {
  Y_BUS_TYPE_SESSION, /**< the session bus */
  Y_BUS_TYPE_SYSTEM   /**< the system bus */
} YBusType;

/** Flags of a method call. */
typedef enum {
  Y_BUS_CALL_FLAGS_NONE = 0,         /**< none */
  Y_BUS_CALL_FLAGS_NO_AUTO_START = 1 /**< the bus must not start an activatable destination */
} YBusCallFlags;

/** Flags of a name asked for. */
typedef enum {
  Y_BUS_NAME_OWNER_FLAGS_NONE = 0,              /**< none */
  Y_BUS_NAME_OWNER_FLAGS_ALLOW_REPLACEMENT = 1, /**< another may take the name over */
  Y_BUS_NAME_OWNER_FLAGS_REPLACE = 2,           /**< take it from an owner that allows it */
  Y_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE = 4       /**< lost at once instead of waiting in line */
} YBusNameOwnerFlags;

/** Flags of a name watch. */
typedef enum {
  Y_BUS_WATCH_NAME_FLAGS_NONE = 0,      /**< none */
  Y_BUS_WATCH_NAME_FLAGS_AUTO_START = 1 /**< ask the bus to start an activatable owner */
} YBusWatchNameFlags;

/** The timeout a call uses when given 0 or less. */
#define Y_BUS_DEFAULT_TIMEOUT_MS 25000

/** A connection to a message bus or to a peer. Reference-counted. */
typedef struct _YBusConnection YBusConnection;
/** An incoming method call still to be answered. */
typedef struct _YBusMethodInvocation YBusMethodInvocation;
/** A listener for peer-to-peer connections. */
typedef struct _YBusServer YBusServer;

/* Connections. */

/** The process's shared connection to the session or system bus (opened on
 * first use, and again after it was closed); a new reference. The session bus
 * is found through DBUS_SESSION_BUS_ADDRESS, the system bus through
 * DBUS_SYSTEM_BUS_ADDRESS or its standard socket. NULL and an error when it
 * cannot be reached. */
Y_API YBusConnection *y_bus_get_sync(YBusType bus_type, YError **error);
/** A new private connection to ADDRESS (not NULL; "unix:path=/run/x"). When
 * MESSAGE_BUS the peer is a message bus and the connection registers with it
 * (it gets a unique name); otherwise it is a peer connection. The caller owns
 * the reference. */
Y_API YBusConnection *y_bus_connection_new_for_address_sync(const char *address,
                                                            yboolean message_bus, YError **error);
/** Adds a reference to CONNECTION (not NULL) and returns it. */
Y_API YBusConnection *y_bus_connection_ref(YBusConnection *connection);
/** Drops a reference; NULL is allowed. Dropping the last reference to a private
 * connection closes it, and its exported objects, subscriptions and watches go
 * with it; the shared bus connections stay open. */
Y_API void y_bus_connection_unref(YBusConnection *connection);
/** Closes CONNECTION; later calls fail with Y_BUS_ERROR_DISCONNECTED. */
Y_API void y_bus_connection_close(YBusConnection *connection);
/** Whether CONNECTION is closed. */
Y_API yboolean y_bus_connection_is_closed(YBusConnection *connection);
/** Writes every queued message (emitted signals, replies) before returning. */
Y_API yboolean y_bus_connection_flush(YBusConnection *connection, YError **error);
/** The bus-assigned name (":1.42"), owned by the connection; NULL on a peer
 * connection. */
Y_API const char *y_bus_connection_get_unique_name(YBusConnection *connection);

/** @name Method calls
 * DESTINATION may be NULL (on a peer connection); OBJECT_PATH,
 * INTERFACE_NAME and METHOD_NAME must not be. PARAMETERS is a tuple or NULL
 * for none. REPLY_TYPE (NULL: any) is the type the reply tuple must have,
 * else Y_BUS_ERROR_UNEXPECTED_REPLY. TIMEOUT_MS of 0 or less means
 * Y_BUS_DEFAULT_TIMEOUT_MS.
 * @{ */

/** Calls and waits in this thread; the reply tuple (a new reference) or NULL
 * and an error. */
Y_API YVariant *y_bus_connection_call_sync(YBusConnection *connection, const char *destination,
                                           const char *object_path, const char *interface_name,
                                           const char *method_name, YVariant *parameters,
                                           const char *reply_type, YBusCallFlags flags,
                                           int timeout_ms, YError **error);

/** Runs once with the reply tuple, or with NULL and the error; both are
 * borrowed for the call. */
typedef void (*YBusCallFunc)(YBusConnection *connection, YVariant *reply, const YError *error,
                             ypointer user_data);
/** Calls without waiting. CALLBACK (may be NULL: the reply is dropped) runs
 * once from the default main context, also when the call is refused before
 * sending; a call outstanding when the connection is closed ends with
 * Y_BUS_ERROR_DISCONNECTED, and one outstanding at the last unref ends so
 * inside that unref. DESTROY (may be NULL) then runs with USER_DATA. */
Y_API void y_bus_connection_call(YBusConnection *connection, const char *destination,
                                 const char *object_path, const char *interface_name,
                                 const char *method_name, YVariant *parameters,
                                 const char *reply_type, YBusCallFlags flags, int timeout_ms,
                                 YBusCallFunc callback, ypointer user_data, YDestroyNotify destroy);
/** @} */

/* Signals. */

/** Queues a signal, to DESTINATION only or (NULL) to every listener.
 * OBJECT_PATH, INTERFACE_NAME and SIGNAL_NAME must not be NULL; PARAMETERS is
 * a tuple or NULL. */
Y_API yboolean y_bus_connection_emit_signal(YBusConnection *connection, const char *destination,
                                            const char *object_path, const char *interface_name,
                                            const char *signal_name, YVariant *parameters,
                                            YError **error);

/** Which signals a subscription receives. A NULL member matches everything;
 * ARG0 (UTF-8) matches a first argument that is a string or object path. Initialise
 * with designated initialisers; the strings are copied. */
typedef struct _YBusSignalFilter YBusSignalFilter;
/** The record behind YBusSignalFilter. */
struct _YBusSignalFilter {
  const char *sender;         /**< a unique or well-known name */
  const char *interface_name; /**< the interface */
  const char *member;         /**< the signal's name */
  const char *object_path;    /**< the object path */
  const char *arg0;           /**< the first argument */
};

/** PARAMETERS (a tuple) is borrowed for the call. */
typedef void (*YBusSignalFunc)(YBusConnection *connection, const char *sender_name,
                               const char *object_path, const char *interface_name,
                               const char *signal_name, YVariant *parameters, ypointer user_data);
/** Subscribes CALLBACK (not NULL) to the signals FILTER (NULL: all) lets
 * through; on a bus the match rule is added to the bus. Returns the
 * subscription id, or 0 (and a critical message) when a filter member is not
 * a valid name or path. DESTROY runs with USER_DATA once the subscription is
 * gone and its callback is not running. */
Y_API yuint y_bus_connection_signal_subscribe(YBusConnection *connection,
                                              const YBusSignalFilter *filter,
                                              YBusSignalFunc callback, ypointer user_data,
                                              YDestroyNotify destroy);
/** Ends the subscription ID; an unknown id does nothing. */
Y_API void y_bus_connection_signal_unsubscribe(YBusConnection *connection, yuint id);

/* Names. */

/** A name acquired, lost or vanished. */
typedef void (*YBusNameFunc)(YBusConnection *connection, const char *name, ypointer user_data);
/** A name that appeared, with the unique name of its owner NAME_OWNER. */
typedef void (*YBusNameAppearedFunc)(YBusConnection *connection, const char *name,
                                     const char *name_owner, ypointer user_data);

/** Asks the bus for the well-known NAME without waiting. ACQUIRED runs when
 * this connection becomes its primary owner, LOST when it stops being it or
 * cannot become it (with Y_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, or on an
 * error); they alternate, and either may be NULL. Returns an owner id, or 0
 * (critical message) for an invalid name or a peer connection. */
Y_API yuint y_bus_connection_own_name(YBusConnection *connection, const char *name,
                                      YBusNameOwnerFlags flags, YBusNameFunc acquired,
                                      YBusNameFunc lost, ypointer user_data,
                                      YDestroyNotify destroy);
/** Stops following OWNER_ID and releases the name if owned. No callback of it
 * runs afterwards from the loop. */
Y_API void y_bus_connection_unown_name(YBusConnection *connection, yuint owner_id);

/** Watches NAME (not NULL): APPEARED with the owner's unique name when it has
 * one, VANISHED when it has none (also first, when it has none at the start).
 * Appeared is never reported twice without a vanished between. Either may be
 * NULL. Returns the watch id. A name that is not valid never has an owner. */
Y_API yuint y_bus_connection_watch_name(YBusConnection *connection, const char *name,
                                        YBusWatchNameFlags flags, YBusNameAppearedFunc appeared,
                                        YBusNameFunc vanished, ypointer user_data,
                                        YDestroyNotify destroy);
/** Ends the watch WATCH_ID. */
Y_API void y_bus_connection_unwatch_name(YBusConnection *connection, yuint watch_id);

/* Exported objects. */

/** A method call to an object this connection exports. PARAMETERS matches the
 * method's in-arguments (checked before the call); it is borrowed. INVOCATION
 * belongs to the callback: answer it exactly once, now or later, from any
 * thread, with y_bus_method_invocation_return_value or _return_error. */
typedef void (*YBusMethodCallFunc)(YBusConnection *connection, const char *sender,
                                   const char *object_path, const char *interface_name,
                                   const char *method_name, YVariant *parameters,
                                   YBusMethodInvocation *invocation, ypointer user_data);
/** The value of a readable property, of its declared type (the library takes
 * it; floating or not), or NULL and an error, which the caller gets. */
typedef YVariant *(*YBusGetPropertyFunc)(YBusConnection *connection, const char *object_path,
                                         const char *interface_name, const char *property_name,
                                         YError **error, ypointer user_data);
/** Sets a writable property; VALUE, of its declared type, is borrowed. FALSE
 * and an error to refuse it. */
typedef yboolean (*YBusSetPropertyFunc)(YBusConnection *connection, const char *object_path,
                                        const char *interface_name, const char *property_name,
                                        YVariant *value, YError **error, ypointer user_data);

/** The callbacks of an exported object; any may be NULL. Without method_call
 * every method answers org.freedesktop.DBus.Error.NotSupported; without
 * get_property no property reads; without set_property none is written. */
typedef struct _YBusInterfaceVTable YBusInterfaceVTable;
/** The record behind YBusInterfaceVTable. */
struct _YBusInterfaceVTable {
  YBusMethodCallFunc method_call;   /**< answers method calls */
  YBusGetPropertyFunc get_property; /**< reads properties */
  YBusSetPropertyFunc set_property; /**< writes properties */
  ypointer padding[5];              /**< reserved; zero */
};

/** Exports at OBJECT_PATH every interface of INTROSPECTION_XML (a \<node\>
 * document with at least one \<interface\>), with the callbacks of VTABLE (not
 * NULL; copied). Calls are checked against the description before a callback
 * sees them. The library answers Introspect (for the path and its parents)
 * and the Properties interface (Get, Set, GetAll) through the property
 * callbacks. Returns the registration id, or 0 and an error (an invalid path
 * or document, an interface already exported there). DESTROY runs with
 * USER_DATA once the object is unregistered and no callback of it runs. */
Y_API yuint y_bus_connection_register_object(YBusConnection *connection, const char *object_path,
                                             const char *introspection_xml,
                                             const YBusInterfaceVTable *vtable, ypointer user_data,
                                             YDestroyNotify destroy, YError **error);
/** Removes the object REGISTRATION_ID; FALSE when there is none. */
Y_API yboolean y_bus_connection_unregister_object(YBusConnection *connection,
                                                  yuint registration_id);
/** Emits org.freedesktop.DBus.Properties.PropertiesChanged from the object
 * REGISTRATION_ID for PROPERTY_NAMES (a NULL-terminated array, not NULL) of
 * its interface INTERFACE_NAME, with the values its get_property callback
 * gives now (called in this thread); a property it cannot read is listed as
 * invalidated. An unknown id, interface or property is an error. */
Y_API yboolean y_bus_connection_emit_properties_changed(YBusConnection *connection,
                                                        yuint registration_id,
                                                        const char *interface_name,
                                                        const char *const *property_names,
                                                        YError **error);

/** Answers INVOCATION with PARAMETERS, a tuple of the method's out-arguments
 * (NULL for none), and frees INVOCATION. A tuple of another type than the
 * method's out-arguments reaches the caller as org.freedesktop.DBus.Error.Failed. */
Y_API void y_bus_method_invocation_return_value(YBusMethodInvocation *invocation,
                                                YVariant *parameters);
/** Answers INVOCATION with the D-Bus error ERROR_NAME (not NULL; an invalid
 * name becomes org.freedesktop.DBus.Error.Failed) and MESSAGE (may be NULL;
 * text that is not valid UTF-8 is refused with a critical message, the call then
 * failing as unanswered), and frees INVOCATION. */
Y_API void y_bus_method_invocation_return_error(YBusMethodInvocation *invocation,
                                                const char *error_name, const char *message);

/** Answers INVOCATION with ERROR (not NULL; borrowed) under the D-Bus name it goes
 * out as (see y_bus_error_register_error), and frees INVOCATION. */
Y_API void y_bus_method_invocation_return_yerror(YBusMethodInvocation *invocation,
                                                 const YError *error);

/** @{ */
/** What an invocation of either form of export carries, owned by INVOCATION: the
 * parameters tuple (borrowed), the caller's unique name (NULL on a peer connection),
 * the object path, interface and method, and the connection (borrowed). */
Y_API YVariant *y_bus_invocation_get_parameters(YBusMethodInvocation *invocation);
Y_API const char *y_bus_invocation_get_sender(YBusMethodInvocation *invocation);
Y_API const char *y_bus_invocation_get_object_path(YBusMethodInvocation *invocation);
Y_API const char *y_bus_invocation_get_interface_name(YBusMethodInvocation *invocation);
Y_API const char *y_bus_invocation_get_method_name(YBusMethodInvocation *invocation);
Y_API YBusConnection *y_bus_invocation_get_connection(YBusMethodInvocation *invocation);
/** @} */
/** Answers INVOCATION with the reply tuple FORMAT makes of the values after it (a value
 * format string of a tuple, "(is)", see y_variant_new; NULL for an empty reply), and
 * frees INVOCATION. */
Y_API void y_bus_invocation_return(YBusMethodInvocation *invocation, const char *format, ...);
/** Reads INVOCATION's parameters into the variables after FORMAT, a value format string
 * of the parameters tuple ("(is)", see y_variant_get). */
Y_API void y_bus_invocation_get(YBusMethodInvocation *invocation, const char *format, ...);
/** Answers INVOCATION with the D-Bus error ERROR_NAME (as
 * y_bus_method_invocation_return_error) and a printf-style message (FORMAT may be
 * NULL: none), and frees INVOCATION. */
Y_API void y_bus_invocation_return_error(YBusMethodInvocation *invocation, const char *error_name,
                                         const char *format, ...)
    __attribute__((format(printf, 3, 4)));

/* Error names. */

/** Makes errors of ERROR_DOMAIN with ERROR_CODE that the library answers a call with (a
 * property getter's or setter's failure, y_bus_method_invocation_return_yerror) go out
 * as DBUS_ERROR_NAME; a later registration of the pair replaces it. Without one, an
 * error of Y_BUS_ERROR goes out by its freedesktop name (INVALID_ARGS as
 * org.freedesktop.DBus.Error.InvalidArgs, DISCONNECTED as .Disconnected, TIMED_OUT as
 * .Timeout; REMOTE by the name its message starts with, "NAME: text"), every other
 * error as org.freedesktop.DBus.Error.Failed, each with its message. FALSE (and a
 * critical message) when DBUS_ERROR_NAME is not a valid error name. */
Y_API yboolean y_bus_error_register_error(const char *error_domain, yint error_code,
                                          const char *dbus_error_name);

/** @name Exported objects by table
 * An object exports one or more interfaces, each described
 * by a table of its methods, properties and signals. The library builds the
 * introspection data from the tables, checks each call's arguments against the
 * method's in-signature (a mismatch is answered InvalidArgs without calling the
 * handler), calls the member's handler and answers the Properties interface from the
 * getters and setters. The tables are copied: they need not outlive the call.
 * @{ */

/** An exported object. */
typedef struct _YBusObject YBusObject;

/** Flags of an exported interface or member. */
typedef enum {
  Y_BUS_MEMBER_FLAGS_NONE = 0,            /**< none */
  Y_BUS_MEMBER_FLAGS_DEPRECATED = 1 << 0, /**< any member or interface: annotated deprecated */
  Y_BUS_MEMBER_FLAGS_NO_REPLY = 1 << 1,   /**< a method: annotated as expecting no reply */
  Y_BUS_MEMBER_FLAGS_READ_ONLY = 1 << 2,  /**< a property: Set answers PropertyReadOnly */
  /** A property whose changes y_bus_object_emit_properties_changed announces with the
   * value; with EMITS_INVALIDATION by name only. A property with neither is annotated
   * as never announced and cannot be emitted. */
  Y_BUS_MEMBER_FLAGS_EMITS_CHANGED = 1 << 3,
  Y_BUS_MEMBER_FLAGS_EMITS_INVALIDATION = 1 << 4
} YBusMemberFlags;

/** A method call: read the arguments from INVOCATION and answer it exactly once, now or
 * later, from any thread. */
typedef void (*YBusMethodFunc)(YBusObject *object, YBusMethodInvocation *invocation,
                               ypointer user_data);
/** The value of a property, of its signature (the library takes it; floating or not),
 * or NULL and an error, which the caller gets (see y_bus_error_register_error). */
typedef YVariant *(*YBusPropertyGetFunc)(YBusObject *object, const char *interface_name,
                                         const char *property_name, YError **error,
                                         ypointer user_data);
/** Sets a property; VALUE, of its signature, is borrowed. FALSE and an error to refuse
 * it. */
typedef yboolean (*YBusPropertySetFunc)(YBusObject *object, const char *interface_name,
                                        const char *property_name, YVariant *value, YError **error,
                                        ypointer user_data);

/** Signatures are D-Bus signatures: the arguments' types run together ("is"), NULL or
 * "" for none. Argument names, optional, are separated by spaces, one per argument.
 * FLAGS are YBusMemberFlags. Each list ends with an entry whose name is NULL. */
/** A method of an interface table. */
typedef struct _YBusMethodEntry YBusMethodEntry;
/** The record behind YBusMethodEntry. */
struct _YBusMethodEntry {
  const char *name;          /**< the method's name; NULL ends the list */
  const char *in_signature;  /**< its in-arguments */
  const char *out_signature; /**< its out-arguments */
  YBusMethodFunc handler;    /**< NULL: answered org.freedesktop.DBus.Error.NotSupported */
  unsigned flags;            /**< YBusMemberFlags */
  const char *in_names;      /**< the in-arguments' names */
  const char *out_names;     /**< the out-arguments' names */
};

/** A property of an interface table. */
typedef struct _YBusPropertyEntry YBusPropertyEntry;
/** The record behind YBusPropertyEntry. */
struct _YBusPropertyEntry {
  const char *name;        /**< the property's name; NULL ends the list */
  const char *signature;   /**< one complete type */
  YBusPropertyGetFunc get; /**< NULL: the property cannot be read */
  YBusPropertySetFunc set; /**< NULL (or READ_ONLY): it cannot be written */
  unsigned flags;          /**< YBusMemberFlags */
};

/** A signal of an interface table. */
typedef struct _YBusSignalEntry YBusSignalEntry;
/** The record behind YBusSignalEntry. */
struct _YBusSignalEntry {
  const char *name;      /**< the signal's name; NULL ends the list */
  const char *signature; /**< its arguments */
  unsigned flags;        /**< YBusMemberFlags */
  const char *names;     /**< the arguments' names */
};

/** An interface of an exported object, with its members. */
typedef struct _YBusInterfaceTable YBusInterfaceTable;
/** The record behind YBusInterfaceTable. */
struct _YBusInterfaceTable {
  const char *name;                    /**< the interface's name */
  const YBusMethodEntry *methods;      /**< NULL: none */
  const YBusPropertyEntry *properties; /**< NULL: none */
  const YBusSignalEntry *signals;      /**< NULL: none */
  unsigned flags;                      /**< YBusMemberFlags */
};

/** Exports at OBJECT_PATH the interfaces of TABLES (a NULL-terminated array, not NULL,
 * of at least one table); the handlers get USER_DATA. Returns the object, which the
 * caller removes with y_bus_object_unexport, or NULL and a Y_BUS_ERROR_INVALID_ARGS
 * error for an invalid path, name, signature or argument list, a member listed twice,
 * or a property without getter and setter, and a Y_BUS_ERROR_FAILED error when an
 * interface is already exported there. DESTROY runs with USER_DATA once the object is
 * removed and no handler of it runs (also when the export fails). */
Y_API YBusObject *y_bus_connection_export_object(YBusConnection *connection,
                                                 const char *object_path,
                                                 const YBusInterfaceTable *const *tables,
                                                 ypointer user_data, YDestroyNotify destroy,
                                                 YError **error);
/** Stops exporting OBJECT and frees it (NULL is allowed). A handler running in the
 * loop thread at that moment keeps its OBJECT until it returns. */
Y_API void y_bus_object_unexport(YBusObject *object);
/** The object's path, owned by OBJECT. */
Y_API const char *y_bus_object_get_path(YBusObject *object);
/** The connection OBJECT is exported on (borrowed), or NULL once it is freed. */
Y_API YBusConnection *y_bus_object_get_connection(YBusObject *object);
/** Emits org.freedesktop.DBus.Properties.PropertiesChanged from OBJECT for the
 * properties of its interface INTERFACE_NAME named after it (a NULL-terminated list):
 * with the values their getters give now (called in this thread), or by name for
 * those flagged EMITS_INVALIDATION or whose getter fails. FALSE and a critical message
 * for an unknown interface or property, or one flagged as never announced. */
Y_API yboolean y_bus_object_emit_properties_changed(YBusObject *object, const char *interface_name,
                                                    ...) __attribute__((sentinel));
/** Emits the signal SIGNAL_NAME of OBJECT's interface INTERFACE_NAME with PARAMETERS (a
 * tuple of the signal's signature; NULL for none) to every listener. An unknown
 * interface or signal, or parameters of another type, is a Y_BUS_ERROR_INVALID_ARGS
 * error. */
Y_API yboolean y_bus_object_emit_signal(YBusObject *object, const char *interface_name,
                                        const char *signal_name, YVariant *parameters,
                                        YError **error);

/** @} */

/* Object managers. */

/** Makes OBJECT_PATH an org.freedesktop.DBus.ObjectManager for the objects exported
 * below it, in either form: GetManagedObjects lists them with their interfaces and
 * readable properties, and InterfacesAdded and InterfacesRemoved are emitted as
 * interfaces below it are exported and removed, from the loop thread (where the
 * getters of an added interface then run) and in the order of the changes. Introspect
 * lists the interface at OBJECT_PATH. FALSE and a Y_BUS_ERROR_INVALID_ARGS error for an
 * invalid path, a Y_BUS_ERROR_FAILED one when a manager is there already. */
Y_API yboolean y_bus_connection_add_object_manager(YBusConnection *connection,
                                                   const char *object_path, YError **error);
/** Removes the object manager at OBJECT_PATH; FALSE when there is none. */
Y_API yboolean y_bus_connection_remove_object_manager(YBusConnection *connection,
                                                      const char *object_path);

/* Peer-to-peer servers. */

/** A new peer connection (borrowed for the call: take a reference to keep it,
 * else it is closed afterwards). */
typedef void (*YBusNewConnectionFunc)(YBusServer *server, YBusConnection *connection,
                                      ypointer user_data);
/** Listens on ADDRESS (not NULL; "unix:tmpdir=/tmp", "unix:path=/run/x") for
 * peers of this process's user and calls CALLBACK (not NULL) for each. The
 * caller frees the server with y_bus_server_free. */
Y_API YBusServer *y_bus_server_new(const char *address, YBusNewConnectionFunc callback,
                                   ypointer user_data, YDestroyNotify destroy, YError **error);
/** The address peers connect to, owned by SERVER. */
Y_API const char *y_bus_server_get_client_address(YBusServer *server);
/** Stops listening (connections already made stay open), runs DESTROY, frees
 * SERVER. NULL is allowed. Unlike the other functions, call it from the thread
 * that runs the default main context (or while no loop runs it), so that it
 * cannot meet a CALLBACK that is running. */
Y_API void y_bus_server_free(YBusServer *server);

Y_END_DECLS

#endif
