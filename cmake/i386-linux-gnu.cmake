# A 32-bit x86 build made with the system's own compiler (-m32, from
# Debian's g++-12-multilib), as Debian's i386 port and 32-bit boards run the
# programs: 32-bit long, size_t and pointers, where a file's size must still
# pass 2 GiB. The programs run natively where the kernel runs 32-bit x86
# programs (.ci/run lets qemu-i386 run them where it does not).
#
# The kernel's headers for both x86 sizes are the same files, which
# Debian's gcc-multilib makes the compiler find through /usr/include/asm.
# That package cannot be installed beside a cross compiler (the s390x
# build's), so where the link is missing the compiler is shown the same
# folder through a link of the build's own, searched after every other.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)

set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

if(NOT EXISTS /usr/include/asm AND EXISTS /usr/include/x86_64-linux-gnu/asm)
  set(kernel_headers ${CMAKE_BINARY_DIR}/i386-kernel-headers)
  file(MAKE_DIRECTORY ${kernel_headers})
  file(CREATE_LINK /usr/include/x86_64-linux-gnu/asm ${kernel_headers}/asm SYMBOLIC)
  string(APPEND CMAKE_C_FLAGS_INIT " -idirafter ${kernel_headers}")
  string(APPEND CMAKE_CXX_FLAGS_INIT " -idirafter ${kernel_headers}")
endif()
