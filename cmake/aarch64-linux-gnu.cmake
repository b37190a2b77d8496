# Cross-compiling for 64-bit ARM Linux (linux/arm64) with Debian's aarch64
# toolchain (crossbuild-essential-arm64). The libraries are Debian's arm64
# packages installed beside the machine's own (multiarch: they live in
# /usr/lib/aarch64-linux-gnu, where the cross compiler and find_library
# look). Programs of the tree that run during the build (kivo-docs) run
# under qemu-user. scripts/install-deps.sh --arm64 installs all of it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(_kivo_triple aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${_kivo_triple}-gcc)
set(CMAKE_CXX_COMPILER ${_kivo_triple}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${_kivo_triple})
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
# The C library linked into the static program is the arm64 multiarch one
# (libc6-dev:arm64), which follows Debian's security updates, rather than
# the cross toolchain's own copy (libc6-dev-arm64-cross), which is rebuilt
# only with the toolchain: -B takes its start files and libraries first.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-B/usr/lib/${_kivo_triple}/")
