// Linked into every program of the portable build (cmake/portable.cmake) so
// that it runs on C libraries older than the Debian 12 one it is built
// with: two functions that the static libstdc++ and libgcc of GCC 12 call
// only where the build machine's glibc has them, defined here on top of
// what glibc 2.34 already offers. The runtime's calls bind to these
// definitions inside the program, so it asks for no newer GLIBC_ version;
// hidden, they do not take the C library's place for anyone else.
#include <dlfcn.h>
#include <link.h>
#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct FindState {
  std::uintptr_t address;
  dl_find_object* result;
  bool found;
};

// One loaded object: when one of its loaded segments holds the address,
// fills in its mapping and its exception-handling table.
int findInObject(dl_phdr_info* info, std::size_t, void* data) {
  auto* state = static_cast<FindState*>(data);
  std::uintptr_t start = UINTPTR_MAX, end = 0;
  bool holds = false;
  void* ehFrame = nullptr;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    std::uintptr_t from = info->dlpi_addr + segment.p_vaddr;
    if (segment.p_type == PT_LOAD) {
      std::uintptr_t to = from + segment.p_memsz;
      if (from < start) start = from;
      if (to > end) end = to;
      if (state->address >= from && state->address < to) holds = true;
    } else if (segment.p_type == PT_GNU_EH_FRAME) {
      ehFrame = reinterpret_cast<void*>(from);
    }
  }
  if (!holds) return 0;
  state->result->dlfo_flags = 0;
  state->result->dlfo_map_start = reinterpret_cast<void*>(start);
  state->result->dlfo_map_end = reinterpret_cast<void*>(end);
  state->result->dlfo_link_map = nullptr;
  state->result->dlfo_eh_frame = ehFrame;
  state->found = true;
  return 1;  // stop walking
}

}  // namespace

extern "C" {

// glibc 2.35's lookup of the object that holds a code address, which GCC
// 12's unwinder uses to find a frame's unwind table when an exception is
// thrown: the same answer from dl_iterate_phdr (glibc 2.2.5), which older
// unwinders walked themselves. Returns 0 when found, -1 when not.
__attribute__((visibility("hidden"))) int _dl_find_object(void* address,
                                                          dl_find_object* result) noexcept {
  FindState state{reinterpret_cast<std::uintptr_t>(address), result, false};
  dl_iterate_phdr(findInObject, &state);
  return state.found ? 0 : -1;
}

// glibc 2.36's random numbers, which libstdc++ offers as one source of
// std::random_device: the kernel's getrandom (glibc 2.25), as glibc 2.36
// does too. A failure there ends the program rather than return something
// that is not random.
__attribute__((visibility("hidden"))) std::uint32_t arc4random() noexcept {
  std::uint32_t value;
  for (std::size_t got = 0; got < sizeof value;) {
    ssize_t n = getrandom(reinterpret_cast<char*>(&value) + got, sizeof value - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      std::abort();
    }
  }
  return value;
}

}  // extern "C"
