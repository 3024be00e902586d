/*
 * Turns a PF_Err into message text: a code words() knows reads as its words followed by "(error
 * N)", and any other code reads as just "error N".
 */
#include "host/tool/host_error.h"

namespace Tool {

namespace {

// Null for any code not listed, so that errorText falls back to the bare number.
const char* words(PF_Err err) {
    switch (err) {
        case PF_Err_OUT_OF_MEMORY: return "out of memory";
        case PF_Err_INTERNAL_STRUCT_DAMAGED: return "internal structure damaged";
        case PF_Err_INVALID_INDEX: return "invalid index";
        case PF_Err_UNRECOGNIZED_PARAM_TYPE: return "unrecognized parameter type";
        case PF_Err_INVALID_CALLBACK: return "invalid callback";
        case PF_Err_BAD_CALLBACK_PARAM: return "bad callback parameter";
        case PF_Interrupt_CANCEL: return "cancelled";
        default: return nullptr;
    }
}

}  // namespace

std::string errorText(PF_Err err) {
    const std::string number = "error " + std::to_string(err);
    const char* text = words(err);
    // A cancel, for one, reads "cancelled (error N)", with N its number.
    return text != nullptr ? std::string(text) + " (" + number + ")" : number;
}

}  // namespace Tool
