# Checks a Windows library's file: its kind as `file` names it (a 32-bit or a
# 64-bit DLL), its exports (exactly the names given, comma-separated, all of them
# the one entry function), that it holds the AVX2 kernel beside the SSE2 one, and
# that it imports nothing but libraries every Windows system has.
#   cmake -DDLL=Korvelin.dll -DOBJDUMP=i686-w64-mingw32-objdump -DEXPORTS=main
#         -DARCH=i386|x86-64 [-DSEVERAL_FUNCTIONS=ON] -P check_dll.cmake
# SEVERAL_FUNCTIONS: the names are functions of their own (a VST 3 module's
# factory, entry and exit), not one entry under several names.
cmake_minimum_required(VERSION 3.25)
if(NOT DLL OR NOT OBJDUMP OR NOT EXPORTS OR NOT ARCH MATCHES "^(i386|x86-64)$")
  message(FATAL_ERROR "usage: cmake -DDLL=<file> -DOBJDUMP=<objdump> -DEXPORTS=<name,...> -DARCH=i386|x86-64 -P check_dll.cmake")
endif()
if(ARCH STREQUAL "x86-64")
  set(expected_type "^PE32\\+ executable \\(DLL\\).* x86-64, for MS Windows")
else()
  set(expected_type "^PE32 executable \\(DLL\\).* Intel 80386, for MS Windows")
endif()
find_program(FILE_COMMAND file REQUIRED)
execute_process(COMMAND ${FILE_COMMAND} -b ${DLL} OUTPUT_VARIABLE type
  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
if(failed OR NOT type MATCHES "${expected_type}")
  message(FATAL_ERROR "${DLL} is \"${type}\", not a ${ARCH} DLL")
endif()
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} cannot read ${DLL}")
endif()
string(REPLACE "\n" ";" lines "${dump}")

# The name pointer table lists every exported name, one "[ n] name" line each.
set(exports "")
set(in_names FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(in_names TRUE)
  elseif(in_names AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
    list(APPEND exports "${CMAKE_MATCH_1}")
  elseif(in_names)
    set(in_names FALSE)
  endif()
endforeach()
# The table is sorted by name; so is the expected list.
list(SORT exports)
string(REPLACE "," ";" expected "${EXPORTS}")
list(SORT expected)
if(NOT exports STREQUAL expected)
  message(FATAL_ERROR "exports must be exactly \"${expected}\", found: \"${exports}\"")
endif()

# Every name leads to the one entry function: the address table holds one address.
set(addresses "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*\\[ *[0-9]+\\] \\+base\\[ *[0-9]+\\] ([0-9a-fA-F]+) Export RVA")
    list(APPEND addresses ${CMAKE_MATCH_1})
  endif()
endforeach()
list(REMOVE_DUPLICATES addresses)
list(LENGTH addresses address_count)
list(LENGTH expected expected_count)
if(SEVERAL_FUNCTIONS)
  if(NOT address_count EQUAL expected_count)
    message(FATAL_ERROR "each export must be a function of its own, found the addresses: ${addresses}")
  endif()
elseif(NOT address_count EQUAL 1)
  message(FATAL_ERROR "the exports must all be the entry function, found the addresses: ${addresses}")
endif()

# Both vector kernels are in the library: the engine picks AVX2 when it is loaded on a
# processor that has it, and only the AVX2 kernel uses the 256-bit registers.
execute_process(COMMAND ${OBJDUMP} -d ${DLL} OUTPUT_VARIABLE code RESULT_VARIABLE failed)
string(FIND "${code}" "%ymm" wide)
if(failed OR wide EQUAL -1)
  message(FATAL_ERROR "${DLL} holds no AVX2 code: the AVX2 kernel is missing")
endif()
unset(code)

# Libraries of the system itself; the C and C++ runtimes are linked in.
set(system_libraries ADVAPI32.DLL COMDLG32.DLL GDI32.DLL KERNEL32.DLL MSVCRT.DLL OLE32.DLL SHELL32.DLL
  USER32.DLL)
set(imports "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*DLL Name: (.+)$")
    string(TOUPPER "${CMAKE_MATCH_1}" name)
    list(APPEND imports ${name})
    if(NOT name IN_LIST system_libraries)
      message(FATAL_ERROR "${DLL} needs ${CMAKE_MATCH_1}, which is not part of Windows")
    endif()
  endif()
endforeach()
if(NOT "KERNEL32.DLL" IN_LIST imports)
  message(FATAL_ERROR "no import table found in ${DLL}")
endif()
list(REMOVE_DUPLICATES imports)
message(STATUS "${type}; exports: ${exports} (at ${addresses}); imports: ${imports}")
