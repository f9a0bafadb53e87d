/*
 * Composes the full error text in the base class initialiser, so what() returns it ready to show.
 */
#include "platform/stream_files.h"

#include "platform/errors.h"

namespace braxel {

StreamError::StreamError(const std::string& name, int err)
    : std::runtime_error(name + ": " + systemReason(err)) {}
StreamError::StreamError(const std::string& name, std::string_view reason)
    : std::runtime_error(name + ": " + std::string(reason)) {}

}  // namespace braxel
