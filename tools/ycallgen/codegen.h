// Marshaller code generation: the program-wide settings, the registry of names
// already written, and the C text written for each signature.
#pragma once

#include "signature.h"

#include <cstdio>
#include <set>
#include <span>
#include <string>

namespace ycallgen {

extern FILE *fout;
extern std::string marshaller_prefix;
extern const char *const std_marshaller_prefix;
extern std::set<std::string> marshallers;
extern bool gen_cheader, gen_cbody, gen_internal, gen_valist, skip_ploc, std_includes;
// Bit 0: an error occurred; bit 1: an over-long type name was padded.
extern int exit_status;

// The names of the marshallers the library itself provides (without prefix), as its
// list of standard signatures names them.
extern const std::span<const char *const> std_marshaller_names;

// NAME padded to a 12-character field (reused buffer).
const char *pad(const char *name);
// N spaces (reused buffer).
const char *indent(size_t n);

void write_prologue();
void write_epilogue();
void write_signature_comment(const Signature &sig);
void generate_marshal(const std::string &signame, const Signature &sig);
void write_alias(const std::string &pname, const std::string &sname);

} // namespace ycallgen
