// The release number of the library in use, for callers that ask at run time.
#include "ylem/yversion.h"

extern "C" {
const unsigned int ylem_major_version = YLEM_MAJOR_VERSION;
const unsigned int ylem_minor_version = YLEM_MINOR_VERSION;
const unsigned int ylem_micro_version = YLEM_MICRO_VERSION;
}
