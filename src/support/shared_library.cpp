#include "support/shared_library.h"

#include <dlfcn.h>

namespace fenwix::shared_library {
namespace {

std::string loader_error(const char* fallback) {
    const char* text = ::dlerror();
    return text ? std::string(text) : std::string(fallback);
}

}  // namespace

Result<void*> open(const std::string& name) {
    // Local: the library's symbols must not stand in for anyone else's.
    void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return fail(loader_error("cannot open the library"));
    return library;
}

Result<void*> symbol(void* library, const char* name) {
    ::dlerror();  // a symbol may legitimately be null: tell it from a failure
    void* address = ::dlsym(library, name);
    if (!address) return fail(loader_error("symbol not found"));
    return address;
}

}  // namespace fenwix::shared_library
