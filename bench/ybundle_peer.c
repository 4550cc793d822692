/* Peers and data for the resource benchmarks: a text-like data generator and
 * minimal zlib programs doing only what ybundlec and ybundle spend time on. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

/* The caller frees the returned buffer. Any failure ends the program, so callers need no check. */
static char *read_all(const char *path, size_t *size) {
  FILE *f = fopen(path, "rb");
  if (!f) {
    perror(path);
    exit(1);
  }
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  /* The extra byte keeps the allocation above zero for an empty file; it is neither filled nor
     counted in the size. */
  char *buf = malloc((size_t)n + 1);
  if (fread(buf, 1, (size_t)n, f) != (size_t)n) {
    perror(path);
    exit(1);
  }
  fclose(f);
  *size = (size_t)n;
  return buf;
}

/* Words picked by a fixed pseudo-random sequence: compresses like prose. */
static void generate(const char *dir, int count, long long total) {
  static const char *words[] = {
      "resource", "bundle", "file",  "data",      "the",        "of",    "and",    "icon", "window",
      "label",    "0x3fa2", "value", "path",      "compressed", "size",  "a",      "to",   "in",
      "is",       "org",    "app",   "interface", "property",   "child", "object", "text"};
  const int n_words = sizeof words / sizeof *words;
  /* The seed must not be zero, because the shifts and xors below would then yield zero for ever.
     The state carries on from file to file, so files differ while equal arguments repeat the same
     output. */
  uint64_t state = 88172645463325252ull;
  /* The remainder is dropped: a total of 10 over 3 files asks for 3 bytes each. */
  long long each = total / count;
  char path[4096];
  for (int i = 0; i < count; i++) {
    snprintf(path, sizeof path, "%s/f%04d.txt", dir, i);
    FILE *f = fopen(path, "wb");
    if (!f) {
      perror(path);
      exit(1);
    }
    long long written = 0;
    /* Words are written whole, so a file may exceed its share by part of the last word and its
       separator. */
    while (written < each) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      const char *w = words[state % n_words];
      size_t len = strlen(w);
      fwrite(w, 1, len, f);
      /* Higher bits than those of the raw state choose the separator, a newline about once in
         eleven words. */
      fputc((state >> 8) % 11 == 0 ? '\n' : ' ', f);
      written += (long long)len + 1;
    }
    fclose(f);
  }
}

/* bound goes in as the buffer's capacity and comes back as the compressed length. compressBound
   covers the worst case, so the output fits. The caller frees *out. */
static size_t deflate_buffer(const char *in, size_t size, char **out) {
  uLongf bound = compressBound(size);
  *out = malloc(bound);
  if (compress2((Bytef *)*out, &bound, (const Bytef *)in, size, 9) != Z_OK) {
    fprintf(stderr, "compress failed\n");
    exit(1);
  }
  return bound;
}

int main(int argc, char **argv) {
  if (argc == 5 && strcmp(argv[1], "gen") == 0) {
    generate(argv[2], atoi(argv[3]), atoll(argv[4]));
    return 0;
  }
  if (argc >= 3 && strcmp(argv[1], "deflate") == 0) {
    /* Every file read and compressed at level 9; only the total is kept. */
    size_t total = 0;
    for (int i = 2; i < argc; i++) {
      size_t size;
      char *data = read_all(argv[i], &size), *packed;
      total += deflate_buffer(data, size, &packed);
      free(data);
      free(packed);
    }
    printf("%zu\n", total);
    return 0;
  }
  /* Writes the bare zlib stream that the inflate mode reads back; the original size is not stored,
     so it must be passed there. */
  if (argc == 4 && strcmp(argv[1], "deflate-to") == 0) {
    size_t size;
    char *data = read_all(argv[2], &size), *packed;
    size_t n = deflate_buffer(data, size, &packed);
    FILE *f = fopen(argv[3], "wb");
    fwrite(packed, 1, n, f);
    fclose(f);
    return 0;
  }
  if (argc == 4 && strcmp(argv[1], "inflate") == 0) {
    /* The stream inflated into a buffer of its known size, then written out. */
    size_t size, expected = (size_t)atoll(argv[3]);
    char *stream = read_all(argv[2], &size);
    char *out = malloc(expected);
    /* Capacity on entry, bytes produced on return. A stream that is too long makes uncompress
       fail, and one that is too short is caught by the length comparison. */
    uLongf out_len = expected;
    if (uncompress((Bytef *)out, &out_len, (const Bytef *)stream, size) != Z_OK ||
        out_len != expected) {
      fprintf(stderr, "inflate failed\n");
      return 1;
    }
    fwrite(out, 1, out_len, stdout);
    return 0;
  }
  fprintf(stderr, "usage: ybundle_peer gen DIR COUNT TOTAL | deflate FILE... | "
                  "deflate-to FILE OUT | inflate STREAM SIZE\n");
  return 2;
}
