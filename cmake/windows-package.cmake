# The Windows installer (NSIS: start-menu entry, uninstaller) and ZIP: the programs with every
# DLL and plugin they load, so that they run on a Windows machine with nothing else installed.
# There is no windeployqt in a cross build: the files are named here.
install(TARGETS vrt520 vrt520-console vrt520-window RUNTIME DESTINATION bin)

foreach(module Core Gui Widgets SerialPort Network Charts)
    install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION bin)
endforeach()
install(FILES $<TARGET_FILE:muparser::muparser> DESTINATION bin)
# Qt looks for its plugins in these folders beside the program.
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION bin/platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION bin/styles)

# The compiler's runtime: Debian's mingw-w64 folders in the cross build, the compiler's own
# folder in a MinGW build on Windows, the Visual C++ redistributable DLLs with MSVC.
if(MINGW)
    get_filename_component(VRT520_COMPILER_DIR ${CMAKE_CXX_COMPILER} DIRECTORY)
    foreach(dll libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll)
        find_file(VRT520_RUNTIME_${dll} ${dll}
                  PATHS ${VRT520_MINGW_RUNTIME_DIRS} ${VRT520_COMPILER_DIR}
                        ${VRT520_WINDOWS_QT_PREFIX}/bin
                  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
        if(NOT VRT520_RUNTIME_${dll})
            message(FATAL_ERROR "${dll} not found: the mingw-w64 runtime must go into the package")
        endif()
        install(FILES ${VRT520_RUNTIME_${dll}} DESTINATION bin)
    endforeach()
elseif(MSVC)
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION bin)
    include(InstallRequiredSystemLibraries)
endif()

# The DLLs come with their symbols: stripped, the package is a third of the size.
if(CMAKE_STRIP)
    install(CODE "
        file(GLOB_RECURSE dlls \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/*.dll\")
        foreach(dll IN LISTS dlls)
            execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${dll}\")
        endforeach()")
endif()

set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY "VRT52000 Exerciser")
set(CPACK_PACKAGE_EXECUTABLES vrt520 "VRT52000 Exerciser")
set(CPACK_NSIS_PACKAGE_NAME "VRT52000 Exerciser")
set(CPACK_NSIS_DISPLAY_NAME "VRT52000 Exerciser ${PROJECT_VERSION}")
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/app/vrt520.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/app/vrt520.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME bin\\\\vrt520.exe)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# A 64-bit installer into the 64-bit Program Files: it runs wherever the program does.
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
