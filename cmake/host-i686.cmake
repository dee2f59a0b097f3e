# The Linux runners built for 32-bit x86 (g++-multilib), so that the core runs the code the
# stubs run: with SFX_STUB_CODE the core gets the stubs' own compile options.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# The core keeps a 4-byte aligned stack as in the stubs; the platform layer and the C library
# it calls may then not assume 16. Not position-independent, as the stubs are not: Debian's
# default PIE costs the i686 core a PC thunk per function (about 6 % of RAR 2.0's time).
set(CMAKE_C_FLAGS_INIT "-m32 -fno-pie -mincoming-stack-boundary=2 -D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-m32 -fno-pie -mincoming-stack-boundary=2 -D_FILE_OFFSET_BITS=64")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -no-pie")
set(SFX_STUB_CODE ON CACHE BOOL "Compile the core with the stubs' options" FORCE)
