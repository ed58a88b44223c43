# Batches of sources compiled as one (`make test` turns it on): each batch reads the big headers
# once, so a clean build takes about half the time. A source whose file-local names clash with
# another's goes in RINGSHOT_UNITY_ALONE and is compiled on its own.
option(RINGSHOT_UNITY "Compile the sources in batches (a unity build)" OFF)
set(RINGSHOT_UNITY_BATCH 16 CACHE STRING "Sources per batch of a unity build")
set(RINGSHOT_UNITY_ALONE
    app/headless_script.cpp app/screens/.*[.]cpp kit/info_popup.cpp
    server/identity_routes.cpp server/document_routes.cpp
    "backend/sqlite/sqlite_(auth_engine|backend_store|document_engine|identity_store)[.]cpp"
    "services/(auth_service|document_store|game_backend)[.]cpp"
    tests/economy/wallet_test.cpp tests/engine/sdl_partial_redraw_test.cpp tests/platform/files_test.cpp
    tests/remote/wire_pins_test.cpp
    "tests/runner/(settings_flow|store_flow)_test[.]cpp")
if(RINGSHOT_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${RINGSHOT_UNITY_BATCH})
  # In a batch, a file's own types (a coroutine's frame, a test's fixture) count as another
  # file's, which GCC warns about; they are still each file's own.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-subobject-linkage)
  endif()
endif()

# Marks the sources of RINGSHOT_UNITY_ALONE (paths relative to `root`) in the targets of the given
# directories to be compiled on their own.
function(ringshot_unity_alone root)
  if(NOT RINGSHOT_UNITY)
    return()
  endif()
  foreach(dir ${ARGN})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY")
        continue()
      endif()
      get_target_property(srcs ${target} SOURCES)
      foreach(src ${srcs})
        cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${dir} OUTPUT_VARIABLE path)
        file(RELATIVE_PATH rel ${root} ${path})
        foreach(pattern ${RINGSHOT_UNITY_ALONE})
          if(rel MATCHES "^${pattern}$")
            set_source_files_properties(${src} DIRECTORY ${dir} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
          endif()
        endforeach()
      endforeach()
    endforeach()
  endforeach()
endfunction()
