# The Windows test executable, cross-built and run under Wine by
# scripts/test-windows.sh: the core unit tests that need no POSIX facility
# (no child processes of the program, no Python oracle, no simulator), the
# Windows platform tests and the journal on the Windows file layer.
# GoogleTest and the cpp-httplib header of the fakes come from
# scripts/windows-deps.sh.
find_package(GTest REQUIRED)

set(ORVN_WIN_TEST_SOURCES
  core/calc/evaluation_test.cc
  core/calc/fits_test.cc
  core/calc/segments_test.cc
  core/data/names_test.cc
  core/data/skin_test.cc
  core/net/http_client_test.cc
  core/net/keyed_redirect_test.cc
  core/i18n_concurrency_test.cc
  core/i18n_table_test.cc
  core/notify/task_folder_test.cc
  core/prices/bulk_feeds_test.cc
  core/prices/concurrency_test.cc
  core/prices/selection_test.cc
  core/scanner/scanner_test.cc
  core/settings_file_test.cc
  core/tasks_concurrency_test.cc
  core/util/clock_test.cc
  core/util/files_test.cc
  core/util/instance_lock_test.cc
  core/util/mutex_test.cc
  core/util/unicode_test.cc
  server/handler_pool_test.cc
  windows/journal_windows_test.cc
  windows/platform_windows_test.cc
  windows/tasks_windows_test.cc
  windows/tls_windows_test.cc)
set(ORVN_WIN_TEST_SUPPORT
  support/contract_world.cc
  support/env_windows.cc
  support/sample_contract.cc
  support/sandbox.cc
  fakes/catalogue_fake.cc
  fakes/fake_http.cc
  fakes/price_fakes.cc)

list(TRANSFORM ORVN_WIN_TEST_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
list(TRANSFORM ORVN_WIN_TEST_SUPPORT PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
add_executable(orvane_win_tests ${ORVN_WIN_TEST_SOURCES} ${ORVN_WIN_TEST_SUPPORT})
target_include_directories(orvane_win_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${ORVN_WIN_DEPS}/include)
# Wine shows the build machine's root folder as drive Z:.
target_compile_definitions(orvane_win_tests PRIVATE
  ORVN_SOURCE_DIR="Z:${CMAKE_SOURCE_DIR}"
  ORVN_FIXTURES_DIR="Z:${CMAKE_SOURCE_DIR}/tests/fixtures"
  ORVN_BINARY_DIR="Z:${CMAKE_BINARY_DIR}")
target_link_libraries(orvane_win_tests PRIVATE orvane_server GTest::gtest GTest::gmock GTest::gtest_main ws2_32 crypt32)
# A console program: its results go to the terminal that runs it.
target_link_options(orvane_win_tests PRIVATE -mconsole)
# MinGW's GCC reads GoogleTest's EXPECT_* inside an if as an ambiguous else.
target_compile_options(orvane_win_tests PRIVATE -Wno-dangling-else)
set_target_properties(orvane_win_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The stand-in for Microsoft Edge of the window tests (fake_edge.cc).
add_executable(fake_edge ${CMAKE_CURRENT_SOURCE_DIR}/windows/fake_edge.cc)
target_link_libraries(fake_edge PRIVATE orvane_core)
target_link_options(fake_edge PRIVATE -mwindows)
set_target_properties(fake_edge PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The stand-in for Windows PowerShell of the task tests (fake_powershell.cc).
add_executable(fake_powershell ${CMAKE_CURRENT_SOURCE_DIR}/windows/fake_powershell.cc)
target_link_libraries(fake_powershell PRIVATE shell32)
target_link_options(fake_powershell PRIVATE -mconsole -static)
set_target_properties(fake_powershell PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(orvane_win_tests fake_powershell)
