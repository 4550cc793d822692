// The type registry: fundamental types at multiples of four, derived types above
// them, the built-in types registered once, and the C queries over the tree.
#include "yobject/internal/type_registry.h"

#include "ylem/internal/thread_safety.h"
#include "ylem/ylog.h"
#include "yobject/yclosure.h"
#include "yobject/ymem.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace ylem::object {
namespace {

// Keeps one heap node per type in two fixed arrays of atomic pointers, plus a map from name to id.
// Registration runs under one mutex: it checks the name and parent, builds and fills a node, links
// it to the parent, then publishes it with a release store. Lookups turn an id into an array slot
// and load it with acquire, so they take no lock. Nodes are not freed or moved here, which is why
// node pointers and name strings can be handed out. Entry points first make sure the built-in
// types exist, and that step runs once.
constexpr size_t kFundamentals = 256;
constexpr YType kFirstDerived = Y_TYPE_FUNDAMENTAL_MAX + 4;
constexpr size_t kMaxDerived = 1 << 16;

std::atomic<TypeNode *> fundamental_nodes[kFundamentals];
std::atomic<TypeNode *> derived_nodes[kMaxDerived];
// Guards the fields below and the children lists of the nodes. Registration calls the
// caller's FILL with it held; none takes it again.
ylem::Mutex registry_mutex;
size_t n_derived Y_GUARDED_BY(registry_mutex) = 0;
std::unordered_map<std::string, YType> names Y_GUARDED_BY(registry_mutex);
std::once_flag init_once;
std::atomic<bool> initialised{false};

void publish(TypeNode *node) Y_REQUIRES(registry_mutex) {
  if (node->id <= Y_TYPE_FUNDAMENTAL_MAX)
    fundamental_nodes[node->id >> Y_TYPE_FUNDAMENTAL_SHIFT].store(node, std::memory_order_release);
  else
    derived_nodes[(node->id - kFirstDerived) >> 2].store(node, std::memory_order_release);
  names.emplace(node->name, node->id);
}

// Does not initialise the registry, so it can be used while the built-ins are being registered.
// Any id is accepted; one that is misaligned, out of range or unregistered gives null.
const TypeNode *lookup(YType type) {
  if (type <= Y_TYPE_FUNDAMENTAL_MAX) {
    if (type & 3)
      return nullptr;
    return fundamental_nodes[type >> Y_TYPE_FUNDAMENTAL_SHIFT].load(std::memory_order_acquire);
  }
  // Also catches the ids between the two ranges: Y_TYPE_FUNDAMENTAL_MAX + 1 minus kFirstDerived is
  // -3, whose low two bits are not both clear.
  if ((type - kFirstDerived) & 3)
    return nullptr;
  size_t index = (type - kFirstDerived) >> 2;
  if (index >= kMaxDerived)
    return nullptr;
  return derived_nodes[index].load(std::memory_order_acquire);
}

void add_fundamental(unsigned number, const char *name) Y_REQUIRES(registry_mutex) {
  auto *node = new TypeNode;
  node->id = Y_TYPE_MAKE_FUNDAMENTAL(number);
  node->name = name;
  node->fundamental = node->id;
  if (node->id == Y_TYPE_OBJECT)
    node->instance_size = sizeof(YObject);
  publish(node);
}

YType register_locked(YType parent, const char *name, const std::function<void(TypeNode &)> &fill)
    Y_REQUIRES(registry_mutex) {
  TypeNode *parent_node = const_cast<TypeNode *>(lookup(parent));
  if (!parent_node || !name || !*name || names.count(name) || n_derived >= kMaxDerived)
    return 0;
  auto *node = new TypeNode;
  node->id = kFirstDerived + (n_derived++ << 2);
  node->name = name;
  node->parent = parent;
  node->fundamental = parent_node->fundamental;
  node->depth = parent_node->depth + 1;
  node->instance_size = parent_node->instance_size;
  if (fill)
    fill(*node);
  parent_node->children.push_back(node->id);
  publish(node);
  return node->id;
}

// The zeroed destination is already a valid unset value, so a source with no type is copied as
// one. Only a typed source needs init, which must come before the copy.
ypointer value_boxed_copy(ypointer boxed) {
  auto *src = static_cast<YValue *>(boxed);
  auto *dest = static_cast<YValue *>(y_malloc0(sizeof(YValue)));
  if (src->y_type) {
    y_value_init(dest, src->y_type);
    y_value_copy(src, dest);
  }
  return dest;
}

void value_boxed_free(ypointer boxed) {
  auto *value = static_cast<YValue *>(boxed);
  // A value that holds no type has nothing to unset; only its storage is released.
  if (value->y_type)
    y_value_unset(value);
  y_free(value);
}

ypointer strv_copy(ypointer boxed) {
  return y_strdupv(static_cast<ychar **>(boxed));
}
void strv_free(ypointer boxed) {
  y_strfreev(static_cast<ychar **>(boxed));
}
// Copying takes a reference instead of duplicating the closure, and closure_free gives one back.
// The bytes pair below works the same way.
ypointer closure_copy(ypointer boxed) {
  return y_closure_ref(static_cast<YClosure *>(boxed));
}
void closure_free(ypointer boxed) {
  y_closure_unref(static_cast<YClosure *>(boxed));
}
ypointer bytes_copy(ypointer boxed) {
  return y_bytes_ref(static_cast<YBytes *>(boxed));
}
void bytes_free(ypointer boxed) {
  y_bytes_unref(static_cast<YBytes *>(boxed));
}

YType boxed_builtin(const char *name, YBoxedCopyFunc copy, YBoxedFreeFunc free_func)
    Y_REQUIRES(registry_mutex) {
  return register_locked(Y_TYPE_BOXED, name, [=](TypeNode &n) {
    n.boxed_copy = copy;
    n.boxed_free = free_func;
  });
}

// Written only during the one-time initialisation. The getters below read it without a lock, which
// is sound only after ensure_initialised has returned.
struct Builtins {
  YType initially_unowned, value, closure, strv, bytes, ytype;
} builtins;

// Param-spec kinds, in registration order: the kind word and the type name.
const char *const param_kinds[][2] = {
    {"char", "YParamChar"},       {"uchar", "YParamUChar"},       {"boolean", "YParamBoolean"},
    {"int", "YParamInt"},         {"uint", "YParamUInt"},         {"long", "YParamLong"},
    {"ulong", "YParamULong"},     {"int64", "YParamInt64"},       {"uint64", "YParamUInt64"},
    {"unichar", "YParamUnichar"}, {"enum", "YParamEnum"},         {"flags", "YParamFlags"},
    {"float", "YParamFloat"},     {"double", "YParamDouble"},     {"string", "YParamString"},
    {"param", "YParamParam"},     {"boxed", "YParamBoxed"},       {"pointer", "YParamPointer"},
    {"object", "YParamObject"},   {"override", "YParamOverride"}, {"ytype", "YParamYType"},
    {"variant", "YParamVariant"},
};

void register_builtins() {
  ylem::MutexLock lock(registry_mutex);
  static const char *const fundamental_names[] = {
      nullptr,      "void",     "YInterface", "ychar",   "yuchar",  "yboolean", "yint",   "yuint",
      "ylong",      "yulong",   "yint64",     "yuint64", "YEnum",   "YFlags",   "yfloat", "ydouble",
      "ychararray", "ypointer", "YBoxed",     "YParam",  "YObject", "YVariant"};
  for (unsigned i = 1; i <= Y_TYPE_RESERVED_FUNDAMENTAL_LAST; ++i)
    add_fundamental(i, fundamental_names[i]);
  builtins.initially_unowned = register_locked(Y_TYPE_OBJECT, "YInitiallyUnowned", {});
  for (const auto &kind : param_kinds)
    register_locked(Y_TYPE_PARAM, kind[1],
                    [](TypeNode &n) { n.instance_size = sizeof(YParamSpec); });
  builtins.value = boxed_builtin("YValue", value_boxed_copy, value_boxed_free);
  builtins.closure = boxed_builtin("YClosure", closure_copy, closure_free);
  builtins.strv = boxed_builtin("YStrv", strv_copy, strv_free);
  builtins.bytes = boxed_builtin("YBytes", bytes_copy, bytes_free);
  builtins.ytype = register_locked(Y_TYPE_POINTER, "YType", {});
}

} // namespace

