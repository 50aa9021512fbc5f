# The installer's tests on Windows (included by ../CMakeLists.txt). Each test program is one test,
# run under the cross build's emulator. Registry tests write below
# HKEY_CURRENT_USER\Software\VelmorTest only; the window test needs a display (Wine under Xvfb).
add_test(NAME setup_logic COMMAND setup_logic_test)

# Record, Win32 registry store and module path, on the real registry. CSetupTest.cpp runs on every
# platform; this folder supplies its store (TestMachine) and the form of its paths (ProgramPaths.h).
add_executable(setup_record_test
    CSetupTest.cpp
    win32/Win32RegistryStoreTest.cpp
    win32/TestMachine.cpp
    win32/ModulePathTest.cpp)
target_include_directories(setup_record_test PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/win32)
target_link_libraries(setup_record_test PRIVATE velmor_setup_record GTest::gtest_main)
add_test(NAME setup_record COMMAND setup_record_test)

# The real Win32 window, in the test's own process.
add_executable(setup_window_test
    win32/Form3WindowTest.cpp
    win32/TestMachine.cpp)
target_include_directories(setup_window_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(setup_window_test PRIVATE velmor_setup_view GTest::gtest_main)
add_test(NAME setup_window COMMAND setup_window_test)

# Drives Setup.exe from outside like a user: finds its windows, presses their buttons, answers its
# message boxes. Run by scripts/test-windows.sh against the Wine prefix's registry.
add_executable(setup_driver win32/SetupDriver.cpp)
target_link_libraries(setup_driver PRIVATE user32 advapi32 velmor_project_options)
