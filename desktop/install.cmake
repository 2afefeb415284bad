# Steps of make install and make uninstall that cmake has no rule for.

# notedirs(PREFIX DIRS OUT): writes to OUT, one a line, the folders of DIRS
# (relative to PREFIX), their parents, PREFIX and its parents that are not
# there yet (under DESTDIR, when set): the ones the install is about to make.
function(notedirs prefix dirs out)
  set(made)
  foreach(d ${dirs})
    while(NOT d STREQUAL "")
      if(NOT IS_DIRECTORY "$ENV{DESTDIR}${prefix}/${d}")
        list(APPEND made "${prefix}/${d}")
      endif()
      get_filename_component(d "${d}" DIRECTORY)
    endwhile()
  endforeach()
  set(d "${prefix}")
  while(NOT d STREQUAL "/" AND NOT d STREQUAL "" AND NOT IS_DIRECTORY "$ENV{DESTDIR}${d}")
    list(APPEND made "${d}")
    get_filename_component(d "${d}" DIRECTORY)
  endwhile()
  list(REMOVE_DUPLICATES made)
  list(JOIN made "\n" made)
  file(WRITE "${out}" "${made}\n")
endfunction()

# writeentry(SOURCE LAUNCHER OUT): the menu entry SOURCE with its Exec
# starting LAUNCHER by its whole path (quoted when it holds a blank).
function(writeentry source launcher out)
  if(launcher MATCHES "[\"`$\\]")
    message(FATAL_ERROR "the menu entry cannot start ${launcher}: its path holds a quote, $ or \\")
  elseif(NOT launcher MATCHES "^[-A-Za-z0-9/._+]+$")
    set(launcher "\"${launcher}\"")
  endif()
  file(READ "${source}" entry)
  string(REPLACE "\nExec=wenju-open " "\nExec=${launcher} " entry "${entry}")
  file(WRITE "${out}" "${entry}")
endfunction()

# updatecaches(DATADIR): brings the desktop's caches of DATADIR up to date,
# the types of file its menu entries open and its icons, with the desktop's
# own tools where they are installed.  A cache that would be left alone in
# its folder (the last entry or icon went) is removed instead.
function(updatecaches datadir)
  set(apps "${datadir}/applications")
  if(IS_DIRECTORY "${apps}")
    file(GLOB entries "${apps}/*.desktop")
    find_program(UPDATE_DESKTOP_DATABASE update-desktop-database)
    if(NOT entries)
      file(REMOVE "${apps}/mimeinfo.cache")
    elseif(UPDATE_DESKTOP_DATABASE)
      message(STATUS "Updating ${apps}/mimeinfo.cache")
      execute_process(COMMAND ${UPDATE_DESKTOP_DATABASE} -q "${apps}")
    endif()
  endif()
  set(icons "${datadir}/icons/hicolor")
  if(IS_DIRECTORY "${icons}")
    file(GLOB_RECURSE left LIST_DIRECTORIES false "${icons}/*")
    list(FILTER left EXCLUDE REGEX "/icon-theme\\.cache$")
    find_program(GTK_UPDATE_ICON_CACHE gtk-update-icon-cache)
    if(NOT left)
      file(REMOVE "${icons}/icon-theme.cache")
    elseif(GTK_UPDATE_ICON_CACHE)
      message(STATUS "Updating ${icons}/icon-theme.cache")
      execute_process(COMMAND ${GTK_UPDATE_ICON_CACHE} -q -t -f "${icons}")
    endif()
  endif()
endfunction()
