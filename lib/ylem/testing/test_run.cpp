// Test registration, initialisation and the run over the registered test cases.
#include "ylem/internal/testing/test_report.h"
#include "ylem/internal/testing/test_state.h"

#include "ylem/internal/strings.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>

namespace ylem::testing {

// Keeps one process-wide TestState and takes it through three phases: y_test_init fills in the
// configuration and the seed, the y_test_add functions append cases, and y_test_run walks the
// cases in the order they were added. The walk filters by path, then run_case puts a fresh
// RunningCase into the state, runs the stages through call_protected and reports the verdict from
// the flags left there. A failed assertion gets back to call_protected through the abort_jump
// pointer in that same state. Cases may be added before or after initialisation, but y_test_run
// refuses to start without it.
TestState &test_state() {
  static TestState state;
  return state;
}

namespace {

enum class Stage { setup, test, teardown };

// Runs one stage of a test case; false when a failed assertion ended it. Nothing with
// a destructor may live in this frame: a failed assertion longjmps back into it.
bool call_protected(const TestCase *tc, Stage stage, void *fixture) {
  // The buffer is good only while this frame is alive, so both ways out set abort_jump back to
  // null first.
  std::jmp_buf env;
  RunningCase *cur = &test_state().current;
  cur->abort_jump = &env;
  // setjmp gives 0 on the direct call and another value when a longjmp lands here, which skips the
  // rest of the stage. cur is not changed after setjmp, so it can still be used after the jump.
  if (setjmp(env) == 0) {
    switch (stage) {
    case Stage::setup:
      if (tc->setup)
        tc->setup(fixture, tc->test_data);
      break;
    case Stage::test:
      // The first pointer that is set wins. The add functions fill in at most one of the three,
      // and a case with none of them simply does nothing in this stage.
      if (tc->func)
        tc->func();
      else if (tc->data_func)
        tc->data_func(tc->test_data);
      else if (tc->test)
        tc->test(fixture, tc->test_data);
      break;
    case Stage::teardown:
      if (tc->teardown)
        tc->teardown(fixture, tc->test_data);
      break;
    }
    cur->abort_jump = nullptr;
    return true;
  }
  cur->abort_jump = nullptr;
  return false;
}

// Runs TC and reports it; true when it passed.
bool run_case(const TestCase &tc) {
  TestState &st = test_state();
  st.current = RunningCase{};
  st.current.active = true;
  st.current.path = tc.path;
  // The case's seed takes in the run's seed and the path, not the position in the run, so
  // filtering out other cases does not change it.
  st.current.random = TestRandom(case_seed(st.seed, tc.path));
  report_start_case(tc.path);
  auto started = std::chrono::steady_clock::now();

  // The fixture starts zero-filled; plain and data tests have size 0 and get a null pointer.
  void *fixture = tc.fixture_size ? std::calloc(1, tc.fixture_size) : nullptr;
  // An aborted setup skips both the test and the teardown. An aborted test still gets its
  // teardown, because the result of the test stage is not looked at here.
  if (call_protected(&tc, Stage::setup, fixture)) {
    call_protected(&tc, Stage::test, fixture);
    call_protected(&tc, Stage::teardown, fixture);
  }
  std::free(fixture);

  double duration =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const RunningCase &cur = st.current;
  // The flags can be set together, and a failure outranks the others: a case that was marked
  // skipped and then failed reports FAIL.
  const char *verdict = cur.failed       ? "FAIL"
                        : cur.skipped    ? "SKIP"
                        : cur.incomplete ? "INCOMPLETE"
                                         : "OK";
  report_stop_case(tc.path, cur.failed ? 1 : 0, duration, verdict, "");
  bool passed = !cur.failed;
  // Clears active, so that y_test_get_path gives null between cases. The result is read before
  // this, since cur refers to the object being overwritten.
  st.current = RunningCase{};
  return passed;
}

void add_case(TestCase tc) {
  TestState &st = test_state();
  if (tc.path.empty() || tc.path[0] != '/') {
    y_critical("test path \"%s\" does not start with '/'", tc.path.c_str());
    return;
  }
  // The first registration of a path stays and a later one is dropped, so a path names one case in
  // filters and reports.
  for (const TestCase &other : st.cases) {
    if (other.path == tc.path) {
      y_critical("test path \"%s\" is registered twice", tc.path.c_str());
      return;
    }
  }
  st.cases.push_back(std::move(tc));
}

bool selected(const TestConfig &config, const std::string &path) {
  if (config.paths.empty())
    return true;
  for (const std::string &p : config.paths)
    if (test_path_matches(path, p))
      return true;
  return false;
}

bool skipped(const TestConfig &config, const std::string &path) {
  for (const std::string &p : config.skip_paths)
    if (test_path_matches(path, p))
      return true;
  return false;
}

} // namespace
} // namespace ylem::testing

using namespace ylem::testing;

