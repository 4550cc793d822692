// Markup parser throughput. Without arguments: Google Benchmark runs over generated
// documents. "--generate PATH MB" writes a document for bench/markup_bench.sh, and
// "--parse PATH" reads and parses one file, as the peer does, for timing side by side.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ylem/internal/markup.h"

namespace {

// A settings- and resource-like document: nested elements, attributes in both quotes,
// entities and character references, comments, CDATA and non-ASCII text.
std::string generate(size_t bytes) {
  // A request for zero bytes still gives a well-formed document, since the root element is opened
  // here and closed after the loop.
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- generated -->\n<root>\n";
  unsigned n = 0;
  // The size is tested only between whole schemas, so the result runs past the requested size by
  // up to one schema plus the closing tag.
  while (doc.size() < bytes) {
    n++;
    doc += "  <schema id=\"org.example.app" + std::to_string(n) + "\" path='/org/example/app/" +
           std::to_string(n) + "/'>\n";
    for (int k = 0; k < 6; k++) {
      doc += "    <key name=\"key-" + std::to_string(k) + "\" type=\"" + (k % 2 ? "s" : "(ii)") +
             "\">\n";
      // The parity of k picks type and default together: k = 2 gives "(ii)" with "(1, 2)", k = 3
      // gives "s" with the quoted text. Each hex escape must be followed by a character that is
      // not a hex digit, or the compiler would read it as part of the escape.
      doc += "      <default>" +
             std::string(k % 2 ? "'caf\xC3\xA9 &amp; cr\xC3\xA8me'" : "(1, 2)") + "</default>\n";
      doc += "      <summary>Summary of key " + std::to_string(k) +
             " &lt;with markup&gt; and a reference &#x263A;</summary>\n";
      if (k == 3)
        doc += "      <description><![CDATA[A <raw> description & more]]></description>\n";
      doc += "      <!-- key " + std::to_string(k) + " -->\n";
      doc += "    </key>\n";
    }
    doc += "    <child name='c" + std::to_string(n) + "' schema=\"org.example.child\"/>\n";
    doc += "  </schema>\n";
  }
  doc += "</root>\n";
  return doc;
}

struct Counts {
  size_t elements = 0;
  size_t text_bytes = 0;
};

// The lambdas capture nothing and reach their tallies through the user data pointer, which must
// therefore point to a Counts.
ylem::MarkupParser counting_parser() {
  ylem::MarkupParser p;
  p.start_element = [](ylem::MarkupParseContext &, std::string_view,
                       std::span<const std::string_view>, std::span<const std::string_view>,
                       void *ud) -> ylem::Status {
    static_cast<Counts *>(ud)->elements++;
    return ylem::ok();
  };
  p.text = [](ylem::MarkupParseContext &, std::string_view t, void *ud) -> ylem::Status {
    static_cast<Counts *>(ud)->text_bytes += t.size();
    return ylem::ok();
  };
  return p;
}

// Adds to counts without resetting it, so the caller passes a fresh one for each document. A
// failed parse returns before end_parse is reached.
ylem::Status parse_all(std::string_view doc, Counts &counts) {
  ylem::MarkupParser p = counting_parser();
  ylem::MarkupParseContext ctx(p, ylem::MarkupParseFlags::treat_cdata_as_text, &counts);
  if (ylem::Status st = ctx.parse(doc); !st)
    return st;
  return ctx.end_parse();
}

void BM_MarkupParse(benchmark::State &state) {
  std::string doc = generate(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    Counts c;
    if (!parse_all(doc, c).ok())
      state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(c.elements);
  }
  // Uses the real document size, which is larger than the requested argument.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
// Sizes of 65536 and 4194304 bytes.
BENCHMARK(BM_MarkupParse)->Arg(64 << 10)->Arg(4 << 20);

int parse_file(const char *path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) < 0) {
    std::fprintf(stderr, "%s: %s\n", path, std::strerror(errno));
    return 1;
  }
  std::string data(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  // One read may return less than was asked for, so reading continues at offset got until the size
  // from fstat is filled.
  while (got < data.size()) {
    ssize_t r = read(fd, data.data() + got, data.size() - got);
    if (r <= 0)
      break;
    got += static_cast<size_t>(r);
  }
  close(fd);
  // Drops the unfilled zero bytes if the file turned out shorter than fstat said.
  data.resize(got);
  Counts c;
  ylem::Status status = parse_all(data, c);
  if (!status) {
    std::fprintf(stderr, "%s: %s\n", path, status.error().message.c_str());
    return 1;
  }
  return 0;
}

} // namespace

// Both file modes are matched before the benchmark library sees the arguments.
int main(int argc, char **argv) {
  if (argc == 4 && std::strcmp(argv[1], "--generate") == 0) {
    // The size counts units of 1048576 bytes, so 3 asks for 3145728.
    std::string doc = generate(static_cast<size_t>(std::atol(argv[3])) << 20);
    FILE *f = std::fopen(argv[2], "wb");
    // Buffered data may reach the disk only at fclose, so its result is checked too.
    if (!f || std::fwrite(doc.data(), 1, doc.size(), f) != doc.size() || std::fclose(f) != 0) {
      std::fprintf(stderr, "%s: cannot write\n", argv[2]);
      return 1;
    }
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--parse") == 0)
    return parse_file(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
