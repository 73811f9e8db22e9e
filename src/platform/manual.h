// Where a user of this system finds the tool's manual, as the help text names it.
#pragma once

namespace morvik {

const char* manual_reference();

}  // namespace morvik
