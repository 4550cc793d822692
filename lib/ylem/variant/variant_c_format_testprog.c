/* Values made and taken apart by format strings through C varargs: each line of
 * output names a case and shows what came out. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ylem/yvariant.h"

/* Prints V and releases it (a floating value, or a reference the caller hands over). */
static void show(const char *name, YVariant *v) {
  if (!v) {
    printf("%s: NULL\n", name);
    return;
  }
  if (y_variant_is_floating(v))
    y_variant_ref_sink(v);
  char *text = y_variant_print(v, TRUE);
  printf("%s: %s %s\n", name, y_variant_get_type_string(v), text);
  free(text);
  y_variant_unref(v);
}

static YVariant *parse(const char *text) {
  return y_variant_ref_sink(y_variant_parse(NULL, text, NULL, NULL, NULL));
}

/* A tuple of the formats one after another in FORMATS, the way a caller that takes
 * "format, ..." for several values reads them. */
static YVariant *tuple_of_formats(const char *formats, ...) {
  va_list ap;
  va_start(ap, formats);
  YVariant *items[8];
  size_t n = 0;
  while (*formats && n < 8) {
    items[n] = y_variant_new_va(formats, &formats, &ap);
    if (!items[n])
      break;
    n++;
  }
  va_end(ap);
  return y_variant_new_tuple(items, n);
}

/* The children of TUPLE taken apart by the formats one after another in FORMATS. */
static void get_formats(YVariant *tuple, const char *formats, ...) {
  va_list ap;
  va_start(ap, formats);
  for (size_t i = 0; *formats; i++) {
    YVariant *child = y_variant_get_child_value(tuple, i);
    y_variant_get_va(child, formats, &formats, &ap);
    y_variant_unref(child);
  }
  va_end(ap);
}

static void make(void) {
  yboolean yes = TRUE;
  yuint8 byte = 200;
  yint16 small = -5;
  yuint16 usmall = 65535;
  float half = 0.5f;
  show("b", y_variant_new("b", yes));
  show("y", y_variant_new("y", byte));
  show("n", y_variant_new("n", small));
  show("q", y_variant_new("q", usmall));
  show("i", y_variant_new("i", -7));
  show("u", y_variant_new("u", 4000000000u));
  show("x", y_variant_new("x", (yint64)-1099511627776LL));
  show("t", y_variant_new("t", (yuint64)UINT64_MAX));
  show("h", y_variant_new("h", 3));
  show("d", y_variant_new("d", half));
  show("sog", y_variant_new("(sog)", "hi", "/a/b", "a{sv}"));
  show("&s", y_variant_new("&s", "lent"));
  show("v", y_variant_new("v", y_variant_new_int32(5)));
  YVariantBuilder *dict = y_variant_builder_new("a{sv}");
  y_variant_builder_add(dict, "{sv}", "k", y_variant_new_uint32(1));
  show("@a{sv}", y_variant_new("(@a{sv}s)", y_variant_builder_end(dict), "x"));
  y_variant_builder_unref(dict);
  YVariantBuilder *bytes = y_variant_builder_new("ay");
  y_variant_builder_add(bytes, "y", 'a');
  y_variant_builder_add(bytes, "y", 0);
  show("(uuay)", y_variant_new("(uuay)", 3, 0, bytes));
  y_variant_builder_unref(bytes);
  show("a NULL", y_variant_new("as", NULL));
  show("ms NULL", y_variant_new("ms", NULL));
  show("ms", y_variant_new("ms", "x"));
  show("mi nothing", y_variant_new("mi", FALSE, 7));
  show("mi", y_variant_new("mi", TRUE, 7));
  show("m(ii)", y_variant_new("m(ii)", TRUE, 1, 2));
  show("mmi", y_variant_new("mmi", TRUE, FALSE, 0));
  show("ma{sv}", y_variant_new("ma{sv}", NULL));
  show("{sv}", y_variant_new("{sv}", "k", y_variant_new_string("v")));
  show("*?r", y_variant_new("(*?r)", y_variant_new_boolean(TRUE), y_variant_new_byte(1),
                            y_variant_new_tuple(NULL, 0)));
  YVariant *kept = parse("[1, 2]");
  show("@ai kept", y_variant_new("@ai", kept));
  show("kept after", y_variant_ref(kept));
  y_variant_unref(kept);
  show("()", y_variant_new("()"));
  show("formats", tuple_of_formats("sim(b)@ay", "a", 2, TRUE, FALSE,
                                   y_variant_new_fixed_array("y", "xy", 2, 1)));
}

