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

# Setup.exe is a GUI program: the Windows subsystem, no console. Read from its header, so this runs
# in both Windows builds.
add_test(NAME setup_gui_subsystem
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DPROGRAM=$<TARGET_FILE:Setup>
        -P ${CMAKE_CURRENT_SOURCE_DIR}/win32/CheckGuiSubsystem.cmake)

# Setup.exe under Wine as a user meets it: installs into the Wine prefix's registry and uninstalls,
# driven by setup_driver.exe (label wine). It finds windows by their titles, so the window test,
# which shows the same pages, does not run beside it.
if(CMAKE_CROSSCOMPILING_EMULATOR)
    add_test(NAME setup_under_wine
        COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} -- ${CMAKE_CURRENT_SOURCE_DIR}/win32/setup-under-wine.sh
            ${CMAKE_BINARY_DIR})
    set_tests_properties(setup_under_wine setup_window PROPERTIES RESOURCE_LOCK velmor_setup_windows)
    set_tests_properties(setup_under_wine PROPERTIES LABELS wine)
endif()
