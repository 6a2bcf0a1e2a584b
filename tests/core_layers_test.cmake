# The layer check itself: small trees made here, each with one include, must pass or fail as the
# table says, and a failure must name the file and what it includes.
# cmake -DCHECK=<CoreLayers.cmake> -DWORK=<scratch folder> -P core_layers_test.cmake
string(RANDOM LENGTH 8 run)
set(scratch "${WORK}/core_layers_${run}")

# layer file | the include line | PASS or FAIL
set(cases
  "image/text.cpp|#include \"velkaro/base/utf8.h\"|PASS"
  "figure/plan.h|#include \"velkaro/image/rgb_image.h\"|PASS"
  "files/geometry.cpp|#include \"velkaro/figure/annotation.h\"|PASS"
  "state/figure.h|#include \"velkaro/files/figure_document.h\"|PASS"
  "state/figure.cpp|#include \"velkaro/state/figure.h\"|PASS"
  "image/codec.cpp|#include <nlohmann/json.hpp>|PASS"
  "figure/plan.cpp|// #include \"velkaro/state/figure.h\" was here|PASS"
  "base/value.cpp|#include \"velkaro/image/text.h\"|FAIL"
  "image/text.cpp|#include \"velkaro/files/value.h\"|FAIL"
  "figure/sub/deep.h|  #  include \"velkaro/files/coerce.h\"|FAIL"
  "files/coerce.cpp|#include \"velkaro/state/figure.h\"|FAIL"
  "figure/export.cpp|#include <velkaro/state/figure.h>|FAIL"
  "state/figure.cpp|#include \"velkaro/app/model/figure_model.h\"|FAIL"
  "image/codec.h|#include \"velkaro/cli/panel_spec.h\"|FAIL"
  "files/drop.cpp|#include \"macos_file_drop/drop_queue.h\"|FAIL")

set(failures "")
set(n 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 where)
  list(GET parts 1 line)
  list(GET parts 2 expected)
  set(tree "${scratch}/${n}")
  math(EXPR n "${n} + 1")
  file(WRITE "${tree}/velkaro/${where}" "// a fixture\n#include <string>\n${line}\nint x;\n")
  # A correct neighbour in every tree, so that a pass is not just an empty tree.
  file(WRITE "${tree}/velkaro/state/ok.cpp" "#include \"velkaro/base/value.h\"\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${tree} -P ${CHECK}
    RESULT_VARIABLE result ERROR_VARIABLE err OUTPUT_QUIET)
  if(expected STREQUAL "PASS" AND NOT result EQUAL 0)
    string(APPEND failures "\n  ${where}: '${line}' was refused:\n${err}")
  elseif(expected STREQUAL "FAIL")
    if(result EQUAL 0)
      string(APPEND failures "\n  ${where}: '${line}' was let through")
    elseif(NOT err MATCHES "velkaro/${where}")
      string(APPEND failures "\n  ${where}: the error does not name the file:\n${err}")
    elseif(err MATCHES "ok\\.cpp")
      string(APPEND failures "\n  ${where}: the error also names a correct file:\n${err}")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE "${scratch}")
if(failures)
  message(FATAL_ERROR "The layer check is wrong:${failures}")
endif()
