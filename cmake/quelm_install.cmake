# Installation of every library made by quelm_library() and
# quelm_header_library(): the shared object with its soname, the public
# headers, an imported target quelm::<name> in the CMake package and a
# pkg-config file quelm-<name>.pc. Nothing here is called per library by hand.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QUELM_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/quelm)
set(QUELM_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Installs what a caller of include_dir's public headers compiles: every
# header outside a detail/ directory, every detail header that declares an
# exported entry point (it names an export macro, QUELM_<LIBRARY>_DECL: a
# caller of that entry point needs it even where no public header includes
# it), and whatever those include from the same directory, transitively.
# Includes are followed textually, by both <quelm/...> and "..." forms.
function(quelm_install_headers include_dir)
    file(GLOB_RECURSE all_headers RELATIVE ${include_dir} ${include_dir}/*)
    set(pending)
    foreach(header IN LISTS all_headers)
        if(NOT header MATCHES "(^|/)detail/")
            list(APPEND pending ${header})
        else()
            file(STRINGS ${include_dir}/${header} export_lines REGEX "QUELM_[A-Z0-9_]+_DECL")
            if(export_lines)
                list(APPEND pending ${header})
            endif()
        endif()
    endforeach()
    set(selected)
    while(pending)
        list(POP_FRONT pending header)
        if(header IN_LIST selected)
            continue()
        endif()
        list(APPEND selected ${header})
        get_filename_component(header_dir ${header} DIRECTORY)
        file(STRINGS ${include_dir}/${header} include_lines
             REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]+[>\"]")
        foreach(line IN LISTS include_lines)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*" "\\1" named "${line}")
            if(EXISTS ${include_dir}/${named} AND NOT IS_DIRECTORY ${include_dir}/${named})
                list(APPEND pending ${named})
            elseif(header_dir AND EXISTS ${include_dir}/${header_dir}/${named})
                cmake_path(SET relative NORMALIZE "${header_dir}/${named}")
                list(APPEND pending ${relative})
            endif()
        endforeach()
    endwhile()
    foreach(header IN LISTS selected)
        get_filename_component(header_dir ${header} DIRECTORY)
        install(FILES ${include_dir}/${header}
                DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${header_dir} COMPONENT development)
    endforeach()
endfunction()

# An outside library found through pkg-config that a quelm library links
# publicly: makes PkgConfig::<prefix>, and records it so that the installed
# CMake package finds it again and quelm's .pc files require <module>.
# A macro, so that what pkg_check_modules sets stays in the caller's scope.
#   quelm_pkgconfig_dependency(<prefix> <module>)
macro(quelm_pkgconfig_dependency prefix module)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ${module})
    set_property(GLOBAL APPEND PROPERTY QUELM_PKGCONFIG_DEPENDENCIES "${prefix}=${module}")
endmacro()

# pkg-config names of a dependency list: quelm::<lib> becomes quelm-<lib>
# and PkgConfig::<prefix> its module (Requires); the thread library of the
# system becomes -pthread (Libs).
function(quelm_pkgconfig_terms deps requires_var libs_var)
    set(requires)
    set(libs)
    get_property(external GLOBAL PROPERTY QUELM_PKGCONFIG_DEPENDENCIES)
    foreach(dep IN LISTS deps)
        if(dep MATCHES "^quelm::(.+)$")
            list(APPEND requires quelm-${CMAKE_MATCH_1})
        elseif(dep STREQUAL "Threads::Threads")
            list(APPEND libs -pthread)
        elseif(dep MATCHES "^PkgConfig::(.+)$")
            foreach(entry IN LISTS external)
                if(entry MATCHES "^${CMAKE_MATCH_1}=(.+)$")
                    list(APPEND requires ${CMAKE_MATCH_1})
                endif()
            endforeach()
        endif()
    endforeach()
    list(JOIN requires " " requires)
    list(JOIN libs " " libs)
    set(${requires_var} "${requires}" PARENT_SCOPE)
    set(${libs_var} "${libs}" PARENT_SCOPE)
endfunction()

# Writes quelm-<name>.pc. The prefix is found from the file's own place, so an
# installed tree can be moved or installed to any --prefix.
function(quelm_install_pkgconfig name target deps private_deps)
    quelm_pkgconfig_terms("${deps}" requires libs)
    quelm_pkgconfig_terms("${private_deps}" requires_private libs_private)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
        set(libs "-L\${libdir} -lquelm_${name} ${libs}")
    endif()
    file(RELATIVE_PATH to_prefix /root/${QUELM_INSTALL_PKGCONFIGDIR} /root)
    string(REGEX REPLACE "/$" "" to_prefix "${to_prefix}")
    set(pc_file ${CMAKE_BINARY_DIR}/pkgconfig/quelm-${name}.pc)
    file(WRITE ${pc_file}
"prefix=\${pcfiledir}/${to_prefix}
includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}

Name: quelm-${name}
Description: quelm ${name} library
Version: ${PROJECT_VERSION}
Requires: ${requires}
Requires.private: ${requires_private}
Cflags: -I\${includedir}
Libs: ${libs}
Libs.private: ${libs_private}
")
    install(FILES ${pc_file} DESTINATION ${QUELM_INSTALL_PKGCONFIGDIR} COMPONENT development)
endfunction()

#   quelm_install(<name> <target> <include dir> <deps> <private deps>)
function(quelm_install name target include_dir deps private_deps)
    get_target_property(type ${target} TYPE)
    set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE
            $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    else()
        # Installed objects find each other beside themselves, never in the build tree.
        set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
        if(EXISTS ${include_dir})
            target_include_directories(${target} INTERFACE
                $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
        endif()
    endif()
    install(TARGETS ${target} EXPORT quelm-targets
            LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
                    NAMELINK_COMPONENT development)
    if(EXISTS ${include_dir})
        quelm_install_headers(${include_dir})
    endif()
    quelm_install_pkgconfig(${name} ${target} "${deps}" "${private_deps}")
endfunction()

# The CMake package: find_package(quelm CONFIG COMPONENTS thread charconv ...).
# Called once, after every library directory.
function(quelm_install_package)
    # What the exported targets link from outside, as "<prefix>=<module>"
    # pairs: the package looks each up only for the components that link it.
    get_property(external GLOBAL PROPERTY QUELM_PKGCONFIG_DEPENDENCIES)
    list(JOIN external " " QUELM_PACKAGE_DEPENDENCIES)
    install(EXPORT quelm-targets NAMESPACE quelm:: FILE quelmTargets.cmake
            DESTINATION ${QUELM_INSTALL_CMAKEDIR} COMPONENT development)
    configure_package_config_file(${QUELM_ROOT}/cmake/quelmConfig.cmake.in
        ${CMAKE_BINARY_DIR}/cmake/quelmConfig.cmake
        INSTALL_DESTINATION ${QUELM_INSTALL_CMAKEDIR})
    write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/quelmConfigVersion.cmake
        VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
    install(FILES ${CMAKE_BINARY_DIR}/cmake/quelmConfig.cmake
                  ${CMAKE_BINARY_DIR}/cmake/quelmConfigVersion.cmake
            DESTINATION ${QUELM_INSTALL_CMAKEDIR} COMPONENT development)
endfunction()
