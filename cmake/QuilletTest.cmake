# How many times longer than written the tests' time-outs are
# (tests/support/TestTimeScale.h reads it from QUILLET_TEST_TIME_SCALE). A
# sanitizer build runs the code several times slower, and CI runs its suites
# side by side on two cores: a server's silence of half a second that a test
# takes for a time-out must not run out while the engine is merely slow.
if(QUILLET_TSAN)
  set(quillet_default_time_scale 5)
elseif(QUILLET_SANITIZE)
  set(quillet_default_time_scale 3)
else()
  set(quillet_default_time_scale 1)
endif()
set(QUILLET_TEST_TIME_SCALE ${quillet_default_time_scale} CACHE STRING
    "Factor on the tests' time-outs (from 1; the sanitizer builds start higher)")

# quillet_add_test(<folder> <Class> LIBS <targets...> [LABELS <labels...>] [SOURCES <extra...>]
#                  [KEYRING])
# Builds tests/<folder>/tst_<Class>.cpp into one QtTest executable and registers it with CTest.
# KEYRING runs it inside scripts/keyring-session.sh (a private D-Bus session with an unlocked
# GNOME Keyring) and labels it keyring; every other test sees no session bus at all, so that
# none reaches the user's own keychain and all behave as on a machine without one.
function(quillet_add_test folder class)
  cmake_parse_arguments(ARG "KEYRING" "TIMEOUT" "LIBS;LABELS;SOURCES" ${ARGN})
  set(target tst_${folder}_${class})
  add_executable(${target} tst_${class}.cpp ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE Qt6::Test ${ARG_LIBS})
  set(labels unit)
  if(ARG_LABELS)
    set(labels ${ARG_LABELS})
  endif()
  if(ARG_KEYRING)
    add_test(NAME ${folder}/${class}
             COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/keyring-session.sh $<TARGET_FILE:${target}>)
    list(APPEND labels keyring)
  else()
    add_test(NAME ${folder}/${class} COMMAND ${target})
  endif()
  set(timeout 300)
  if(ARG_TIMEOUT)
    set(timeout ${ARG_TIMEOUT})
  endif()
  set(environment "QT_QPA_PLATFORM=offscreen;QUILLET_SOURCE_DIR=${PROJECT_SOURCE_DIR};QUILLET_BINARY_DIR=${PROJECT_BINARY_DIR}"
                  "QUILLET_TEST_TIME_SCALE=${QUILLET_TEST_TIME_SCALE}")
  if(NOT ARG_KEYRING)
    list(APPEND environment "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quillet-tests-have-no-bus")
  endif()
  if(QUILLET_TSAN)
    # Qt itself is not instrumented: its own synchronisation is suppressed.
    # GLib's slice allocator (under Qt's event dispatcher) recycles memory
    # between threads unseen by the sanitizer; plain malloc is seen.
    # QProcess starts a child (a test's independent decoder) in a way the
    # sanitizer takes for a fork of a process with threads, after which it
    # refuses every new thread of the test itself; the child only runs exec.
    list(APPEND environment
      "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/tsan.supp halt_on_error=1 second_deadlock_stack=1 die_after_fork=0"
      "G_SLICE=always-malloc")
  endif()
  set_tests_properties(${folder}/${class} PROPERTIES
    LABELS "${labels}"
    TIMEOUT ${timeout}
    ENVIRONMENT "${environment}")
endfunction()