static void take(void) {
  YVariant *v = parse("(true, byte 0xc8, int16 -5, uint16 65535, -7, uint32 4000000000, "
                      "int64 -1099511627776, uint64 18446744073709551615, handle 3, 2.5)");
  struct {
    yboolean b;
    yuint8 y, guard_y;
    yint16 n, guard_n;
    yuint16 q;
    yint32 i;
    yuint32 u;
    yint64 x;
    yuint64 t;
    yint32 h;
    double d;
  } o;
  memset(&o, 0x77, sizeof o);
  y_variant_get(v, "(bynqiuxthd)", &o.b, &o.y, &o.n, &o.q, &o.i, &o.u, &o.x, &o.t, &o.h, &o.d);
  printf("numbers: %d %u %x %d %x %u %d %u %lld %llu %d %g\n", o.b, o.y, o.guard_y, o.n,
         (unsigned)(yuint16)o.guard_n, o.q, o.i, o.u, (long long)o.x, (unsigned long long)o.t, o.h,
         o.d);
  yint32 only = 0;
  y_variant_get(v, "(bynqiuxthd)", NULL, NULL, NULL, NULL, &only, NULL, NULL, NULL, NULL, NULL);
  printf("NULL skips: %d\n", only);
  y_variant_unref(v);

  v = parse("('copy', 'lent', objectpath '/p', signature 'ai', <int16 4>, {'a': <1>}, "
            "[(1, 'one')], true, (1,))");
  char *copy;
  const char *lent, *path;
  char *sig;
  YVariant *inner, *dict, *any, *basic, *tuple;
  y_variant_get(v, "(s&s&ogv@a{sv}*?r)", &copy, &lent, &path, &sig, &inner, &dict, &any, &basic,
                &tuple);
  printf("strings: %s %s %s %s\n", copy, lent, path, sig);
  show("got v", inner);
  show("got @a{sv}", dict);
  show("got *", any);
  show("got ?", basic);
  show("got r", tuple);
  free(copy);
  free(sig);

  YVariantIter *iter;
  y_variant_get(v, "(ssogv*a(is)br)", NULL, NULL, NULL, NULL, NULL, NULL, &iter, NULL, NULL);
  yint32 number;
  const char *name;
  printf("iter: %zu", y_variant_iter_n_children(iter));
  while (y_variant_iter_next(iter, "(i&s)", &number, &name))
    printf(" %d=%s", number, name);
  printf("\n");
  y_variant_iter_free(iter);
  y_variant_unref(v);

  v = parse("(@ms 'x', @ms nothing, @mi 7, @mi nothing, @m(ii) (1, 2), @m(ii) nothing)");
  char *just = NULL, *none = (char *)"unset";
  yboolean have_i = 9, have_none = 9, have_t = 9, have_tn = 9;
  yint32 mi = 0, mn = 55, t1 = 0, t2 = 0, tn1 = 55, tn2 = 55;
  y_variant_get(v, "(msmsmimim(ii)m(ii))", &just, &none, &have_i, &mi, &have_none, &mn, &have_t,
                &t1, &t2, &have_tn, &tn1, &tn2);
  printf("maybes: %s %s %d %d %d %d %d %d %d %d %d %d\n", just, none ? none : "NULL", have_i, mi,
         have_none, mn, have_t, t1, t2, have_tn, tn1, tn2);
  free(just);
  y_variant_unref(v);

  v = parse("(7, 'seven', [true])");
  yint32 seven = 0;
  const char *word = NULL;
  YVariantIter *flags = NULL;
  get_formats(v, "i&sab", &seven, &word, &flags);
  printf("formats: %d %s %zu\n", seven, word, y_variant_iter_n_children(flags));
  y_variant_iter_free(flags);
  y_variant_unref(v);
}

static void errors(void) {
  YVariant *v = parse("(1, 'a')");
  yint32 a = 11, b = 22;
  y_variant_get(v, "(ii)", &a, &b);
  printf("mismatch: %d %d\n", a, b);
  y_variant_get(v, "(i", &a);
  y_variant_get(v, "(is)x", &a, NULL);
  printf("invalid: %d\n", a);
  y_variant_unref(v);
  show("new invalid", y_variant_new("(ii", 1, 2));
  show("new bad code", y_variant_new("z", 1));
  show("new trailing", y_variant_new("ii", 1, 2));
  show("new wrong value", y_variant_new("(@si)", y_variant_new_int32(1), 2));
  show("new NULL value", y_variant_new("v", NULL));
  show("new NULL string", y_variant_new("s", NULL));
  show("new bad path", y_variant_new("o", "a/b"));
  show("new empty a*", y_variant_new("a*", NULL));
  show("new nothing m*", y_variant_new("m*", NULL));
  show("new bad key", y_variant_new("{vs}", NULL, "x"));
  show("new NULL va_list", y_variant_new_va("i", NULL, NULL));
}

int main(int argc, char **argv) {
  if (argc != 2)
    return 2;
  if (strcmp(argv[1], "make") == 0)
    make();
  else if (strcmp(argv[1], "take") == 0)
    take();
  else if (strcmp(argv[1], "errors") == 0)
    errors();
  else
    return 2;
  return 0;
}
