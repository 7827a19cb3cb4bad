# The static expat of the Windows build (cmake/windows_expat.sh): include after find_package(EXPAT).
# The windows preset names the library and its headers in build/windows-expat. expat.h
# declares its functions as DLL imports unless XML_STATIC is defined (with a compiler that has
# Microsoft's extensions; MinGW's GCC links the static library either way), so every target
# that links EXPAT::EXPAT gets XML_STATIC through it, as expat's own CMake files give it.
if(WIN32)
    if(NOT EXISTS "${EXPAT_LIBRARY}" OR NOT EXISTS "${EXPAT_INCLUDE_DIR}/expat.h")
        message(FATAL_ERROR "no static expat for Windows at EXPAT_LIBRARY=${EXPAT_LIBRARY}, "
            "EXPAT_INCLUDE_DIR=${EXPAT_INCLUDE_DIR}: build it with `sh cmake/windows_expat.sh build/windows-expat`")
    endif()
    if(TARGET EXPAT::EXPAT)
        set_property(TARGET EXPAT::EXPAT APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS XML_STATIC)
    endif()
endif()
