// Passing errors from C++ (ylem::Error) to the C facade (YError).
#pragma once

#include "ylem/internal/error.h"
#include "ylem/yerror.h"

#include <string_view>

namespace ylem {

// A stable NUL-terminated copy of DOMAIN that lives as long as the process.
const char *intern_error_domain(std::string_view domain);
// A new YError holding E.
YError *error_to_c(const Error &e);
// Sets *ERROR to E when ERROR is not null (warns when *ERROR is already set).
void set_c_error(YError **error, const Error &e);

} // namespace ylem
