# Cross-compiling for 64-bit Windows with Debian's mingw-w64 toolchain, in
# its posix-threads flavour (std::thread and std::mutex need it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_kivo_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_kivo_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_kivo_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_kivo_triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${_kivo_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
