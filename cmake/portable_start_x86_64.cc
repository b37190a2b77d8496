// The entry point of the x86-64 portable programs (cmake/portable.cmake),
// run before the C library's own _start.
//
// A static-pie program relocates itself first thing: the C library adds
// the load address to every pointer in the writable data segment, most of
// them libcrypto's and libcurl's tables of function pointers (about 400 KB
// of .data.rel.ro). Each first write to one of those pages is a fault that
// copies the page from the file; a hundred of them were a third of the
// time `kivo version` takes. Asking the kernel to copy them all at once
// (madvise MADV_POPULATE_WRITE over the segment, Linux 5.14 and later)
// costs one system call instead of a hundred faults and leaves the page
// contents as they were, so relocation runs as before.
//
// Nothing here may need relocating itself: the addresses are taken
// relative to the instruction pointer. The call's result is ignored: an
// older kernel answers EINVAL and the pages are faulted in one at a time
// as before. The registers the kernel hands to _start are kept (%rdx
// holds the function to register at exit; the stack is untouched), and
// %r8, used to keep %rdx across the call, is set by _start itself.
#if defined(__x86_64__) && defined(__linux__)

// From the first page of the relocated data (.init_array opens it, after
// the thread-local template) to the end of .data; .bss is left to fault in
// as it is touched. 28 is SYS_madvise, 23 MADV_POPULATE_WRITE.
__asm__(R"(
        .text
        .globl kivo_portable_start
        .type kivo_portable_start, @function
kivo_portable_start:
        mov %rdx, %r8
        lea __init_array_start(%rip), %rdi
        and $-4096, %rdi
        lea _edata(%rip), %rsi
        sub %rdi, %rsi
        mov $23, %edx
        mov $28, %eax
        syscall
        mov %r8, %rdx
        jmp _start
        .size kivo_portable_start, .-kivo_portable_start
)");

#endif
