# `cmake --install`: montaja, its codecs modules and montaja-book in one
# private folder, with links to them in bin/; man pages and docs where the
# platform keeps them.
#
# montaja loads its modules from the folder of its own real path (not of
# the link it was started by) and refuses those of another build, and
# montaja-book runs the montaja beside its own real path: kept together,
# they need no search path, and no other program's module is ever loaded.

include(GNUInstallDirs)

set(MONTAJA_INSTALL_PRIVATEDIR lib/montaja CACHE STRING
    "Folder, under the prefix, of montaja, its modules and montaja-book")
set(private_dir ${MONTAJA_INSTALL_PRIVATEDIR})

install(TARGETS montaja RUNTIME DESTINATION ${private_dir})
install(TARGETS montaja-codecs montaja-heif LIBRARY DESTINATION ${private_dir})
# montaja-book is a program and its package montaja_book beside it.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/book/montaja-book DESTINATION ${private_dir})
file(GLOB montaja_book_modules CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/book/montaja_book/*.py)
install(FILES ${montaja_book_modules} DESTINATION ${private_dir}/montaja_book)

# Relative links, so that the tree works wherever it is installed or unpacked.
file(RELATIVE_PATH bin_to_private /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${private_dir})
foreach(program montaja montaja-book)
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\")
    message(STATUS \"Installing: \${link}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(REMOVE \"\${link}\")
    file(CREATE_LINK \"${bin_to_private}/${program}\" \"\${link}\" SYMBOLIC)")
endforeach()

file(GLOB montaja_man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.1)
install(FILES ${montaja_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The docs: the README beside docs/ as in the repository, so that their links
# hold; the guides with the pictures they show, and the job schema.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.json" PATTERN "*.png" PATTERN "*.jpg"
        PATTERN man EXCLUDE)
