# Cross build for 64-bit Windows with Debian's mingw-w64 compilers (posix threads, as the Qt
# build was made with) and a Qt built for that target. VRT520_WINDOWS_QT_PREFIX names the Qt
# folder; scripts/windows.sh unpacks it into ~/.cache/vrt520/qt6-win.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT VRT520_WINDOWS_QT_PREFIX)
    if(DEFINED ENV{VRT520_WINDOWS_QT_PREFIX})
        set(VRT520_WINDOWS_QT_PREFIX "$ENV{VRT520_WINDOWS_QT_PREFIX}")
    else()
        set(VRT520_WINDOWS_QT_PREFIX "$ENV{HOME}/.cache/vrt520/qt6-win")
    endif()
endif()
set(VRT520_WINDOWS_QT_PREFIX "${VRT520_WINDOWS_QT_PREFIX}" CACHE PATH "Qt built for Windows")
# try_compile projects see the toolchain file again, without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VRT520_WINDOWS_QT_PREFIX)

# The mingw runtime DLLs a program built here needs beside it.
set(VRT520_MINGW_RUNTIME_DIRS /usr/lib/gcc/x86_64-w64-mingw32/12-posix
                              /usr/x86_64-w64-mingw32/lib)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${VRT520_WINDOWS_QT_PREFIX})
list(APPEND CMAKE_PREFIX_PATH ${VRT520_WINDOWS_QT_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# moc, rcc and uic run on the build machine: Debian's own Qt of the same version.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
