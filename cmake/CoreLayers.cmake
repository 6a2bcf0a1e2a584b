# The toolkit-free core is built in layers, and includes run only downward:
#
#   base   plain values and UTF-8 text
#   image  pictures: decoding, resampling, display mapping, text
#   figure figure planning, the scene and the file writers
#   files  file formats: layouts, figure files, display settings, geometry, recent figures
#   state  the figure value and its pure functions
#
# A file of a layer may include its own layer and those listed above it here, never one listed
# below it, nor the window, velkaro-render or the file-drop library. Used by the build (every
# edit of the core runs it again) and in script mode: cmake -DROOT=<tree> -P CoreLayers.cmake
set(VELKARO_CORE_LAYERS base image figure files state)

function(velkaro_check_core_layers root)
  set(problems "")
  set(rank 0)
  foreach(layer IN LISTS VELKARO_CORE_LAYERS)
    file(GLOB_RECURSE sources "${root}/velkaro/${layer}/*.h" "${root}/velkaro/${layer}/*.cpp")
    list(SORT sources)
    foreach(source IN LISTS sources)
      file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
      foreach(line IN LISTS includes)
        if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"]")
          continue()
        endif()
        set(target "${CMAKE_MATCH_1}")
        set(above FALSE)
        if(target MATCHES "^velkaro/([^/]+)/")
          list(FIND VELKARO_CORE_LAYERS "${CMAKE_MATCH_1}" target_rank)
          if(target_rank EQUAL -1 OR target_rank GREATER rank)
            set(above TRUE)
          endif()
        elseif(target MATCHES "^macos_file_drop/")
          set(above TRUE)
        endif()
        if(above)
          file(RELATIVE_PATH shown "${root}" "${source}")
          string(APPEND problems "\n  ${shown} (${layer}) includes ${target}")
        endif()
      endforeach()
    endforeach()
    math(EXPR rank "${rank} + 1")
  endforeach()
  if(problems)
    string(REPLACE ";" " < " order "${VELKARO_CORE_LAYERS}")
    message(FATAL_ERROR "The core's includes must run downward (${order}):${problems}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED ROOT)
  velkaro_check_core_layers("${ROOT}")
  if(DEFINED STAMP)
    file(TOUCH "${STAMP}")
  endif()
endif()
