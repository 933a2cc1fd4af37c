// Built into every target of the ThreadSanitizer build (-DORBELUNE_SANITIZE=thread) only.
//
// The toolkit starts a child process (QProcess) with clone(CLONE_VM | CLONE_VFORK): the child
// runs in the parent's memory until it executes its program. ThreadSanitizer's runtime of this
// system's compiler (GCC 12) intercepts clone as if it were fork and, in that child, resets its
// own state for a forked process — in the memory it shares with the parent. From then on the
// parent (every test that starts an audio server, a database server or the program) is taken
// for a child after a multi-threaded fork: its locks are no longer seen, every later hand-over
// under a mutex is reported as a race, and the next thread it starts kills it. A clone that
// shares the parent's memory is no fork, and goes to the C library unseen, as later versions of
// the runtime do; any other clone still goes through the runtime.
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int clone(int (*function)(void*), void* stack, int flags, void* argument, ...) {
    va_list rest;
    va_start(rest, argument);
    auto* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    auto* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto seen = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    static const auto unseen =
        reinterpret_cast<Clone>(dlsym(dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD), "clone"));
    return ((flags & CLONE_VM) ? unseen : seen)(function, stack, flags, argument, parentTid, tls,
                                                childTid);
}
