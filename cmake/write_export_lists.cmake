# SPDX-License-Identifier: BSD-3-Clause
# Writes the module's export lists from the preprocessed entry-point table
# (cmake/entry_point_names.c after the preprocessor):
#   TandrelPlugIn.def          the Windows module-definition file
#   TandrelPlugIn.map          the ELF version script
#   tandrel_entry_points.txt   the names, one per line, for the export checks
#
#   cmake -DINPUT=entry_points.i -DOUTPUT_DIR=DIR -P write_export_lists.cmake
file(READ "${INPUT}" expanded)
string(REGEX MATCHALL "TANDREL_ENTRY_POINT BRW_[A-Za-z0-9_]+" marked "${expanded}")
list(TRANSFORM marked REPLACE "^TANDREL_ENTRY_POINT " "" OUTPUT_VARIABLE names)
list(LENGTH names count)
if(count EQUAL 0)
  message(FATAL_ERROR "no entry points found in ${INPUT}: is BRW_ENTRY_POINTS defined in TandrelPlugIn.h?")
endif()

set(def "LIBRARY TandrelPlugIn\nEXPORTS\n")
set(map "{\n  global:\n")
set(list "")
foreach(name IN LISTS names)
  string(APPEND def "    ${name}\n")
  string(APPEND map "    ${name};\n")
  string(APPEND list "${name}\n")
endforeach()
string(APPEND map "  local:\n    *;\n};\n")

file(WRITE "${OUTPUT_DIR}/TandrelPlugIn.def" "${def}")
file(WRITE "${OUTPUT_DIR}/TandrelPlugIn.map" "${map}")
file(WRITE "${OUTPUT_DIR}/tandrel_entry_points.txt" "${list}")
