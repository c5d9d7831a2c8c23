# quillet_add_test(<folder> <Class> LIBS <targets...> [LABELS <labels...>] [SOURCES <extra...>])
# Builds tests/<folder>/tst_<Class>.cpp into one QtTest executable and registers it with CTest.
function(quillet_add_test folder class)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS;LABELS;SOURCES" ${ARGN})
  set(target tst_${folder}_${class})
  add_executable(${target} tst_${class}.cpp ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE Qt6::Test ${ARG_LIBS})
  add_test(NAME ${folder}/${class} COMMAND ${target})
  set(labels unit)
  if(ARG_LABELS)
    set(labels ${ARG_LABELS})
  endif()
  set(timeout 300)
  if(ARG_TIMEOUT)
    set(timeout ${ARG_TIMEOUT})
  endif()
  set(environment "QT_QPA_PLATFORM=offscreen;QUILLET_SOURCE_DIR=${PROJECT_SOURCE_DIR};QUILLET_BINARY_DIR=${PROJECT_BINARY_DIR}")
  if(QUILLET_TSAN)
    # Qt itself is not instrumented: its own synchronisation is suppressed.
    # GLib's slice allocator (under Qt's event dispatcher) recycles memory
    # between threads unseen by the sanitizer; plain malloc is seen.
    list(APPEND environment
      "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/tsan.supp halt_on_error=1 second_deadlock_stack=1"
      "G_SLICE=always-malloc")
  endif()
  set_tests_properties(${folder}/${class} PROPERTIES
    LABELS "${labels}"
    TIMEOUT ${timeout}
    ENVIRONMENT "${environment}")
endfunction()
