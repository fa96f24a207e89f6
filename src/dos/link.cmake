# How a DOS program is linked: shared by the DOS build and the host tests that link by hand.
set(KEYVANE_DOS_LINK_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/program.ld")
set(KEYVANE_DOS_LINK_FLAGS -m elf_i386 --gc-sections -nostdlib --no-check-sections --orphan-handling=error)
