#pragma once

// The host's error codes as the tool reports them.

#include <string>

#include "morvel_host/types.h"

namespace Tool {

// The code in words with its number, "out of memory (error 4)"; a code the host does not define
// by its number alone.
std::string errorText(PF_Err err);

}  // namespace Tool
