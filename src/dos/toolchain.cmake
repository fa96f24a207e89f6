# Cross-building for DOS with the host's g++ in 16-bit mode (32-bit code with size prefixes, for
# real mode on a 386 or later) and binutils, linked by src/dos/program.ld into MZ programs.
# Needs g++ 12 with its 32-bit headers (g++-12-multilib) and nasm: `bash .ci/setup --dos`.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(KEYVANE_DOS ON)

find_program(KEYVANE_DOS_CXX NAMES g++-12 g++ REQUIRED)
set(CMAKE_CXX_COMPILER "${KEYVANE_DOS_CXX}")
# Nothing links the way a hosted program does: the compiler checks build a library instead.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(KEYVANE_DOS_CXX_FLAGS
  "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pie -fno-pic -fno-stack-protector \
-fno-asynchronous-unwind-tables -fno-threadsafe-statics -ffunction-sections -fdata-sections -Os -mno-80387 -mregparm=3")
set(CMAKE_CXX_FLAGS_INIT "${KEYVANE_DOS_CXX_FLAGS}")
# -Os is the only optimisation: the segments are the budget. Arguments in registers (-mregparm=3)
# save a twelfth of the code, every call being a push with a size prefix otherwise; the runtime,
# which the compiler calls for mem*, str* and the 64-bit division, is built the same way. The flags
# that make the programs smaller still, at the link, are in dos.cmake.
set(CMAKE_CXX_FLAGS_MINSIZEREL_INIT "-DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-DNDEBUG")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO_INIT "-DNDEBUG")
set(CMAKE_CXX_FLAGS_DEBUG_INIT "")
