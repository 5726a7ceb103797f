// The texts of the messages that end a run on a raised error. Platform-free, so that the unit
// suites of both builds check the very texts that the start-up routine shows.
#pragma once

#include <string>

#include "platform/StatusError.h"

namespace vanto {

// The whole text of the message for error: the line for its kind, then its reason.
std::u16string ErrorMessageText(const CStatusError& error);

// Why the run stopped: the component's own text where it gave one that says something, else the
// program's own short text for the status with the code after it, e.g.
// "メモリが足りません。(0x8007000E)". Never a bare code.
std::u16string ReasonText(const CStatusError& error);

}  // namespace vanto