extern "C" void y_test_init(int *argc, char ***argv, ...) {
  TestState &st = test_state();
  const char *name = (argc && *argc > 0 && argv && *argv && (*argv)[0]) ? (*argv)[0] : "test";
  st.program_name = name;
  ylem::Status parsed = parse_test_args(argc, argv, st.config);
  if (!parsed) {
    std::fprintf(stderr, "%s: %s\n", st.program_name.c_str(), parsed.error().message.c_str());
    std::exit(1);
  }
  if (st.config.help) {
    std::fputs(test_usage(st.program_name.c_str()).c_str(), stdout);
    std::exit(0);
  }
  if (st.config.log_fd >= 0) {
    // Processes the tests start must not keep the runner's pipe open.
    int flags = fcntl(st.config.log_fd, F_GETFD);
    if (flags < 0) {
      std::fprintf(stderr, "%s: --YTestLogFD=%d is not an open descriptor\n",
                   st.program_name.c_str(), st.config.log_fd);
      std::exit(1);
    }
    fcntl(st.config.log_fd, F_SETFD, flags | FD_CLOEXEC);
  }
  // The text of a given seed is kept as it was typed; a fresh seed is turned into text instead.
  // Either way seed_string names the seed in use.
  st.seed = st.config.seed ? seed_from_string(*st.config.seed) : fresh_seed();
  st.seed_string = st.config.seed ? *st.config.seed : seed_to_string(st.seed);
  st.outside_random = TestRandom(st.seed);
  st.initialised = true;
}

extern "C" int y_test_run(void) {
  TestState &st = test_state();
  if (!st.initialised) {
    y_critical("y_test_run: y_test_init was not called");
    return 1;
  }
  const TestConfig &config = st.config;
  report_start_binary(st.program_name, st.seed_string);
  // Counts only cases that pass both path filters: with a count of 2 and five such cases, the run
  // starts at the third. Cases skipped by path are reported again and do not use it up.
  unsigned to_skip = config.skip_count;
  unsigned passed = 0, failed = 0, n_skipped = 0;
  for (const TestCase &tc : st.cases) {
    if (!selected(config, tc.path))
      continue;
    if (skipped(config, tc.path)) {
      if (!config.list) {
        report_skip_case(tc.path);
        n_skipped++;
      }
      continue;
    }
    if (config.list) {
      report_list_case(tc.path);
      continue;
    }
    // Cases a previous run already started (the runner restarts after a crash).
    if (to_skip > 0) {
      to_skip--;
      continue;
    }
    if (run_case(tc)) {
      passed++;
    } else {
      failed++;
      // Without keep_going the first failure ends the walk, and the cases after it are neither run
      // nor counted.
      if (!config.keep_going)
        break;
    }
  }
  if (config.list)
    report_flush();
  else
    report_summary(passed, failed, n_skipped);
  // Skipped cases do not affect the result, and a run in which nothing was selected returns 0.
  return failed ? 1 : 0;
}

extern "C" void y_test_add_func(const char *testpath, YTestFunc test_func) {
  y_return_if_fail(testpath != nullptr);
  y_return_if_fail(test_func != nullptr);
  TestCase tc;
  tc.path = testpath;
  tc.func = test_func;
  add_case(std::move(tc));
}

extern "C" void y_test_add_data_func(const char *testpath, yconstpointer test_data,
                                     YTestDataFunc test_func) {
  y_return_if_fail(testpath != nullptr);
  y_return_if_fail(test_func != nullptr);
  TestCase tc;
  tc.path = testpath;
  tc.test_data = test_data;
  tc.data_func = test_func;
  add_case(std::move(tc));
}

extern "C" void y_test_add_vtable(const char *testpath, ysize data_size, yconstpointer test_data,
                                  YTestFixtureFunc data_setup, YTestFixtureFunc data_test,
                                  YTestFixtureFunc data_teardown) {
  // Only the path is required. Null setup, test or teardown functions are allowed, as
  // call_protected passes over a stage without one.
  y_return_if_fail(testpath != nullptr);
  TestCase tc;
  tc.path = testpath;
  tc.fixture_size = data_size;
  tc.test_data = test_data;
  tc.setup = data_setup;
  tc.test = data_test;
  tc.teardown = data_teardown;
  add_case(std::move(tc));
}

extern "C" yboolean y_test_quick(void) {
  return test_state().config.quick;
}
extern "C" yboolean y_test_slow(void) {
  return !test_state().config.quick;
}
extern "C" yboolean y_test_thorough(void) {
  // Slow and thorough are one setting here, both the opposite of quick.
  return !test_state().config.quick;
}
extern "C" yboolean y_test_perf(void) {
  return test_state().config.perf;
}
extern "C" yboolean y_test_undefined(void) {
  return test_state().config.undefined;
}
extern "C" yboolean y_test_verbose(void) {
  return test_state().config.verbose;
}
extern "C" yboolean y_test_quiet(void) {
  return test_state().config.quiet;
}

extern "C" const char *y_test_get_path(void) {
  // The text belongs to the running case and goes away when run_case resets it, so a caller that
  // needs it longer must copy it.
  const RunningCase &cur = test_state().current;
  return cur.active ? cur.path.c_str() : nullptr;
}
