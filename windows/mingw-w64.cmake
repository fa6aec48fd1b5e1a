# Cross-building for 64-bit Windows with Debian's MinGW-w64, whose POSIX
# threads compilers are the ones Qt is built with:
#   cmake -S . -B build-windows --toolchain windows/mingw-w64.cmake \
#         -DTAVREL_WINDOWS_QT=FOLDER
# where FOLDER holds Qt built for Windows (scripts/build-qt-windows prints it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

# Libraries and packages come from the Windows folders only, programs (Qt's
# moc, uic and rcc among them) from this machine.
set(CMAKE_FIND_ROOT_PATH ${TAVREL_WINDOWS_QT} /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
