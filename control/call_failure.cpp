/*
 * Gives each host error number the host's usual wording. fail(number) uses this text when a member
 * throws CallFailure without a description of its own.
 */
#include "control/call_failure.h"

namespace pemraxctl {

std::string_view standard_error_text(int32_t number) noexcept {
  switch (number) {
    case pemrax::kErrorInvalidArgument: return "Invalid procedure call or argument";
    case pemrax::kErrorOverflow: return "Overflow";
    case pemrax::kErrorDivisionByZero: return "Division by zero";
    case pemrax::kErrorTypeMismatch: return "Type mismatch";
    case pemrax::kErrorFileNotFound: return "File not found";
    case pemrax::kErrorPathFileAccess: return "Path/File access error";
    case pemrax::kErrorMemberNotFound: return "Object doesn't support this property or method";
    case pemrax::kErrorEngineMissing: return "Error in loading the engine library";
    case kErrorWrongArgumentCount: return "Wrong number of arguments or invalid property assignment";
    case kErrorDeviceIo: return "Device I/O error";
    case kErrorInternal: return "Internal error";
    case kErrorBadRecordNumber: return "Bad record number";
    case kErrorBadFileName: return "Bad file name or number";
    case kErrorDiskFull: return "Disk full";
    // Any number without its own wording, for example 1000 or 0, gets this generic text.
    default: return "Application-defined or object-defined error";
  }
}

}  // namespace pemraxctl