void ensure_initialised() {
  if (initialised.load(std::memory_order_acquire))
    return;
  // The callback must not reach ensure_initialised again, since re-entering call_once on the same
  // flag would deadlock. That is why the built-ins go through register_locked and not
  // register_derived.
  std::call_once(init_once, [] {
    register_builtins();
    // Set last, so a thread that takes the fast path above sees every built-in node and the filled
    // builtins struct.
    initialised.store(true, std::memory_order_release);
  });
}

const TypeNode *type_node(YType type) {
  ensure_initialised();
  return lookup(type);
}

YType register_derived(YType parent, const char *name,
                       const std::function<void(TypeNode &)> &fill) {
  ensure_initialised();
  ylem::MutexLock lock(registry_mutex);
  return register_locked(parent, name, fill);
}

bool type_is_a(YType type, YType ancestor) {
  // Equal ids still have to name a type, so comparing 0 with 0 is false.
  if (type == ancestor)
    return type_node(type) != nullptr;
  const TypeNode *node = type_node(type);
  const TypeNode *anc = lookup(ancestor);
  if (!node || !anc || anc->depth > node->depth)
    return false;
  // Climbs only to the ancestor's depth, then compares once. From a type at depth 3 to a
  // fundamental at depth 1 takes two steps.
  while (node && node->depth > anc->depth)
    node = lookup(node->parent);
  return node && node->id == ancestor;
}

