// Shared libraries opened when first needed rather than by the loader at start-up:
// a command that never talks to the network should not pay for mapping the HTTP
// stack's thirty libraries.
#pragma once

#include <string>
#include <type_traits>

#include "support/error.h"

namespace fenwix::shared_library {

// Opens the library by its soname or path, resolving all its symbols now; the error
// is the loader's text. The library stays loaded for the rest of the process.
Result<void*> open(const std::string& name);

// The address of a symbol of an opened library; the error is the loader's text.
Result<void*> symbol(void* library, const char* name);

// Sets `out` to the function `name` of the library.
template <class F>
requires std::is_pointer_v<F> && std::is_function_v<std::remove_pointer_t<F>> Result<> bind(void* library,
                                                                                            const char* name, F& out) {
    auto address = symbol(library, name);
    if (!address) return fail(std::move(address.error()));
    out = reinterpret_cast<F>(*address);
    return {};
}

}  // namespace fenwix::shared_library
