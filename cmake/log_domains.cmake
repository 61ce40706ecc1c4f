# GLib's messages name the code they come from by G_LOG_DOMAIN. The program
# (its glue and start-up) logs as "orvanel" and the engine module as
# "orvanel-webkit", set with their targets; every other target of ours that
# sees GLib (tests, helpers, benchmarks, build tools) logs under its own
# target name, so a message in a test log says which binary wrote it.
function(orvanel_default_log_domains)
  foreach(dir IN LISTS ARGN)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(EXECUTABLE|MODULE_LIBRARY)$")
        continue()
      endif()
      get_target_property(libraries ${target} LINK_LIBRARIES)
      get_target_property(definitions ${target} COMPILE_DEFINITIONS)
      if(libraries MATCHES "PkgConfig::(GTK3|GIO|SOUP|WEBKIT|PIXBUF)|orvanel_desktop_lib"
         AND NOT definitions MATCHES "G_LOG_DOMAIN=")
        target_compile_definitions(${target} PRIVATE "G_LOG_DOMAIN=\"${target}\"")
      endif()
    endforeach()
  endforeach()
endfunction()

set(log_domain_dirs ${PROJECT_SOURCE_DIR})
if(ORVANEL_DEVELOPMENT)
  list(APPEND log_domain_dirs ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/fuzz ${PROJECT_SOURCE_DIR}/bench)
endif()
orvanel_default_log_domains(${log_domain_dirs})