const char *param_kind_type_name(const char *kind) {
  for (const auto &k : param_kinds)
    if (std::strcmp(k[0], kind) == 0)
      return k[1];
  return nullptr;
}

} // namespace ylem::object

using namespace ylem::object;

extern "C" {

void y_type_init(void) {
  ensure_initialised();
}

void y_type_ensure(YType type) {
  (void)type_node(type);
}

YType y_initially_unowned_get_type(void) {
  // The comma operator finishes initialisation before the id is read; reading it first could yield
  // 0.
  return ensure_initialised(), builtins.initially_unowned;
}
YType y_value_get_type(void) {
  return ensure_initialised(), builtins.value;
}
YType y_closure_get_type(void) {
  return ensure_initialised(), builtins.closure;
}
YType y_strv_get_type(void) {
  return ensure_initialised(), builtins.strv;
}
YType y_bytes_get_type(void) {
  return ensure_initialised(), builtins.bytes;
}
YType y_type_get_type(void) {
  return ensure_initialised(), builtins.ytype;
}

const ychar *y_type_name(YType type) {
  const TypeNode *node = type_node(type);
  return node ? node->name.c_str() : nullptr;
}

YType y_type_from_name(const ychar *name) {
  y_return_val_if_fail(name != nullptr, 0);
  ensure_initialised();
  ylem::MutexLock lock(registry_mutex);
  auto it = names.find(name);
  return it == names.end() ? 0 : it->second;
}

YType y_type_parent(YType type) {
  const TypeNode *node = type_node(type);
  return node ? node->parent : 0;
}

YType y_type_fundamental(YType type) {
  const TypeNode *node = type_node(type);
  return node ? node->fundamental : 0;
}

yuint y_type_depth(YType type) {
  const TypeNode *node = type_node(type);
  return node ? node->depth : 0;
}

yboolean y_type_is_a(YType type, YType is_a_type) {
  return type_is_a(type, is_a_type);
}

YType *y_type_children(YType type, yuint *n_children) {
  const TypeNode *node = type_node(type);
  ylem::MutexLock lock(registry_mutex);
  size_t n = node ? node->children.size() : 0;
  auto *list = static_cast<YType *>(y_malloc(sizeof(YType) * (n + 1)));
  for (size_t i = 0; i < n; ++i)
    list[i] = node->children[i];
  list[n] = 0;
  if (n_children)
    *n_children = static_cast<yuint>(n);
  return list;
}

YType y_type_register_static_simple(YType parent, const ychar *type_name) {
  y_return_val_if_fail(type_name != nullptr, 0);
  YType fundamental = y_type_fundamental(parent);
  // Instances and boxed values need data of their own; they have their own registrations.
  y_return_val_if_fail(
      fundamental != Y_TYPE_OBJECT && fundamental != Y_TYPE_BOXED && fundamental != 0, 0);
  // The parent is known to exist by now, so a 0 here means an empty or taken name, or a full
  // table.
  YType type = register_derived(parent, type_name);
  if (!type)
    y_critical("cannot register type '%s'", type_name);
  return type;
}

} // extern "C"
