# The same sources give the same bytes wherever and whenever they are built
# (tests/check_reproducible.sh builds twice and compares). Included before any
# target is made, so that every target has these options.

# The source and build folders' absolute paths, which debug information and
# __FILE__ would carry, are both written as ".": the sources' names are then
# relative to the compiler's folder, which is "." too, and a debugger run in
# the source tree finds them (elsewhere, gdb's `directory SOURCE`). The build
# folder's map comes last, so that it wins for a build folder inside the
# source tree.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                    -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)

# GNU ld writes the time of linking into a PE file's header unless told not
# to; the header then holds 0.
if(MINGW)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
