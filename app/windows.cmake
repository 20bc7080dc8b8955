# The programs on Windows. vrt520.exe is built as a window program, so that a double click opens
# no console; it joins its caller's console for a command. vrt520.com is the same program built
# for the console: cmd and PowerShell pick it first for "vrt520" (.COM comes before .EXE in
# PATHEXT) and wait for it, so that %ERRORLEVEL% and $LASTEXITCODE hold its exit status.
target_sources(vrt520 PRIVATE vrt520.rc)
target_sources(vrt520-window PRIVATE vrt520.rc)
target_link_libraries(vrt520 PRIVATE shell32)
set_target_properties(vrt520 vrt520-window PROPERTIES WIN32_EXECUTABLE ON)

qt_add_executable(vrt520-console main.cpp programplatform.h programplatform_win.cpp vrt520.rc)
target_link_libraries(vrt520-console PRIVATE vrt520_app Qt::Core shell32)
add_dependencies(vrt520-console vrt520-window)
set_target_properties(vrt520-console PROPERTIES OUTPUT_NAME vrt520 SUFFIX .com
                      RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
