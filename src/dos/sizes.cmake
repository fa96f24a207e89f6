# Prints a DOS program's sizes against its segments, from the symbols the linker script defines.
# cmake -DNM=nm -DELF=program.elf -DNAME=PROGRAM.EXE -P sizes.cmake
execute_process(COMMAND "${NM}" "${ELF}" OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
foreach(name __code_bytes __data_file_bytes __bss_end __heap_start __heap_end __stack_top)
  string(REGEX MATCH "([0-9a-f]+) [A-Za-z] ${name}\n" found "${symbols}")
  if(NOT found)
    message(FATAL_ERROR "${ELF}: no ${name}")
  endif()
  math(EXPR ${name} "0x${CMAKE_MATCH_1}")
endforeach()
math(EXPR heap "${__heap_end} - ${__heap_start}")
math(EXPR stack "65536 - ${__heap_end}")
message(STATUS "${NAME}: code segment ${__code_bytes} of 65536 bytes; data segment: "
  "${__bss_end} static (${__data_file_bytes} in the file), heap ${heap}, stack ${stack}")
