// Command-line options of test programs.
#include "ylem/internal/testing/test_config.h"

#include "ylem/internal/strings.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace ylem::testing {
namespace {

// Matches "WORD VALUE" (consuming the next argument) or "WORD=VALUE". Returns false
// when ARG is not WORD; sets *missing when WORD is last and has no value.
bool take_value(int argc, char **argv, int &i, const char *word, std::optional<std::string> &value,
                bool &missing) {
  const char *arg = argv[i];
  size_t n = std::strlen(word);
  // Only the prefix is compared here; the character after it decides. '=' starts an inline value,
  // the end of the string asks for the next argument, and anything else means a different option,
  // so "-pfoo" is not "-p".
  if (std::strncmp(arg, word, n) != 0)
    return false;
  if (arg[n] == '=') {
    // "-p=" yields an empty string, which still counts as a value and leaves missing unset.
    value = std::string(arg + n + 1);
    return true;
  }
  if (arg[n] != '\0')
    return false;
  // The next argument is taken whatever it looks like, even with a leading dash. As i is the
  // caller's loop index, advancing it keeps the value from being parsed again as an option.
  if (i + 1 < argc && argv[i + 1]) {
    value = std::string(argv[++i]);
  } else {
    missing = true;
  }
  return true;
}

Result<unsigned> parse_unsigned(const char *option, const std::string &text) {
  // strtoull sets errno on overflow but does not clear it on success, so a stale error would look
  // like a bad value.
  errno = 0;
  char *end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  // Empty text needs its own test, because end then already points at the terminator. The sign
  // needs one too, because strtoull accepts "-1" and wraps it. The INT_MAX bound lets the caller
  // store the result in an int.
  if (text.empty() || *end != '\0' || errno != 0 || v > INT_MAX || text[0] == '-')
    return make_error(error_domain::option, static_cast<int>(OptionError::bad_value),
                      "Invalid value for %s: '%s'", option, text.c_str());
  return static_cast<unsigned>(v);
}

// Modes add up over repeated options. Here perf leaves quick as it is, while quick also clears
// perf, so "slow" then "perf" ends with quick false and perf true.
Status set_mode(TestConfig &config, const std::string &mode) {
  if (mode == "perf")
    config.perf = true;
  else if (mode == "slow" || mode == "thorough")
    config.quick = false;
  else if (mode == "quick") {
    config.quick = true;
    config.perf = false;
  } else if (mode == "undefined")
    config.undefined = true;
  else if (mode == "no-undefined")
    config.undefined = false;
  else
    return make_error(error_domain::option, static_cast<int>(OptionError::bad_value),
                      "Unknown test mode: -m %s", mode.c_str());
  return ok();
}

} // namespace

Status parse_test_args(int *argc, char ***argv, TestConfig &config) {
  if (!argc || !argv || !*argv)
    return ok();
  int n = *argc;
  char **args = *argv;
  std::vector<char *> rest;
  if (n > 0)
    rest.push_back(args[0]);
  for (int i = 1; i < n; i++) {
    const char *arg = args[i];
    if (!arg)
      continue;
    std::optional<std::string> value;
    bool missing = false;
    std::string a = arg;
    if (a == "--quiet" || a == "-q") {
      config.quiet = true;
      config.verbose = false;
    } else if (a == "--verbose") {
      config.quiet = false;
      config.verbose = true;
    } else if (a == "-k" || a == "--keep-going") {
      config.keep_going = true;
    } else if (a == "--tap") {
      config.tap = true;
    } else if (a == "-l") {
      config.list = true;
    } else if (a == "-h" || a == "--help" || a == "-?") {
      config.help = true;
    } else if (take_value(n, args, i, "-m", value, missing)) {
      if (missing)
        return make_error(error_domain::option, static_cast<int>(OptionError::bad_value),
                          "Missing test mode after -m");
      Status st = set_mode(config, *value);
      if (!st)
        return st;
    } else if (take_value(n, args, i, "-p", value, missing)) {
      if (value)
        config.paths.push_back(*value);
    } else if (take_value(n, args, i, "-s", value, missing)) {
      if (value)
        config.skip_paths.push_back(*value);
    } else if (take_value(n, args, i, "--seed", value, missing)) {
      if (value)
        config.seed = *value;
    } else if (take_value(n, args, i, "--YTestLogFD", value, missing)) {
      if (!value)
        return make_error(error_domain::option, static_cast<int>(OptionError::bad_value),
                          "Missing value for --YTestLogFD");
      Result<unsigned> fd = parse_unsigned("--YTestLogFD", *value);
      if (!fd)
        return fd.error();
      config.log_fd = static_cast<int>(*fd);
    } else if (take_value(n, args, i, "--YTestSkipCount", value, missing)) {
      if (!value)
        return make_error(error_domain::option, static_cast<int>(OptionError::bad_value),
                          "Missing value for --YTestSkipCount");
      Result<unsigned> count = parse_unsigned("--YTestSkipCount", *value);
      if (!count)
        return count.error();
      config.skip_count = *count;
    } else {
      rest.push_back(args[i]);
    }
  }
  for (size_t i = 0; i < rest.size(); i++)
    args[i] = rest[i];
  for (int i = static_cast<int>(rest.size()); i < n; i++)
    args[i] = nullptr;
  *argc = static_cast<int>(rest.size());
  return ok();
}

std::string test_usage(const char *program_name) {
  return strprintf("Usage:\n"
                   "  %s [OPTION...]\n\n"
                   "Test options:\n"
                   "  -l                     List the test paths instead of running them\n"
                   "  -m {perf|slow|thorough|quick|undefined|no-undefined}\n"
                   "                         Run the test cases of that mode\n"
                   "  -p TESTPATH            Only run test cases at or below TESTPATH\n"
                   "  -s TESTPATH            Skip test cases at or below TESTPATH\n"
                   "  --seed=SEEDSTRING      Start the random numbers from SEEDSTRING\n"
                   "  -k, --keep-going       Go on after a failed test case\n"
                   "  -q, --quiet            Report failures only\n"
                   "  --verbose              Report every test case and message\n"
                   "  --tap                  Report in the Test Anything Protocol\n"
                   "  --YTestLogFD=N         Write the binary test log to descriptor N\n"
                   "  --YTestSkipCount=N     Skip the first N test cases\n"
                   "  -h, --help             Show this help\n",
                   program_name ? program_name : "test");
}

bool test_path_matches(const std::string &path, const std::string &filter) {
  if (filter.empty())
    return true;
  // A path shorter than the filter also compares unequal and stops here, so the index below stays
  // within the path.
  if (path.compare(0, filter.size(), filter) != 0)
    return false;
  // The prefix must end at a component boundary. For filter "/a", the path "/a/b" has '/' at index
  // 2 and matches, while "/ab" has 'b' there and does not.
  return path.size() == filter.size() || filter.back() == '/' || path[filter.size()] == '/';
}

} // namespace ylem::testing
