// The C header and C source that ybundlec writes to embed a bundle in a program.
#include "c_writer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "ylem/internal/strings.h"

namespace ybundlec {

namespace {

// Lets the generated source run a function when its program or library is
// loaded and another when it is unloaded, on the compilers that allow it.
constexpr const char kConstructorCode[] = R"(/* Running code at load and unload time.
 *
 * Y_HAS_CONSTRUCTORS is defined when the compiler supports both constructors
 * and destructors, also when a shared library is unloaded.
 *
 * Some compilers need a pragma for this, which a macro cannot produce, so a
 * constructor is declared like this:
 *
 * #ifdef Y_DEFINE_CONSTRUCTOR_NEEDS_PRAGMA
 * #pragma Y_DEFINE_CONSTRUCTOR_PRAGMA_ARGS(my_constructor)
 * #endif
 * Y_DEFINE_CONSTRUCTOR(my_constructor)
 * static void my_constructor(void) {
 *  ...
 * }
 *
 * and a destructor the same way with the DESTRUCTOR names.
 */

#if  __GNUC__ > 2 || (__GNUC__ == 2 && __GNUC_MINOR__ >= 7)

#define Y_HAS_CONSTRUCTORS 1

#define Y_DEFINE_CONSTRUCTOR(_func) static void __attribute__((constructor)) _func (void);
#define Y_DEFINE_DESTRUCTOR(_func) static void __attribute__((destructor)) _func (void);

#elif defined (_MSC_VER) && (_MSC_VER >= 1500)
/* These versions have _Pragma, so the section can be declared in the macro. */

#define Y_HAS_CONSTRUCTORS 1

#define Y_DEFINE_CONSTRUCTOR(_func) \
  static void _func(void); \
  static int _func ## _wrapper(void) { _func(); return 0; } \
  __pragma(section(".CRT$XCU",read)) \
  __declspec(allocate(".CRT$XCU")) static int (* _array ## _func)(void) = _func ## _wrapper;

#define Y_DEFINE_DESTRUCTOR(_func) \
  static void _func(void); \
  static int _func ## _constructor(void) { atexit (_func); return 0; } \
  __pragma(section(".CRT$XCU",read)) \
  __declspec(allocate(".CRT$XCU")) static int (* _array ## _func)(void) = _func ## _constructor;

#elif defined (_MSC_VER)

#define Y_HAS_CONSTRUCTORS 1

/* Older versions must declare the section with #pragma section. */
#define Y_DEFINE_CONSTRUCTOR_NEEDS_PRAGMA 1
#define Y_DEFINE_DESTRUCTOR_NEEDS_PRAGMA 1

#define Y_DEFINE_CONSTRUCTOR_PRAGMA_ARGS(_func) \
  section(".CRT$XCU",read)
#define Y_DEFINE_CONSTRUCTOR(_func) \
  static void _func(void); \
  static int _func ## _wrapper(void) { _func(); return 0; } \
  __declspec(allocate(".CRT$XCU")) static int (*p)(void) = _func ## _wrapper;

#define Y_DEFINE_DESTRUCTOR_PRAGMA_ARGS(_func) \
  section(".CRT$XCU",read)
#define Y_DEFINE_DESTRUCTOR(_func) \
  static void _func(void); \
  static int _func ## _constructor(void) { atexit (_func); return 0; } \
  __declspec(allocate(".CRT$XCU")) static int (* _array ## _func)(void) = _func ## _constructor;

#elif defined(__SUNPRO_C)

/* This branch has not been tried on a real compiler. */

#define Y_HAS_CONSTRUCTORS 1

#define Y_DEFINE_CONSTRUCTOR_NEEDS_PRAGMA 1
#define Y_DEFINE_DESTRUCTOR_NEEDS_PRAGMA 1

#define Y_DEFINE_CONSTRUCTOR_PRAGMA_ARGS(_func) \
  init(_func)
#define Y_DEFINE_CONSTRUCTOR(_func) \
  static void _func(void);

#define Y_DEFINE_DESTRUCTOR_PRAGMA_ARGS(_func) \
  fini(_func)
#define Y_DEFINE_DESTRUCTOR(_func) \
  static void _func(void);

#else

/* Constructors are not supported on this compiler. */

#endif

)";

// Goes after kConstructorCode, whose macros it tests and uses. The generated program then
// registers the resource when it is loaded and drops it when it is unloaded, with no call from its
// own code. On a compiler without constructor support the #warning appears instead.
constexpr const char kAutomaticRegistration[] =
    "\n#ifdef Y_HAS_CONSTRUCTORS\n\n#ifdef Y_DEFINE_CONSTRUCTOR_NEEDS_PRAGMA\n#pragma "
    "Y_DEFINE_CONSTRUCTOR_PRAGMA_ARGS(resource_constructor)\n#endif\nY_DEFINE_CONSTRUCTOR("
    "resource_constructor)\n#ifdef Y_DEFINE_DESTRUCTOR_NEEDS_PRAGMA\n#pragma "
    "Y_DEFINE_DESTRUCTOR_PRAGMA_ARGS(resource_destructor)\n#endif\nY_DEFINE_DESTRUCTOR("
    "resource_destructor)\n\n#else\n#warning \"Constructor not supported on this compiler, "
    "linking in resources will not work\"\n#endif\n\nstatic void resource_constructor "
    "(void)\n{\n  y_static_resource_init (&static_resource);\n}\n\nstatic void "
    "resource_destructor (void)\n{\n  y_static_resource_fini (&static_resource);\n}\n";

// "0xNN" for every byte value, so the array is written without formatting calls:
// the source of a large bundle is mostly these four characters per byte.
struct HexTable {
  // Each entry is exactly four characters with no terminating null, so it must be copied by length
  // and not used as a C string.
  std::array<std::array<char, 4>, 256> text{};
  constexpr HexTable() {
    constexpr char digits[] = "0123456789abcdef";
    // The high four bits pick the first digit and the low four the second: 0x3f gives digits[3]
    // and digits[15], hence "0x3f".
    for (int b = 0; b < 256; ++b)
      text[b] = {'0', 'x', digits[b >> 4], digits[b & 15]};
  }
};
// Being constexpr, the table is filled at compile time and costs nothing at startup.
constexpr HexTable kHex;

// Eight bytes a line: "  0xNN, 0xNN, ...", no comma after the very last byte.
void emit_bytes(std::string_view bytes, const std::function<void(std::string_view)> &emit) {
  // A full chunk covers 2048 * 8 = 16384 input bytes, so memory use stays fixed however large the
  // bundle is.
  constexpr std::size_t kLinesPerChunk = 2048;
  // Two spaces, eight times the six characters of "0xNN, " and a newline make 51. The chunk is
  // sized from this and the writes through p have no bounds check, so a change to the line format
  // must change this sum too.
  constexpr std::size_t kMaxLine = 2 + 8 * 6 + 1;
  const std::size_t n = bytes.size();
  // Plain char may be signed, and a byte of 0x80 or more would then give a negative table index.
  const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
  std::string chunk(kLinesPerChunk * kMaxLine, '\0');
  // The index moves on only in the innermost loop. Empty input never enters this loop, so nothing
  // is emitted.
  for (std::size_t i = 0; i < n;) {
    // Each chunk reuses the same buffer, so emit must write or copy the view before it returns.
    char *p = chunk.data();
    for (std::size_t line = 0; line < kLinesPerChunk && i < n; ++line) {
      *p++ = ' ';
      *p++ = ' ';
      // Ten bytes give one line for indexes 0 to 7 and a shorter one for 8 and 9.
      const std::size_t end = std::min(n, i + 8);
      for (; i < end; ++i) {
        std::memcpy(p, kHex.text[data[i]].data(), 4);
        p += 4;
        // The test is against the whole input and not the line, so a full line that is not the
        // last ends in ", " before its newline.
        if (i + 1 < n) {
          *p++ = ',';
          *p++ = ' ';
        }
      }
      *p++ = '\n';
    }
    // The last chunk is usually shorter than the buffer, so the length comes from how far p has
    // moved.
    emit(std::string_view(chunk.data(), static_cast<std::size_t>(p - chunk.data())));
  }
}

} // namespace

// The name goes unchanged into the include guard and the function names, so it must already be a
// valid part of a C identifier. For "app" the guard is __RESOURCE_app_H__ and the getter
// app_get_resource.
std::string c_header_text(const CNames &names) {
  const char *c = names.c_name.c_str(), *linkage = names.linkage.c_str();
  std::string out = ylem::strprintf(
      "#ifndef __RESOURCE_%s_H__\n#define __RESOURCE_%s_H__\n\n#include <yio/yio.h>\n\n"
      "%s YBundle *%s_get_resource (void);\n",
      c, c, linkage, c);
  // These are declared only for manual registration; write_c_source defines them under the same
  // condition, and the two must stay in step.
  if (names.manual_register)
    out += ylem::strprintf("\n%s void %s_register_resource (void);\n"
                           "%s void %s_unregister_resource (void);\n\n",
                           linkage, c, linkage, c);
  out += "#endif\n";
  return out;
}

// Emits the source strictly in order: the opening of the data union, the bytes in chunks, then the
// closing braces and functions. The pieces form valid C only when joined in that order, and the
// large byte array is never held in memory as one string.
void write_c_source(const CNames &names, std::string_view bundle,
                    const std::function<void(std::string_view)> &emit) {
  const char *c = names.c_name.c_str(), *linkage = names.linkage.c_str();
  // The array is the union's first member, so the plain brace list initializes it. The double and
  // pointer members are there to align the data, also where SECTION expands to nothing. The
  // section name takes the form of the name without underscores, while the variable keeps the full
  // one.
  emit(ylem::strprintf(
      "#include <yio/yio.h>\n\n#if defined (__ELF__) && ( __GNUC__ > 2 || (__GNUC__ == 2 && "
      "__GNUC_MINOR__ >= 6))\n# define SECTION __attribute__ ((section (\".ybundle.%s\"), "
      "aligned (8)))\n#else\n# define SECTION\n#endif\n\nstatic const SECTION union { const "
      "yuint8 data[%lu]; const double alignment; void * const ptr;}  %s_resource_data = { {\n",
      names.c_name_no_underscores.c_str(), static_cast<unsigned long>(bundle.size()), c));
  emit_bytes(bundle, emit);
  // Closes the two braces, array and union, that the first piece left open.
  std::string out = "} };\n";
  // The linkage stands only on the declaration before the function, and the definition that
  // follows takes it over. The arguments must match the order of the %s marks.
  out += ylem::strprintf(
      "\nstatic YStaticResource static_resource = { %s_resource_data.data, sizeof "
      "(%s_resource_data.data), NULL, NULL, NULL };\n%s YBundle *%s_get_resource (void);\n"
      "YBundle *%s_get_resource (void)\n{\n  return y_static_resource_get_resource "
      "(&static_resource);\n}\n",
      c, c, linkage, c, c);
  if (names.manual_register) {
    // The program itself must call these two functions, which make the same init and fini calls as
    // the automatic variant.
    out += ylem::strprintf(
        "\n%s void %s_unregister_resource (void);\nvoid %s_unregister_resource (void)\n{\n"
        "  y_static_resource_fini (&static_resource);\n}\n\n%s void %s_register_resource "
        "(void);\nvoid %s_register_resource (void)\n{\n  y_static_resource_init "
        "(&static_resource);\n}\n",
        linkage, c, c, linkage, c, c);
  } else {
    // The macro definitions must come first, since the registration code tests Y_HAS_CONSTRUCTORS
    // with #ifdef and would otherwise take its #warning branch.
    out += kConstructorCode;
    out += kAutomaticRegistration;
  }
  emit(out);
}

} // namespace ybundlec
