# Unity builds: the sources of each target are compiled in batches, one compiler run a batch.
# The headers a batch shares are read, and the inline and template code they hold is generated,
# once a batch instead of once a file: the sanitizer build takes about half the processor time.
# A file's names at file scope (anonymous namespaces, statics, using-declarations) are then
# seen by the files after it in its batch, so within a target such names are not repeated.
option(TOLVANE_UNITY_BUILD "Compile the sources of each target in batches" ON)
set(CMAKE_UNITY_BUILD ${TOLVANE_UNITY_BUILD})
set(TOLVANE_UNITY_BATCH_SIZE 8 CACHE STRING "Sources a batch holds (0: all of a target's)")
set(CMAKE_UNITY_BUILD_BATCH_SIZE ${TOLVANE_UNITY_BATCH_SIZE})

# A file that includes Xlib (or GLX, which includes it) is compiled on its own: Xlib's macros (None, Status, Bool, ...)
# would change the meaning of the files after it in a batch.
function(tolvane_compile_xlib_users_alone directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(sources ${target} SOURCES)
    if(NOT sources)
      continue()
    endif()
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "\\.cpp$")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${directory} OUTPUT_VARIABLE path)
      if(EXISTS ${path})
        file(STRINGS ${path} xlib REGEX "^#include <(X11/|epoxy/glx\\.h>)")
        if(xlib)
          set_source_files_properties(${path} DIRECTORY ${directory}
            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endif()
    endforeach()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    tolvane_compile_xlib_users_alone(${subdirectory})
  endforeach()
endfunction()
